// The relay program, started with its defaults, serves the game's page to web browsers:
// each coding a client takes, entity tags, byte ranges, HEAD, its security headers, nothing
// outside the page's files, and mails from the page's own origin with no origin setting.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/asset_table.hpp"
#include "page_files.hpp"
#include "relay_process.hpp"

namespace fs = std::filesystem;

namespace {

// Reads a built page file as the reference for what the relay serves. Binary mode keeps the bytes
// as they are on disk, and a file that cannot be opened gives "", which no real answer body
// equals.
std::string pageFile(const std::string& name) {
  std::ifstream in(fs::path(PAGE_DIR) / name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Decodes in one call, so the output buffer must be large enough beforehand: hence the caller
// passes the size it expects. The spare byte lets an answer one byte too long still decode and
// then differ from the file; a longer one fails to decode. The text returned on failure makes the
// caller's comparison fail.
std::string unbrotli(const std::string& bytes, std::size_t plainSize) {
  std::string out(plainSize + 1, '\0');
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS)
    return "(not brotli)";
  // The decoder has replaced the buffer's capacity in `size` with the number of bytes it wrote.
  out.resize(size);
  return out;
}

std::string gunzip(const std::string& bytes) {
  z_stream stream{};
  // 15 is the largest window, and adding 16 makes zlib accept a gzip wrapper alone, so a bare
  // deflate or zlib stream sent under the name gzip fails here.
  inflateInit2(&stream, 15 + 16);
  std::string out;
  char buffer[65536];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  int result = Z_OK;
  // inflate returns Z_OK while there is more to do. A whole stream ends the loop with
  // Z_STREAM_END; a truncated one leaves inflate with no progress to make, which gives Z_BUF_ERROR
  // and so "(not gzip)" rather than an endless loop.
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    // avail_out is the room left unused, so the difference is what this round wrote: with 65,536
    // bytes of room and 60,000 left, 5,536 are appended.
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  return result == Z_STREAM_END ? out : "(not gzip)";
}

// One request written by hand, as no HTTP library would send it, and what came back: up to
// the end of the answer's head, or with `toTheEnd` all until the relay closed.
std::string rawExchange(int port, const std::string& request, bool toTheEnd) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // A failed connection leaves the answer empty, which rawHead passes on as "" and rawStatus as
  // -1.
  if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
    // If the relay has already closed the connection, MSG_NOSIGNAL turns the write into an error
    // instead of a SIGPIPE that would end the whole test program.
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // Bounds each wait for bytes to five seconds, so a relay that keeps the connection open or
    // never answers cannot hang the test.
    timeval wait{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char buffer[4096];
    // Without `toTheEnd` the loop must stop at the empty line: a kept connection sends nothing
    // more, and reading on would wait out the timeout. The last read may have brought some of the
    // body too, so callers cut the head out themselves.
    while (toTheEnd || answer.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      // 0 means the relay closed, a negative value a timeout or an error. Either way, what has
      // arrived so far is returned.
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  return answer;
}

// The answer's head (status line and fields), read up to the empty line, or "" when none
// came.
std::string rawHead(int port, const std::string& request) {
  std::string answer = rawExchange(port, request, false);
  auto end = answer.find("\r\n\r\n");
  // Keeps the CRLF of the last field but not the empty line, so every line of the head ends alike;
  // field() counts on that.
  return end == std::string::npos ? "" : answer.substr(0, end + 2);
}

// The same head's lines, sorted, without the one that names the connection's fate.
std::vector<std::string> headLines(const std::string& head) {
  // Sorting makes the order of the fields irrelevant to a comparison. Each line keeps its "\r",
  // since getline cuts at "\n" alone, which does no harm as both heads compared are split this
  // way.
  std::vector<std::string> lines;
  std::istringstream in(head);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Connection:", 0) != 0) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The status of that answer, or -1.
int rawStatus(int port, const std::string& request) {
  std::string head = rawHead(port, request);
  // "HTTP/1.1 " is 9 characters long, so the status is characters 9 to 11 and the head needs at
  // least 12: "HTTP/1.1 404 Not Found" gives 404. An answer of another HTTP version also counts as
  // -1.
  return head.rfind("HTTP/1.1 ", 0) == 0 && head.size() >= 12 ? std::stoi(head.substr(9, 3)) : -1;
}

// Runs the real relay program. A test calls start() first, then talks to it over loopback, through
// client() and mail() where an HTTP library will do, or through the raw functions where the exact
// bytes of the request matter.
class RelayServesThePage : public RelayProgramTest {
 protected:
  RelayServesThePage() : RelayProgramTest("relay-page") {}

  // The program with nothing set but where it listens and keeps its queue.
  void start(std::vector<std::string> extra = {}) {
    // Further settings in `extra` take the same NAME=value form as these two.
    relay = startRelayProgram(
        {"DUSKVANE_RELAY_PORT=" + std::to_string(port), "DUSKVANE_RELAY_DATA_DIR=" + (dir / "data").string()}, extra,
        port, (dir / "relay.log").string());
  }

  // Each call makes a new client, so no request depends on a connection left by an earlier one.
  httplib::Client client() {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(5, 0);
    // With decompression on, the library would undo the coding itself, and the tests could neither
    // check the coded bytes nor compare their length with Content-Length.
    c.set_decompress(false);
    return c;
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port); }

  // Posts a valid mail, so the outcome turns on Origin and Host. With no `hostHeader` the library
  // fills in the address it connects to, the same text host() gives.
  httplib::Result mail(const std::string& origin, const std::string& hostHeader = "") {
    httplib::Headers headers = {{"Origin", origin}};
    if (!hostHeader.empty()) headers.emplace("Host", hostHeader);
    return client().Post("/send-email", headers, R"({"to":"player@example.org","scenario":1,"name":"","sex":""})",
                         "application/json");
  }
};

TEST_F(RelayServesThePage, EachFileComesInTheCodingItsClientTakes) {
  start();
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  // The trailing comma is part of the match: it ends the page's address, so an address with
  // anything after the slash would not pass.
  const std::string line = "listening on " + url + ", serving the game's page at " + url + "/,";
  EXPECT_TRUE(waitFor([&] { return log().find(line) != std::string::npos; }, std::chrono::seconds(5)))
      << "the start line says where the page is: " << log();
  // The cases cover how a coding is chosen. Weights decide when given: br at 0.5 loses to gzip at
  // 0.8. Without weights br goes before gzip, "*" also yields br, and q=0 rules a coding out,
  // which leaves the plain bytes. A query such as "?v=2" does not change which file is meant.
  struct Case {
    const char* path;
    const char* file;
    const char* acceptEncoding;  // nullptr: none sent
    const char* coding;          // "" for the plain bytes
    const char* type;
  } cases[] = {
      {"/", "index.html", "gzip, deflate, br", "br", "text/html; charset=utf-8"},
      {"/index.html", "index.html", "gzip", "gzip", "text/html; charset=utf-8"},
      {"/main.css", "main.css", nullptr, "", "text/css; charset=utf-8"},
      {"/main.js", "main.js", "br;q=0.5, gzip;q=0.8", "gzip", "text/javascript; charset=utf-8"},
      {"/main.js?v=2", "main.js", "*", "br", "text/javascript; charset=utf-8"},
      {"/main.js", "main.js", "br;q=0, gzip;q=0", "", "text/javascript; charset=utf-8"},
      {"/main.css", "main.css", "identity", "", "text/css; charset=utf-8"},
      // Sounds are compressed already: plain, whatever the client takes.
      {"/music.mp3", "music.mp3", "gzip, br", "", "audio/mpeg"},
      {"/testsound.wav", "testsound.wav", "br", "", "audio/wav"},
      // The web edition's app: its manifest is text, its icons are compressed already.
      {"/app.webmanifest", "app.webmanifest", "gzip, br", "br", "application/manifest+json"},
      {"/service-worker.js", "service-worker.js", "gzip", "gzip", "text/javascript; charset=utf-8"},
      {"/app-192.png", "app-192.png", "gzip, br", "", "image/png"},
      {"/app-512.png", "app-512.png", nullptr, "", "image/png"},
      {"/app-maskable-512.png", "app-maskable-512.png", "br", "", "image/png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " with " + (c.acceptEncoding ? c.acceptEncoding : "no Accept-Encoding"));
    httplib::Headers headers;
    if (c.acceptEncoding) headers.emplace("Accept-Encoding", c.acceptEncoding);
    auto answer = client().Get(c.path, headers);
    // Stops the test here when no answer came, since the lines below dereference it.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    std::string plain = pageFile(c.file);
    std::string coding = c.coding;
    // An absent field reads as "", so the plain cases also check that no Content-Encoding is sent.
    EXPECT_EQ(answer->get_header_value("Content-Encoding"), coding);
    std::string body = coding == "br" ? unbrotli(answer->body, plain.size())
                       : coding == "gzip" ? gunzip(answer->body)
                                          : answer->body;
    // Compared inside EXPECT_TRUE, so a failure prints the message and not two whole files.
    EXPECT_TRUE(body == plain) << "the served bytes differ from build/page/" << c.file;
    if (!coding.empty()) {
      // A coded body must also be smaller than the file, which shows that the coding was really
      // applied and worth sending.
      EXPECT_LT(answer->body.size(), plain.size());
    }
    EXPECT_EQ(answer->get_header_value("Content-Type"), c.type);
    // A text's answer depends on Accept-Encoding, so it must say so in Vary even when the plain
    // bytes were sent, as for /main.css with identity; otherwise a shared cache could hand one
    // client's coding to another. The manifest counts as text although its type does not begin
    // with "text/".
    bool text = std::string(c.type).rfind("text/", 0) == 0 || std::string(c.type) == "application/manifest+json";
    EXPECT_EQ(answer->get_header_value("Vary"), text ? "Accept-Encoding" : "");
    // no-cache lets a browser keep its copy but makes it ask again before each use, which the
    // entity tags then answer cheaply with a 304.
    EXPECT_EQ(answer->get_header_value("Cache-Control"), "no-cache");
    EXPECT_EQ(answer->get_header_value("Accept-Ranges"), "bytes");
    EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(answer->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_EQ(answer->get_header_value("Referrer-Policy"), "no-referrer");
    std::string policy = answer->get_header_value("Content-Security-Policy");
    // default-src 'none' forbids every kind of load the policy does not name, so the manifest and
    // the service worker need the entries of their own checked below.
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos);
    EXPECT_NE(policy.find("manifest-src 'self';"), std::string::npos);
    EXPECT_NE(policy.find("worker-src 'self';"), std::string::npos);
    EXPECT_EQ(policy.find("'unsafe-eval'"), std::string::npos);
  }
}

TEST_F(RelayServesThePage, AnswersMadeAtStartAreTheOnesMadePerRequest) {
  start();
  // A kept connection gets the answers made at start, a closing one answers built for it.
  std::string tag = client().Get("/main.css", {{"Accept-Encoding", "gzip"}})->get_header_value("ETag");
  // Four sets of fields with four requests each. The last set carries the gzip tag of /main.css,
  // so it asks for a 304 there and for an ordinary answer from the other files.
  for (const std::string& extra : {std::string("Accept-Encoding: br\r\n"), std::string("Accept-Encoding: gzip\r\n"),
                                   std::string(""), "Accept-Encoding: gzip\r\nIf-None-Match: " + tag + "\r\n"})
    for (const char* request : {"GET /main.css", "HEAD /main.css", "GET /music.mp3", "GET /"}) {
      SCOPED_TRACE(std::string(request) + " with " + extra);
      // Both requests share this text and differ in the Connection field alone, so a difference
      // between the answers can come from nothing else in the request.
      std::string head = std::string(request) + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extra;
      std::string kept = rawHead(port, head + "\r\n");
      std::string closing = rawHead(port, head + "Connection: close\r\n\r\n");
      // Two missing answers would compare equal below, so an empty head has to stop the test
      // first.
      ASSERT_FALSE(kept.empty());
      EXPECT_EQ(headLines(kept), headLines(closing));
      // HTTP/1.1 keeps a connection open by default, so the answer on a kept one has no need to
      // say so.
      EXPECT_EQ(kept.find("Connection:"), std::string::npos);
    }
}

TEST_F(RelayServesThePage, TagsRangesAndHeadFollowTheRules) {
  start();
  // EXPECT_TRUE and not ASSERT_TRUE, because the latter returns without a value and would not
  // compile in a lambda that returns the answer.
  auto get = [&](const std::string& path, httplib::Headers headers) {
    auto answer = client().Get(path, headers);
    EXPECT_TRUE(answer);
    return answer;
  };
  // Each coding is a representation with a tag of its own.
  auto br = get("/main.js", {{"Accept-Encoding", "br"}});
  auto plain = get("/main.js", {});
  std::string brTag = br->get_header_value("ETag"), plainTag = plain->get_header_value("ETag");
  // The conditional requests below send this tag back; an empty one would test nothing.
  ASSERT_FALSE(brTag.empty());
  EXPECT_NE(brTag, plainTag);
  EXPECT_EQ(get("/main.js", {{"Accept-Encoding", "br"}, {"If-None-Match", brTag}})->status, 304);
  // If-None-Match may list several tags and is compared weakly, so the W/ prefix does not stop a
  // match in second place.
  EXPECT_EQ(get("/main.js", {{"Accept-Encoding", "br"}, {"If-None-Match", "\"other\", W/" + brTag}})->status, 304);
  EXPECT_EQ(get("/main.js", {{"Accept-Encoding", "br"}, {"If-None-Match", "*"}})->status, 304);
  // This client takes no coding, so the plain bytes are chosen, and the br tag does not match
  // their tag. A 304 here would leave it with a copy it did not ask for.
  auto changed = get("/main.js", {{"If-None-Match", brTag}});
  EXPECT_EQ(changed->status, 200) << "a tag of another coding is another representation";
  EXPECT_EQ(changed->body, pageFile("main.js"));
  // A 304 has no body but repeats the tag, so the client knows which stored copy is still good.
  auto unmodified = get("/main.js", {{"Accept-Encoding", "br"}, {"If-None-Match", brTag}});
  EXPECT_TRUE(unmodified->body.empty());
  EXPECT_EQ(unmodified->get_header_value("ETag"), brTag);
  // If-Match is the opposite condition: the request goes ahead only if a listed tag matches, and
  // fails with 412 otherwise.
  EXPECT_EQ(get("/main.js", {{"If-Match", "\"other\""}})->status, 412);

  // The expected ranges are worked out from the file's real size, so replacing the music needs no
  // edits here as long as it stays above 500,000 bytes, where one range starts, and its last byte
  // does not lie beyond 99,999,999, where another one ends.
  const std::string music = pageFile("music.mp3");
  const std::string size = std::to_string(music.size());
  std::string musicTag = get("/music.mp3", {})->get_header_value("ETag");
  struct Case {
    const char* range;
    // nullptr sends no If-Range. With one, the range holds only if the tag is the file's current
    // one; any other value, a date included, gets the whole file with 200.
    const char* ifRange;
    int status;
    std::size_t first, length;  // the bytes expected in the body
    std::string contentRange;
  } cases[] = {
      {"bytes=1000-1999", nullptr, 206, 1000, 1000, "bytes 1000-1999/" + size},
      {"bytes=500000-", nullptr, 206, 500000, music.size() - 500000,
       "bytes 500000-" + std::to_string(music.size() - 1) + "/" + size},
      {"bytes=-100", nullptr, 206, music.size() - 100, 100,
       "bytes " + std::to_string(music.size() - 100) + "-" + std::to_string(music.size() - 1) + "/" + size},
      {"bytes=0-99999999", nullptr, 206, 0, music.size(), "bytes 0-" + std::to_string(music.size() - 1) + "/" + size},
      {"bytes=0-0", musicTag.c_str(), 206, 0, 1, "bytes 0-0/" + size},
      // A stale copy, several ranges or a broken field: the whole file.
      {"bytes=0-0", "\"stale\"", 200, 0, music.size(), ""},
      {"bytes=0-0", "Wed, 16 Dec 2026 00:00:00 GMT", 200, 0, music.size(), ""},
      {"bytes=0-1,5-6", nullptr, 200, 0, music.size(), ""},
      {"bytes=9-3", nullptr, 200, 0, music.size(), ""},
      {"lines=0-1", nullptr, 200, 0, music.size(), ""},
      {"bytes=999999999-", nullptr, 416, 0, 0, "bytes */" + size},
      {"bytes=-0", nullptr, 416, 0, 0, "bytes */" + size},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.range) + (c.ifRange ? std::string(" if ") + c.ifRange : ""));
    httplib::Headers headers = {{"Range", c.range}};
    if (c.ifRange) headers.emplace("If-Range", c.ifRange);
    auto answer = get("/music.mp3", headers);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->get_header_value("Content-Range"), c.contentRange);
    // For a 416 the expected length is 0, so this checks that the body is empty.
    EXPECT_TRUE(answer->body == music.substr(c.first, c.length));
  }

  // HEAD: the headers of a GET, no body.
  for (const char* path : {"/", "/music.mp3"}) {
    SCOPED_TRACE(path);
    // Range has a meaning for GET alone, so the HEAD is expected to ignore it: 200 and the full
    // length, not 206 and 10.
    auto head = client().Head(path, {{"Accept-Encoding", "br"}, {"Range", "bytes=0-9"}});
    auto full = get(path, {{"Accept-Encoding", "br"}});
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->body.empty());
    // The GET's body was left coded, so its size is the number of bytes sent. For "/" that is the
    // length of the brotli form, not of the file.
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(full->body.size()));
    EXPECT_EQ(head->get_header_value("ETag"), full->get_header_value("ETag"));
  }
}

TEST_F(RelayServesThePage, NothingButThePagesFilesIsServed) {
  start();
  // Dot segments, percent-encoded dots, slashes and a zero byte, doubled or trailing slashes and
  // another letter case: none of them may be tidied up into the name of a file the page has.
  for (const char* target :
       {"/../index.html", "/%2e%2e/main.js", "/.%2e/main.js", "/main.js/", "//main.js", "/./main.js", "/MAIN.JS",
        "/main.js%00", "/index", "/favicon.ico", "/etc/passwd", "/..%2fmain.js", "http://127.0.0.1/../main.js", "*"}) {
    SCOPED_TRACE(target);
    // Sent by hand, since an HTTP library may rewrite such a target before it leaves.
    EXPECT_EQ(rawStatus(port, std::string("GET ") + target + " HTTP/1.1\r\nHost: " + host() +
                                  "\r\nConnection: close\r\n\r\n"),
              404);
  }
  // The same form of request with a good target succeeds, so the 404s above come from the targets
  // and not from how the request is written.
  EXPECT_EQ(rawStatus(port, "GET / HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n"), 200);
  auto post = client().Post("/", "x", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
  // A 405 has to name the methods the target does take.
  EXPECT_EQ(post->get_header_value("Allow"), "GET, HEAD");
}

TEST_F(RelayServesThePage, ThePagesOwnOriginMailsWithoutAnySetting) {
  start();
  auto own = mail("http://" + host());
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 200) << own->body;
  EXPECT_NE(own->body.find("verificationCode"), std::string::npos);
  EXPECT_EQ(own->get_header_value("Access-Control-Allow-Origin"), "http://" + host());
  // The loopback host is also accepted by name, when Origin and Host both use it.
  EXPECT_EQ(mail("http://localhost:" + std::to_string(port), "localhost:" + std::to_string(port))->status, 200);
  // Another page, another port, or a foreign name pointed at this host: refused.
  EXPECT_EQ(mail("http://evil.example")->status, 403);
  // The port is part of an origin, so another port on the same host is a foreign page.
  EXPECT_EQ(mail("http://127.0.0.1:" + std::to_string(port + 1))->status, 403);
  // Here Origin and Host agree with each other, so their being equal is not enough: the host
  // itself must be one the relay takes as its own.
  EXPECT_EQ(mail("http://evil.example:" + std::to_string(port), "evil.example:" + std::to_string(port))->status, 403);
}

// A field of an answer's head, "" when it has none.
std::string field(const std::string& head, const std::string& name) {
  std::istringstream in(head);
  // The length leaves out the name, the ": " and the final "\r" that getline keeps. "Allow: GET\r"
  // has 11 characters, so 11 - 5 - 3 = 3 are taken from position 7: "GET". The name is matched
  // with its exact letter case, and the first such field wins.
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2, line.size() - name.size() - 3);
  return "";
}

TEST_F(RelayServesThePage, RequestsAreReadAsHttpSays) {
  start();
  const std::string mail = R"({"to":"player@example.org","scenario":1,"name":"","sex":""})";
  // `fields` goes directly after the request line, so each of its lines must bring its own CRLF.
  // Content-Length is taken from the body, so even the broken mail is complete as an HTTP request.
  auto post = [&](const std::string& target, const std::string& fields, const std::string& body) {
    return "POST " + target + " HTTP/1.1\r\n" + fields + "Content-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  };
  // `close` ends the head as well as asking for the connection to be closed, so it must be the
  // last piece of a request without a body.
  const std::string own = "http://" + host(), close = "Connection: close\r\n\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
    // An expected value of "" means the field must be absent, as with Access-Control-Allow-Origin
    // for a refused mail.
    std::vector<std::pair<std::string, std::string>> fields;  // each expected as given
    bool body;                                                // whether bytes follow the head
  } cases[] = {
      {"no Host", "GET / HTTP/1.1\r\n" + close, 400, {}, true},
      {"two Hosts", "GET / HTTP/1.1\r\nHost: " + host() + "\r\nHost: " + host() + "\r\n" + close, 400, {}, true},
      {"HTTP/1.0 needs no Host", "GET /main.css HTTP/1.0\r\n\r\n", 200, {}, true},
      {"an absolute target", "GET " + own + "/main.css HTTP/1.1\r\nHost: " + host() + "\r\n" + close, 200,
       {{"Content-Type", "text/css; charset=utf-8"}}, true},
      {"an absolute target with no path", "GET " + own + " HTTP/1.1\r\nHost: " + host() + "\r\n" + close, 200,
       {{"Content-Type", "text/html; charset=utf-8"}}, true},
      {"an absolute target with a user", "GET http://u@" + host() + "/ HTTP/1.1\r\nHost: " + host() + "\r\n" + close,
       400, {}, true},
      // The target's authority is the host, whatever the Host field says.
      {"a mail to the absolute target's own origin",
       post(own + "/send-email", "Host: elsewhere.example\r\nOrigin: " + own + "\r\n", mail), 200,
       {{"Access-Control-Allow-Origin", own}, {"Vary", "Origin"}}, true},
      {"a mail to another authority than the Host's",
       post("http://elsewhere.example/send-email", "Host: " + host() + "\r\nOrigin: " + own + "\r\n", mail), 403,
       {{"Access-Control-Allow-Origin", ""}, {"Vary", "Origin"}}, true},
      {"a 9,000-byte target", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: " + host() + "\r\n" + close, 414,
       {}, true},
      {"a 9,000-byte header", "GET / HTTP/1.1\r\nHost: " + host() + "\r\nX-Big: " + std::string(9000, 'b') + "\r\n" +
       close, 431, {}, true},
      {"POST /healthz", "POST /healthz HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 0\r\n" + close, 405,
       {{"Allow", "GET, HEAD"}}, true},
      {"DELETE /metrics", "DELETE /metrics HTTP/1.1\r\nHost: " + host() + "\r\n" + close, 405,
       {{"Allow", "GET, HEAD"}}, true},
      {"GET /send-email", "GET /send-email HTTP/1.1\r\nHost: " + host() + "\r\n" + close, 405,
       {{"Allow", "POST, OPTIONS"}, {"Vary", "Origin"}}, true},
      {"HEAD /send-email", "HEAD /send-email HTTP/1.1\r\nHost: " + host() + "\r\n" + close, 405,
       {{"Allow", "POST, OPTIONS"}}, false},
      {"HEAD /healthz", "HEAD /healthz HTTP/1.1\r\nHost: " + host() + "\r\n" + close, 200,
       {{"Content-Type", "application/json"}}, false},
      {"HEAD /metrics", "HEAD /metrics HTTP/1.1\r\nHost: " + host() + "\r\n" + close, 200, {}, false},
      {"/healthz with a query", "GET /healthz?x HTTP/1.1\r\nHost: " + host() + "\r\n" + close, 200, {}, true},
      {"/metrics with a query", "GET /metrics?name=a HTTP/1.1\r\nHost: " + host() + "\r\n" + close, 200, {}, true},
      {"a mail with no Origin", post("/send-email", "Host: " + host() + "\r\n", mail), 200, {{"Vary", "Origin"}},
       true},
      {"a broken mail with no Origin", post("/send-email", "Host: " + host() + "\r\n", "{"), 400,
       {{"Vary", "Origin"}}, true},
      {"a mail from a foreign page", post("/send-email", "Host: " + host() + "\r\nOrigin: http://evil.example\r\n", mail),
       403, {{"Vary", "Origin"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reads until the relay closes, so that the whole body is seen. The requests therefore ask for
    // a close or, in the HTTP/1.0 case, get one by default; a kept connection would cost the
    // five-second timeout.
    std::string answer = rawExchange(port, c.request, true);
    auto end = answer.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << answer;
    // The head keeps its last CRLF for field(), and the body starts after the 4 bytes of the empty
    // line.
    std::string head = answer.substr(0, end + 2), body = answer.substr(end + 4);
    ASSERT_GE(head.size(), 12u);
    EXPECT_EQ(std::stoi(head.substr(9, 3)), c.status) << head;
    for (const auto& [name, value] : c.fields) EXPECT_EQ(field(head, name), value) << name << " in\n" << head;
    // Checked in both directions: a HEAD must carry no body even when it is refused with 405, and
    // the other answers must carry one.
    EXPECT_EQ(!body.empty(), c.body) << body.substr(0, 200);
    // A HEAD's head is the GET's: the length of a body it does not carry.
    if (!c.body && c.status == 200) {
      // A missing Content-Length fails too, because stoul throws on the empty text field()
      // returns.
      EXPECT_GT(std::stoul(field(head, "Content-Length")), 0u) << head;
    }
  }
}

// The folders of the page in its other languages that the program's table holds:
// "zh-Hant" for "/zh-Hant/index.html".
std::vector<std::string> languageFolders() {
  std::vector<std::string> folders;
  const std::string index = "/index.html";
  for (const auto& asset : duskvane::embeddedAssets()) {
    std::string key = asset.key;
    // Takes keys exactly one folder deep: the first slash after the leading one must be the slash
    // of "/index.html". "/zh-Hant/index.html" has 19 characters, 19 - 11 = 8 and its second slash
    // is at 8, so it gives "zh-Hant". "/index.html" is too short, and "/a/b/index.html" has its
    // second slash at 2 instead of 4.
    if (key.size() > index.size() + 1 && key.compare(key.size() - index.size(), index.size(), index) == 0 &&
        key.find('/', 1) == key.size() - index.size())
      folders.push_back(key.substr(1, key.size() - index.size() - 1));
  }
  return folders;
}

TEST_F(RelayServesThePage, EachLanguagesFolderIsItsIndexAndItsNameWithoutTheSlashMovesThere) {
  auto folders = languageFolders();
  // A page built in a single language has nothing to check, so the test is skipped before a relay
  // is started.
  if (folders.empty()) GTEST_SKIP() << "the program's page has no language folders";
  start();
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    auto index = client().Get("/" + folder + "/");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 200);
    // The request names no coding, so the body should be the plain text. The lookup finds its
    // asset because the folder's name was taken from a key in the same table.
    EXPECT_TRUE(index->body == duskvane::decompressAsset(*duskvane::findAsset("/" + folder + "/index.html")));
    // The client does not follow redirects unless told to, so the 301 itself is what arrives.
    auto bare = client().Get("/" + folder);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, 301);
    // The address is relative to the one asked for: "en/" seen from "/en" leads to "/en/".
    EXPECT_EQ(bare->get_header_value("Location"), folder + "/");
  }
}

TEST_F(RelayServesThePage, AnOperatorCanLeaveThePageToAnotherServer) {
  // Apart from this setting the relay still runs with its defaults, so the differences below come
  // from it alone.
  start({"DUSKVANE_RELAY_SERVE_PAGE=0"});
  EXPECT_TRUE(waitFor([&] { return log().find("not serving the game's page (serve_page is 0)") != std::string::npos; },
                      std::chrono::seconds(5)))
      << log();
  auto page = client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 404);
  // The relay's own address counts as an allowed origin only while it serves the page; the same
  // mail gets 200 when it does.
  EXPECT_EQ(mail("http://" + host())->status, 403) << "no page here, so no page of this origin either";
  // This origin is allowed by default and does not depend on the page being served, so mailing
  // still works for it.
  EXPECT_EQ(mail("duskvaneos://app")->status, 200);
}

}  // namespace

namespace {

// A table of the form the page assembler writes, from plain texts.
class TestTable {
 public:
  // Works in two passes. The texts are all compressed first, and only then are pointers to them
  // stored: adding to `compressed_` can move its strings, and a short string keeps its characters
  // inside itself, so pointers taken during the first pass could be left dangling.
  explicit TestTable(std::vector<std::pair<std::string, std::string>> files) : files_(std::move(files)) {
    for (const auto& [key, plain] : files_) {
      // Room for the largest result the encoder can produce; the string is cut to the true length
      // once that is known.
      std::string compressed(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
      std::size_t size = compressed.size();
      // `size` goes in as the room available and comes back as the number of bytes written.
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, plain.size(),
                            reinterpret_cast<const uint8_t*>(plain.data()), &size,
                            reinterpret_cast<uint8_t*>(compressed.data()));
      compressed.resize(size);
      compressed_.push_back(std::move(compressed));
    }
    for (std::size_t i = 0; i < files_.size(); ++i)
      assets_.push_back({files_[i].first.c_str(), reinterpret_cast<const unsigned char*>(compressed_[i].data()),
                         compressed_[i].size(), files_[i].second.size()});
  }
  // A view, not a copy: the table must outlive whatever reads through it.
  std::span<const duskvane::EmbeddedAsset> assets() const { return assets_; }

 private:
  // Keys and plain texts. The entries in `assets_` point at these keys, so the vector must not
  // change after construction.
  std::vector<std::pair<std::string, std::string>> files_;
  std::vector<std::string> compressed_;
  std::vector<duskvane::EmbeddedAsset> assets_;
};

// The page in three languages, as the page build lays them out: the game's own at the top,
// each other one in a folder named by its tag.
TEST(PageFolders, AFolderIsItsIndexAndItsNameWithoutTheSlashMovesThere) {
  TestTable table({{"/index.html", "<p>zh-Hans</p>"},
                   {"/main.js", "zhHans();"},
                   {"/zh-Hant/index.html", "<p>zh-Hant</p>"},
                   {"/zh-Hant/main.js", "zhHant();"},
                   {"/en/index.html", "<p>en</p>"},
                   {"/en/main.js", "en();"}});
  // Declared after the table, so it is destroyed first and the entries it was given stay valid
  // throughout its life.
  relay::PageFiles pages(table.assets());
  namespace http = boost::beast::http;
  // A folder is known by its exact name alone: another letter case, a doubled slash or a name the
  // table lacks gives 404, and so does a file's name with a slash after it. A redirect carries the
  // query along, and a method other than GET or HEAD is refused with 405 both with and without the
  // slash.
  struct Case {
    http::verb method;
    const char* target;
    int status;
    const char* body;      // for 200
    const char* location;  // for 301
  } cases[] = {
      {http::verb::get, "/", 200, "<p>zh-Hans</p>", ""},
      {http::verb::get, "/zh-Hant/", 200, "<p>zh-Hant</p>", ""},
      {http::verb::get, "/en/", 200, "<p>en</p>", ""},
      {http::verb::get, "/en/?v=2", 200, "<p>en</p>", ""},
      {http::verb::get, "/en/index.html", 200, "<p>en</p>", ""},
      {http::verb::get, "/en/main.js", 200, "en();", ""},
      {http::verb::get, "/main.js", 200, "zhHans();", ""},
      // Relative, so that it holds wherever a proxy puts the page ("/game/en" to "/game/en/").
      {http::verb::get, "/en", 301, "", "en/"},
      {http::verb::head, "/en", 301, "", "en/"},
      {http::verb::get, "/zh-Hant?from=menu", 301, "", "zh-Hant/?from=menu"},
      {http::verb::post, "/en", 405, "", ""},
      {http::verb::post, "/en/", 405, "", ""},
      {http::verb::get, "/fr/", 404, "", ""},
      {http::verb::get, "/fr", 404, "", ""},
      {http::verb::get, "/EN/", 404, "", ""},
      {http::verb::get, "/en//", 404, "", ""},
      {http::verb::get, "//en", 404, "", ""},
      {http::verb::get, "/en/index", 404, "", ""},
      {http::verb::get, "/main.js/", 404, "", ""},
      {http::verb::get, "/index.html/", 404, "", ""},
      {http::verb::get, "/en/main.js/", 404, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(http::to_string(c.method)) + " " + c.target);
    // The request is built in memory and handed straight to PageFiles, so no relay or socket is
    // involved.
    http::request_header<> request;
    // Beast writes the HTTP version as a number: 11 is HTTP/1.1.
    request.version(11);
    request.method(c.method);
    request.target(c.target);
    auto response = pages.respond(request);
    EXPECT_EQ(response.result_int(), static_cast<unsigned>(c.status));
    // serves() looks at the target alone, so it says yes for a redirect and for a refused method
    // too; a 404 is the one status here that goes with no.
    EXPECT_EQ(pages.serves(c.target), c.status != 404);
    std::string body(response.body().data(), response.body().size());
    EXPECT_EQ(body, c.status == 200 ? c.body : "");
    // A field that is absent reads as "", so the cases other than 301 also check that no Location
    // is sent.
    EXPECT_EQ(std::string(response[http::field::location]), c.location);
    if (c.status == 405) {
      EXPECT_EQ(std::string(response[http::field::allow]), "GET, HEAD");
    }
  }
}

}  // namespace
