/*
 * Exercises the page build from manifest to served files, mostly on small source trees written to
 * a temporary folder. A tree's page.json goes through readManifest, assemblePage combines it with
 * the settings into html, css and js, and servedFiles sets these beside the sounds and web-app
 * files under their served keys. SetUp wipes and rewrites the tree, so tests that break or change
 * it run SetUp again between cases. Other tests call the helpers alone (digests, base64, UTF-16
 * lengths, the settings prelude), and two read the real project through compile-time paths, one of
 * them needing the page to be built already.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "assemble.hpp"
#include "asset_source.hpp"
#include "page_sources.hpp"
#include "sha256.hpp"

namespace pagebuild {
namespace {

const char* kSettings = R"({"relay":{"baseUrl":"http://127.0.0.1:8080"},"answers":{"codeWord":"abc"}})";
// Only the eight signature bytes are real PNG; the build accepts this as a picture, so its check
// does not reach the image data.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest-of-picture";

// A small source tree in a temporary folder.
class SourceTree : public testing::Test {
 protected:
  fs::path root;
  void SetUp() override {
    // The folder is named after the test alone, not its suite, so tests that may run at the same
    // time need different names.
    root = fs::temp_directory_path() /
           ("pagebuild-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an earlier run or an earlier case left behind; this is what lets a test call
    // SetUp repeatedly.
    fs::remove_all(root);
    // In the raw string the backslashes stay part of the JSON, so the description decodes to plain
    // quotes, which the page must then write as &quot;.
    write("page.json", R"({"markup":["a/a.html","b/b.html"],"style":["a/a.css"],"script":["a/a.js"],
                          "description":"DuskvaneOS：一个 \"游戏\"",
                          "sounds":{"music":"s/m.mp3","testsound":"s/t.wav"}})");
    write("a/a.html", "<div id=\"a\"><img src=\"a/pictures/dot.png\"></div>\n");
    // Unlike a/a.html this ends without a line feed; the page still has to put a line end after
    // it.
    write("b/b.html", "<div id=\"b\"></div>");
    write("a/a.css", "#a { background: url(a/pictures/dot.png); }\n");
    write("a/a.js", "const pic = 'a/pictures/dot.png';\n");
    write("a/pictures/dot.png", kPng);
    write("s/m.mp3", "mp3");
    write("s/t.wav", "wav");
  }
  void TearDown() override { fs::remove_all(root); }
  void write(const std::string& name, const std::string& text) {
    fs::create_directories((root / name).parent_path());
    // Binary mode keeps the bytes as given on every platform; kPng contains both CR LF and a lone
    // LF.
    std::ofstream(root / name, std::ios::binary) << text;
  }
  // Gives the message of the exception, or an empty string when the step succeeds. An unexpected
  // success therefore fails the callers' searches, as their expected messages are not empty.
  std::string failureOf(const std::function<void()>& step) {
    try {
      step();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // Rereads page.json each time, so it sees whatever a test has just written. The empty second
  // path means no font folder.
  Page build() { return assemblePage(readManifest(root), {root, {}}, kSettings); }
};

TEST_F(SourceTree, DocumentIsOneZhUtf8PageWithStyleInHeadAndScriptLast) {
  Page page = build();
  const std::string& html = page.html;
  EXPECT_NE(html.find("<html lang=\"zh\">"), std::string::npos);
  EXPECT_NE(html.find("<meta charset=\"UTF-8\">"), std::string::npos);
  // The literal stops before the attribute's closing quote, so further viewport options may
  // follow.
  EXPECT_NE(html.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1, viewport-fit=cover"),
            std::string::npos);
  EXPECT_NE(html.find("<title>DuskvaneOS</title>"), std::string::npos);
  EXPECT_NE(html.find("<meta name=\"description\" content=\"DuskvaneOS：一个 &quot;游戏&quot;\">"), std::string::npos);
  // The only edition links no others.
  EXPECT_EQ(html.find("hreflang"), std::string::npos);
  EXPECT_NE(html.find("<meta name=\"theme-color\" content=\"#000000\">"), std::string::npos);
  auto link = html.find("<link rel=\"stylesheet\" href=\"main.css\">");
  ASSERT_NE(link, std::string::npos);
  EXPECT_LT(link, html.find("</head>"));
  // Partials in declared order inside the one main landmark, the script as the body's last
  // element.
  EXPECT_LT(html.find("id=\"a\""), html.find("id=\"b\""));
  // [\s\S]* stands for any text including line ends, which a plain dot would not match in this
  // regex grammar.
  EXPECT_TRUE(std::regex_search(html, std::regex("<body>\r\n<main>\r\n<div id=\"a\">[\\s\\S]*<div id=\"b\"></div>\r\n"
                                                 "</main>\r\n<script src=\"main.js\"></script>\r\n</body>")));
  // CRLF everywhere: no bare line feed.
  EXPECT_FALSE(std::regex_search(html, std::regex("[^\r]\n")));
}

// Declared ahead because the editions test needs it before its definition further down.
nlohmann::json preludeSettings(const std::string& prelude);

// Each edition names its language, links every edition relative to its own folder, and is
// served in the folder its language names, the first edition at the root.
TEST_F(SourceTree, EditionsLinkEachOtherAndLiveInTheirLanguagesFolders) {
  // up leads from the edition's folder back to the root, and folder is the prefix of its served
  // keys. The first edition has both empty, and its html lang is the shorter "zh".
  struct Case {
    const char* language;
    const char* lang;
    const char* up;
    const char* folder;
  } cases[] = {{"zh-Hans", "zh", "", ""}, {"zh-Hant", "zh-Hant", "../", "/zh-Hant"}, {"en", "en", "../", "/en"}};
  for (const Case& c : cases) {
    // The first raw string ends just after the opening quote of the language value and the second
    // begins with its closing quote, giving for example "language":"en".
    write("page.json", std::string(R"({"markup":["a/a.html","b/b.html"],"style":["a/a.css"],"script":["a/a.js"],
        "languages":["zh-Hans","zh-Hant","en"],"language":")") + c.language + R"(",
        "sounds":{"music":"s/m.mp3","testsound":"s/t.wav"}})");
    Manifest manifest = readManifest(root);
    Page page = assemblePage(manifest, {root, {}}, kSettings);
    EXPECT_NE(page.html.find(std::string("<html lang=\"") + c.lang + "\">"), std::string::npos) << c.language;
    std::string up = c.up;
    // For "en" the expected targets are "../", "../zh-Hant/", "../en/" and again "../" for
    // x-default, which points at the first edition. From the root itself that one is written "./"
    // instead of an empty address.
    for (const auto& [hreflang, target] : std::vector<std::pair<std::string, std::string>>{
             {"zh-Hans", up.empty() ? "./" : up}, {"zh-Hant", up + "zh-Hant/"}, {"en", up + "en/"},
             {"x-default", up.empty() ? "./" : up}})
      EXPECT_NE(page.html.find("<link rel=\"alternate\" hreflang=\"" + hreflang + "\" href=\"" + target + "\">"),
                std::string::npos)
          << c.language << " " << hreflang;
    // Cuts the script after the first ");" that ends a line. preludeSettings searches for the last
    // ");", so without the cut it could run on into the page's own script.
    nlohmann::json settings = preludeSettings(page.js.substr(0, page.js.find(");\n") + 3));
    EXPECT_EQ(settings["language"], c.language);
    for (const auto& file : servedFiles(manifest, page, root))
      EXPECT_EQ(file.key.rfind(std::string(c.folder) + "/", 0), 0u) << c.language << " " << file.key;
  }
  write("page.json", R"({"markup":["a/a.html","b/b.html"],"style":["a/a.css"],"script":["a/a.js"],
      "languages":["zh-Hans","en"],"language":"fr","sounds":{"music":"s/m.mp3","testsound":"s/t.wav"}})");
  // The language is checked against the list while the manifest is read, before anything is
  // assembled.
  EXPECT_NE(failureOf([&] { readManifest(root); }).find("the language fr is not one of"), std::string::npos);
}

TEST_F(SourceTree, IncludedMarkupSitsWhereItsLineStands) {
  // b/b.html is left out of the markup list here, since a partial that is both listed and included
  // is refused.
  write("page.json", R"({"markup":["a/a.html"],"style":["a/a.css"],"script":["a/a.js"],
                        "sounds":{"music":"s/m.mp3","testsound":"s/t.wav"}})");
  // The include line goes as a whole, indentation too, and the line feed ending b/b.html does not
  // add a blank line.
  write("a/a.html", "<div id=\"outer\">\n  <!-- include b/b.html -->\n</div>\n");
  // c.html does not exist, so the build would fail if this mention were taken for an include.
  write("b/b.html", "<div id=\"inner\"><!-- include c.html --></div>\n");  // not a line of its own: stays
  Page page = build();
  EXPECT_NE(page.html.find("<div id=\"outer\">\r\n<div id=\"inner\"><!-- include c.html --></div>\r\n</div>"),
            std::string::npos)
      << page.html;
}

TEST_F(SourceTree, PicturesAreInlinedInMarkupStyleAndScript) {
  Page page = build();
  std::string data = "data:image/png;base64," + base64(kPng);
  EXPECT_NE(page.html.find("src=\"" + data + "\""), std::string::npos);
  EXPECT_NE(page.css.find("url(" + data + ")"), std::string::npos);
  EXPECT_NE(page.js.find("'" + data + "'"), std::string::npos);
  // Finding the data once is not enough: a leftover path would mean some reference was not
  // replaced.
  for (const auto* text : {&page.html, &page.css, &page.js}) EXPECT_EQ(text->find("dot.png"), std::string::npos);
}

TEST_F(SourceTree, BrokenSourcesFailWithAMessageNamingTheFile) {
  struct Case {
    const char* what;
    std::function<void()> breakIt;
    const char* message;
  };
  // Each breakIt starts from the intact tree, so the message it expects should come from that one
  // change.
  const Case cases[] = {
      {"missing picture", [&] { write("b/b.html", "<img src=\"b/pictures/gone.png\">"); }, "b/pictures/gone.png"},
      {"not a png", [&] { write("a/pictures/dot.png", "GIF89a"); }, "a/pictures/dot.png is not a PNG"},
      {"unlisted script", [&] { write("c/c.js", "1;"); }, "c/c.js is not listed"},
      {"listed twice",
       [&] {
         // With style and script empty, a/a.css, a/a.js and the now unlisted b/b.html would be
         // refused as unlisted files. Removing them leaves the repeated a/a.html as the fault to
         // report.
         write("page.json", R"({"markup":["a/a.html","a/a.html"],"style":[],"script":[],
                                "sounds":{"music":"s/m.mp3","testsound":"s/t.wav"}})");
         fs::remove(root / "b/b.html");
         fs::remove(root / "a/a.css");
         fs::remove(root / "a/a.js");
       },
       "a/a.html twice"},
      {"missing sound", [&] { fs::remove(root / "s/t.wav"); }, "s/t.wav"},
      {"missing include", [&] { write("b/b.html", "<div>\n  <!-- include b/gone.html -->\n</div>\n"); }, "b/gone.html"},
      {"include cycle", [&] { write("b/b.html", "<!-- include b/b.html -->\n"); }, "includes itself: b/b.html"},
      {"included and listed",
       [&] { write("a/a.html", "<!-- include b/b.html -->\n"); },
       "b/b.html is both listed and included"},
  };
  for (const auto& c : cases) {
    // Restores the tree so that no earlier case's damage is reported in place of this one's.
    SetUp();
    c.breakIt();
    std::string failure = failureOf([&] { build(); });
    EXPECT_NE(failure.find(c.message), std::string::npos) << c.what << ": got \"" << failure << "\"";
  }
}

// A tree with a web app: a manifest naming two icons, and a worker.
class WebAppTree : public SourceTree {
 protected:
  void SetUp() override {
    // The base goes first because it empties the folder; the page.json written next replaces the
    // plain one.
    SourceTree::SetUp();
    write("page.json", R"({"markup":["a/a.html","b/b.html"],"style":["a/a.css"],"script":["a/a.js"],
                          "sounds":{"music":"s/m.mp3","testsound":"s/t.wav"},
                          "webApp":{"manifest":"w/app.webmanifest","worker":"w/worker.js",
                                    "icons":["w/i/small.png","w/i/big.png"]}})");
    // The web manifest names icons by bare file name while page.json gives their source paths;
    // "small.png" here belongs to "w/i/small.png".
    write("w/app.webmanifest", R"({"name":"x","icons":[{"src":"small.png"},{"src":"big.png"}]})");
    write("w/worker.js", "self.addEventListener('fetch', () => {});\n");
    // The two icons differ in their bytes so that a swap between them would show.
    write("w/i/small.png", kPng + "-small");
    write("w/i/big.png", kPng + "-big");
  }
  std::vector<ServedFile> served() {
    Manifest manifest = readManifest(root);
    // One manifest serves both calls, so the page and the file list describe the same reading of
    // page.json.
    return servedFiles(manifest, assemblePage(manifest, {root, {}}, kSettings), root);
  }
  static std::string file(const std::vector<ServedFile>& files, const std::string& key) {
    for (const auto& f : files)
      if (f.key == key) return f.bytes;
    // Records the failure without stopping the test; the empty result then lets the caller's own
    // checks run on.
    ADD_FAILURE() << "no " << key;
    return "";
  }
  static std::string versionIn(const std::string& worker) {
    std::smatch match;
    std::regex_search(worker, match, std::regex("const PAGE_VERSION = '([0-9a-f]+)';"));
    // When nothing matched, match[1] is an unmatched group and this gives an empty string.
    return match[1].str();
  }
};

TEST_F(WebAppTree, ServesManifestIconsAndWorkerBesideThePageAndLinksThemUninlined) {
  std::vector<ServedFile> files = served();
  std::vector<std::string> keys;
  for (const auto& f : files) keys.push_back(f.key);
  // The order counts as well as the names: page files, sounds, then the web app. Sounds are served
  // under their page.json key, so s/m.mp3 becomes /music.mp3.
  EXPECT_EQ(keys, (std::vector<std::string>{"/index.html", "/main.css", "/main.js", "/music.mp3", "/testsound.wav",
                                             "/app.webmanifest", "/small.png", "/big.png", "/service-worker.js"}));
  EXPECT_EQ(file(files, "/small.png"), kPng + "-small");
  EXPECT_EQ(file(files, "/app.webmanifest"), readFile(root / "w/app.webmanifest"));
  std::string worker = file(files, "/service-worker.js");
  EXPECT_NE(worker.find("self.addEventListener('fetch'"), std::string::npos);
  // The pattern in versionIn admits only lower-case hex digits, so this means exactly twenty of
  // them; a missing version line would give 0.
  EXPECT_EQ(versionIn(worker).size(), 20u);

  std::string html = file(files, "/index.html");
  auto head = html.find("</head>");
  // A missing link also fails here, because npos is greater than any position of </head>.
  EXPECT_LT(html.find("<link rel=\"manifest\" href=\"app.webmanifest\">\r\n"), head);
  // The touch icon is the first one listed in page.json.
  EXPECT_LT(html.find("<link rel=\"apple-touch-icon\" href=\"small.png\">\r\n"), head);
  // Without a web app: neither link, and only the five files.
  SourceTree::SetUp();
  // The qualified call above ran only the base SetUp, so the w folder is gone and page.json has no
  // webApp.
  Manifest plain = readManifest(root);
  std::vector<ServedFile> five = servedFiles(plain, assemblePage(plain, {root, {}}, kSettings), root);
  EXPECT_EQ(five.size(), 5u);
  EXPECT_EQ(five[0].bytes.find("rel=\"manifest\""), std::string::npos);
}

// The worker's cache version follows the contents: the same sources give the same one, a
// change to any served file or to the worker itself a new one.
TEST_F(WebAppTree, CacheVersionChangesWithAnyServedFileAndOnlyThen) {
  const std::string first = versionIn(file(served(), "/service-worker.js"));
  EXPECT_EQ(versionIn(file(served(), "/service-worker.js")), first);
  // Each entry keeps the tree valid, so the build still succeeds; the first adds only a script
  // comment, which must count as a change too.
  const std::pair<const char*, std::string> changes[] = {
      {"a/a.js", "const pic = 'a/pictures/dot.png'; // changed\n"},
      {"a/a.css", "#a { color: red; }\n"},
      {"b/b.html", "<div id=\"b\">changed</div>"},
      {"s/t.wav", "wav2"},
      {"w/i/big.png", kPng + "-bigger"},
      {"w/app.webmanifest", R"({"name":"y","icons":[{"src":"small.png"}]})"},
      {"w/worker.js", "self.addEventListener('fetch', () => 1);\n"},
  };
  for (const auto& [name, text] : changes) {
    // Starting afresh matters: an earlier edit left in place would already make the version differ
    // and hide a file that has no influence on it.
    SetUp();
    write(name, text);
    EXPECT_NE(versionIn(file(served(), "/service-worker.js")), first) << "after changing " << name;
  }
}

TEST_F(WebAppTree, BrokenWebAppFailsNamingTheFile) {
  struct Case {
    const char* what;
    std::function<void()> breakIt;
    const char* message;
  };
  const Case cases[] = {
      {"manifest not JSON", [&] { write("w/app.webmanifest", "{\"name\":"); }, "w/app.webmanifest is not JSON"},
      {"unlisted icon",
       [&] { write("w/app.webmanifest", R"({"icons":[{"src":"small.png"},{"src":"gone.png"}]})"); },
       "names the icon \"gone.png\", which page.json does not list"},
      {"icon not a png", [&] { write("w/i/big.png", "GIF89a"); }, "w/i/big.png is not a PNG"},
      {"missing worker", [&] { fs::remove(root / "w/worker.js"); }, "w/worker.js, which does not exist"},
  };
  for (const auto& c : cases) {
    SetUp();
    c.breakIt();
    // Goes through served() instead of build(), so a failure in any of the three stages, reading,
    // assembling or listing, is caught.
    std::string failure = failureOf([&] { served(); });
    EXPECT_NE(failure.find(c.message), std::string::npos) << c.what << ": got \"" << failure << "\"";
  }
}

TEST_F(SourceTree, FontsAreInlinedFromTheFontFolderOnceItIsGiven) {
  write("a/a.css", "@font-face { font-family: 'x'; src: url('face.woff2') format('woff2'); }\n");
  // While the characters are collected there are no fonts yet: the reference stays.
  EXPECT_NE(build().css.find("url('face.woff2')"), std::string::npos);

  fs::path fonts = root / "fonts";
  const std::string woff2 = "wOF2-font-bytes";
  write("fonts/face.woff2", woff2);
  // The same sources with a font folder given: now the reference must be replaced, with its quotes
  // and format() kept.
  Page page = assemblePage(readManifest(root), {root, fonts}, kSettings);
  EXPECT_NE(page.css.find("url('data:font/woff2;base64," + base64(woff2) + "')"), std::string::npos);

  // Once a folder is given, a font absent from it is an error, unlike the case without a folder,
  // where the reference simply stays.
  fs::remove(fonts / "face.woff2");
  std::string failure = failureOf([&] { assemblePage(readManifest(root), {root, fonts}, kSettings); });
  EXPECT_NE(failure.find("font face.woff2"), std::string::npos) << failure;
}

TEST(PageCharacters, ListsEachCharacterOnceInOrderAcrossAllThreeFiles) {
  Page page{"<p>安装 A</p>\r\n", "/* b */", "'装置 é'"};
  std::u32string chars;
  for (char32_t c : pageCharacters(page)) chars += c;
  // Sorted by code point: 安, 置, 装 are U+5B89, U+7F6E, U+88C5. 装 occurs in both markup and script
  // but is listed once, and the CR and LF are left out.
  EXPECT_EQ(chars, U" '*/<>Abp\u00e9\u5b89\u7f6e\u88c5");
  // The first two bytes of a three-byte UTF-8 character: text cut off in the middle must throw.
  Page broken{"\xe5\xae", "", ""};
  EXPECT_THROW(pageCharacters(broken), std::runtime_error);
}

TEST_F(SourceTree, ScriptStartsWithTheGameSettings) {
  Page page = build();
  // The directive takes effect only as the script's first statement, so nothing may be put before
  // it.
  EXPECT_EQ(page.js.rfind("'use strict';", 0), 0u);
  EXPECT_NE(page.js.find(R"("relayBaseUrl":"http://127.0.0.1:8080")"), std::string::npos);
  EXPECT_NE(page.js.find("\"codeWord\":\"" + answerDigest("codeWord", "abc") + "\""), std::string::npos);
  // The settings constant has to be defined before the page's own code, which may read it as it
  // loads.
  EXPECT_LT(page.js.find("GAME_SETTINGS"), page.js.find("const pic"));
}

// The prelude as the page reads it: the object inside Object.freeze(...).
nlohmann::json preludeSettings(const std::string& prelude) {
  const std::string open = "Object.freeze(";
  auto start = prelude.find(open);
  auto end = prelude.rfind(");");
  // Returning JSON null lets the caller's comparison fail with a readable message instead of a
  // parse error.
  if (start == std::string::npos || end == std::string::npos) return nullptr;
  start += open.size();
  return nlohmann::json::parse(prelude.substr(start, end - start));
}

TEST(SettingsPrelude, CarriesADigestOfEachAnswerAndNeverItsText) {
  const std::string settings = R"({"relay":{"baseUrl":"https://relay.example"},
      "answers":{"archivePassword":"Open Sesame","codeWord":"Ab\u4e2d\ud83d\ude00z","sameAgain":"Open Sesame"}})";
  std::string prelude = settingsPrelude(settings);
  nlohmann::json page = preludeSettings(prelude);
  // The digest covers "duskvaneos:", the name, a colon and the answer as UTF-8. codeWordLength
  // counts UTF-16 units: A, b, 中 and z take one each and the emoji two, making 6. Comparing the
  // whole object also rejects extra fields.
  EXPECT_EQ(page, nlohmann::json::parse(R"({"relayBaseUrl":"https://relay.example","answerDigests":{
      "archivePassword":")" + sha256Hex("duskvaneos:archivePassword:Open Sesame") + R"(",
      "codeWord":")" + sha256Hex("duskvaneos:codeWord:Ab\xe4\xb8\xad\xf0\x9f\x98\x80z") + R"(",
      "sameAgain":")" + sha256Hex("duskvaneos:sameAgain:Open Sesame") + R"("},
      "codeWordLength":6,"language":"zh-Hans","languages":["zh-Hans"]})"))
      << prelude;
  // Looks for parts, a lower-case form and the JSON escape as well as the whole answer. "Ab"
  // cannot turn up by chance in a digest, whose hex letters are lower case.
  for (const char* text : {"Open Sesame", "open sesame", "Sesame", "Ab", "\xe4\xb8\xad", "\\u4e2d"})
    EXPECT_EQ(prelude.find(text), std::string::npos) << text;

  // No code word, no length; settings without an answer object or with an answer that is
  // not text are refused.
  EXPECT_FALSE(preludeSettings(settingsPrelude(R"({"relay":{"baseUrl":"x"},"answers":{}})")).contains("codeWordLength"));
  const std::pair<const char*, const char*> broken[] = {
      {R"({"answers":{}})", "relay.baseUrl"},
      {R"({"relay":{"baseUrl":"x"}})", "\"answers\" are required"},
      {R"({"relay":{"baseUrl":"x"},"answers":["a"]})", "\"answers\" are required"},
      {R"({"relay":{"baseUrl":"x"},"answers":{"archivePassword":5248093617}})", "\"archivePassword\" must be a string"},
  };
  for (const auto& [json, message] : broken) {
    try {
      settingsPrelude(json);
      // Reached only if the settings were accepted; it records the failure and the loop goes on
      // with the next case.
      ADD_FAILURE() << json << " was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << json << ": " << e.what();
    }
  }
}

TEST(Sha256, MatchesThePublishedExamples) {
  // The 56-byte text leaves no room for the padding and length in its 64-byte block, so a second
  // is needed. A million bytes fill exactly 15625 blocks, leaving the padding one of its own. The
  // last input has bytes above 0x7F.
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"\xe5\x90\x8e\xe5\xae\xa4\xe4\xba\x92\xe8\x81\x94\xe7\xbd\x91\xe7\x9a\x84\xe5\xb0\xbd\xe5\xa4\xb4",  // 后室互联网的尽头
       "edc0c05f3306eaef1e4ee9d9abb05f51868007b622c22563cd44f17acce21efa"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sha256Hex(in), out) << in.substr(0, 60);
}

TEST(Utf16Length, CountsUnitsAsThePageDoes) {
  EXPECT_EQ(utf16Length(""), 0u);
  EXPECT_EQ(utf16Length("Hq7Tn2Vb"), 8u);
  EXPECT_EQ(utf16Length("\xe4\xb8\xad\xc3\xa9"), 2u);     // 中é
  // The literal is split because b is a hex digit and would otherwise be read as part of the \x80
  // escape.
  EXPECT_EQ(utf16Length("a\xf0\x9f\x98\x80" "b"), 4u);  // a😀b: a surrogate pair
}

// The files the build serves, as built, spell out none of the settings' answers, in any of
// the ways a page could carry them. The messenger handle is the exception: the game shows
// it to the player (the graffiti, the dog website's footer, the sign-in's avatars).
TEST(BuiltPage, ServesNoAnswerInTheClear) {
  nlohmann::json settings = nlohmann::json::parse(readFile(fs::path(DUSKVANE_SOURCE_DIR) / "config/settings.json"));
  std::vector<std::pair<std::string, std::string>> served;
  // The order matters: the check below takes index 2 to be main.js.
  for (const char* name : {"index.html", "main.css", "main.js", "music.mp3", "testsound.wav", "app.webmanifest",
                           "service-worker.js"})
    served.emplace_back(name, readFile(fs::path(DUSKVANE_PAGE_DIR) / name));
  // Makes sure the script really carries the settings, since searching one without them would
  // prove nothing.
  ASSERT_NE(served[2].second.find("answerDigests"), std::string::npos);

  auto lower = [](std::string s) {
    // Passing a negative char to tolower is undefined, hence the cast; the bytes of UTF-8 text
    // beyond ASCII can be negative.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  int checked = 0;
  for (const auto& [name, value] : settings["answers"].items()) {
    if (name == "messengerHandle") continue;
    const std::string answer = value.get<std::string>();
    // As written, in either case, and inside a JSON or script string (quotes and
    // backslashes escaped, everything beyond ASCII as \u escapes).
    auto escaped = [](const std::string& s, bool ascii) {
      std::string quoted = nlohmann::json(s).dump(-1, ' ', ascii);
      return quoted.substr(1, quoted.size() - 2);
    };
    std::vector<std::string> forms = {answer, lower(answer), upper(answer), escaped(answer, false),
                                      escaped(answer, true)};
    // The code word is written on the scraps as two lines of half its length.
    if (name == "codeWord") {
      // Halves are counted in bytes: 8 gives 4 and 4, 7 gives 3 and 4. A code word needs at least
      // two bytes, because an empty half would be found in every file.
      forms.push_back(answer.substr(0, answer.size() / 2));
      forms.push_back(answer.substr(answer.size() / 2));
    }
    for (const auto& form : forms)
      for (const auto& [file, bytes] : served) EXPECT_EQ(bytes.find(form), std::string::npos) << name << " in " << file << ": " << form;
    ++checked;
  }
  // Guards against passing with nothing compared, as when the settings hold no answers besides the
  // handle.
  EXPECT_GT(checked, 0);
}

TEST(Base64, EncodesAllPaddingCases) {
  // Lengths of one, two and three bytes give two, one and no padding signs. The last case has high
  // bytes and reaches "/", the final symbol of the alphabet.
  const std::pair<std::string, std::string> cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
                                                       {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe\xfd", "//79"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(base64(in), out);
}

// The real page's sources build cleanly.
TEST(RealSources, AssembleWithoutErrors) {
  fs::path src = fs::path(DUSKVANE_SOURCE_DIR) / "src";
  // No font folder is given, so this needs no generated fonts.
  Page page = assemblePage(readManifest(src), {src, {}}, readFile(fs::path(DUSKVANE_SOURCE_DIR) / "config/settings.json"));
  EXPECT_NE(page.html.find("id=\"setup\""), std::string::npos);
  EXPECT_NE(page.html.find("id=\"osmain\""), std::string::npos);
}

}  // namespace
}  // namespace pagebuild
