/*
 * Builds one language edition of the game's page and the list of files it is served as.
 * assemblePage joins the markup, style and script sources, puts the settings before the script and
 * replaces the pictures and fonts they name with data URLs. servedFiles takes that finished Page,
 * adds the sounds and, for a web app, its manifest, icons and worker, and puts the edition's
 * folder before every key as its last step. Input that fails a check stops the build with an
 * exception that says what was wrong.
 */
#include "assemble.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>

#include "sha256.hpp"

namespace pagebuild {

namespace {

// Drops each CR and writes CR LF for each LF, so text that already has CR LF comes out unchanged
// rather than with doubled CRs. "a\r\nb\n" becomes "a\r\nb\r\n".
std::string toCrlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 20);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// rfind from position 0 can match only at the start, so this is a test for the PNG signature as a
// prefix.
bool isPng(const std::string& bytes) { return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

std::string joinSources(const std::vector<std::string>& files, const fs::path& srcDir, const char* commentOpen,
                        const char* commentClose) {
  std::string joined;
  for (const auto& file : files) {
    std::string text = readFile(srcDir / file);
    // Without a final line break the next file's heading would continue this file's last line, and
    // a // comment there would swallow it.
    if (!text.empty() && text.back() != '\n') text += '\n';
    joined += std::string(commentOpen) + " " + file + " " + commentClose + "\n" + text;
  }
  return joined;
}

}  // namespace

// Turns each three bytes into four characters and pads the last group: "M" gives "TQ==" and "Ma"
// gives "TWE=".
std::string base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts matter where char is signed: a byte from 0x80 up would become negative and set the
    // bits of its neighbours.
    unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += alphabet[n >> 6 & 63];
    out += alphabet[n & 63];
  }
  if (i < bytes.size()) {
    unsigned n = (unsigned char)bytes[i] << 16;
    if (i + 1 < bytes.size()) n |= (unsigned char)bytes[i + 1] << 8;
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += i + 1 < bytes.size() ? alphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

Edition editionOf(const Manifest& manifest) { return {manifest.language, manifest.description, manifest.languages}; }

// The first language listed is the root edition, with no folder; the others get one named after
// their tag, such as "/en". A manifest without a list of languages also builds to the root.
std::string editionFolder(const Edition& edition) {
  if (edition.languages.empty() || edition.language == edition.languages.front()) return "";
  return "/" + edition.language;
}

namespace {

// The head's links to every edition, relative to this one's folder, and the root edition
// as the one for any other language.
std::string alternateLinks(const Edition& edition) {
  if (edition.languages.size() < 2) return "";
  std::string up = editionFolder(edition).empty() ? "" : "../";
  std::string links;
  auto link = [&](const std::string& hreflang, const std::string& target) {
    // From the "en" edition of zh-Hans and en the links are "../" and "../en/". From the root
    // edition its own link comes out empty and is written "./", as an empty href names nothing.
    std::string href = up + target;
    links += "<link rel=\"alternate\" hreflang=\"" + hreflang + "\" href=\"" + (href.empty() ? "./" : href) + "\">\n";
  };
  for (std::size_t i = 0; i < edition.languages.size(); ++i)
    link(edition.languages[i], i == 0 ? "" : edition.languages[i] + "/");
  link("x-default", "");
  return links;
}

// Escapes what could end or alter a value in double quotes; a single quote stays, so the result
// must not go between single ones.
std::string htmlAttribute(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '"' ? "&quot;" : c == '&' ? "&amp;" : c == '<' ? "&lt;" : std::string(1, c);
  return out;
}

}  // namespace

std::string assembleDocument(const std::string& bodyMarkup, const std::string& icon, const Edition& edition) {
  // Simplified Chinese keeps the plain "zh" it always had: the tag picks the fallback
  // fonts a browser draws Chinese with.
  std::string lang = edition.language == "zh-Hans" ? "zh" : edition.language;
  std::string doc =
      "<!DOCTYPE html>\n"
      "<html lang=\"" + lang + "\">\n"
      "<head>\n"
      "<meta charset=\"UTF-8\">\n"
      // Phones lay the page out at their own width, unscaled, into the rounded corners, and
      // shrink the page rather than cover it when their keyboard comes up.
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1, viewport-fit=cover, "
      "interactive-widget=resizes-content\">\n"
      // What a browser's tab, its history, a shared link and an installed icon are called.
      "<title>DuskvaneOS</title>\n" +
      (edition.description.empty() ? std::string()
                                   : "<meta name=\"description\" content=\"" + htmlAttribute(edition.description) + "\">\n") +
      alternateLinks(edition) +
      // The browser's own bars in the colour around the screen.
      "<meta name=\"theme-color\" content=\"#000000\">\n"
      "<link rel=\"stylesheet\" href=\"main.css\">\n" +
      (icon.empty() ? std::string() : "<link rel=\"icon\" href=\"" + icon + "\">\n") +
      "</head>\n"
      // The whole game is the page's main content: one landmark holds every screen.
      "<body>\n"
      "<main>\n" +
      bodyMarkup +
      "</main>\n"
      "<script src=\"main.js\"></script>\n"
      "</body>\n"
      "</html>\n";
  // Converted last, so that the markup handed in and the lines written here end alike.
  return toCrlf(doc);
}

// Copies the text across and swaps each name for its file's bytes: in url(bg.png) the part up to
// the parenthesis is copied, the data URL written, and copying resumes at the closing one.
std::string inlineFiles(const std::string& text, const InlineSources& sources, const std::string& sourceName) {
  static const std::regex reference(R"((["'(])([A-Za-z0-9_\-./]+\.(png|woff2))(["')]))");
  std::string out;
  auto last = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), reference), end; it != end; ++it) {
    const auto& match = *it;
    std::string name = match[2].str();
    bool font = match[3].str() == "woff2";
    // Without a fonts folder the name stays: last has not moved, so the next append copies it with
    // the text around it.
    if (font && sources.fontsDir.empty()) continue;
    fs::path file = (font ? sources.fontsDir : sources.srcDir) / name;
    if (!fs::is_regular_file(file))
      throw std::runtime_error(sourceName + " refers to the " + (font ? "font " : "picture ") + name +
                               ", which does not exist in " + (font ? sources.fontsDir : sources.srcDir).string());
    std::string bytes = readFile(file);
    // The first bytes are checked, not just the extension, because the data URL states the type.
    if (font ? bytes.rfind("wOF2", 0) != 0 : !isPng(bytes))
      throw std::runtime_error("the " + std::string(font ? "font " : "picture ") + name + " is not a " +
                               (font ? "WOFF2" : "PNG") + " file");
    out.append(last, match[2].first);
    out += std::string(font ? "data:font/woff2;base64," : "data:image/png;base64,") + base64(bytes);
    last = match[2].second;
  }
  out.append(last, text.cend());
  return out;
}

// Lists each character the page's three texts use, once and in rising order, leaving out control
// characters. Text the script takes from elsewhere while running is not covered.
std::vector<char32_t> pageCharacters(const Page& page) {
  std::vector<bool> seen(0x110000, false);
  for (const std::string* text : {&page.html, &page.css, &page.js}) {
    const auto* p = reinterpret_cast<const unsigned char*>(text->data());
    const auto* end = p + text->size();
    while (p < end) {
      char32_t c = *p;
      int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
      // Keeps the value bits of the first byte: five, four or three for one, two or three bytes to
      // follow. E6 9D 8E starts as 6 and grows to 0x19D, then 0x674E.
      if (extra) c &= 0x3F >> extra;
      ++p;
      for (int i = 0; i < extra; ++i) {
        if (p == end || (*p & 0xC0) != 0x80) throw std::runtime_error("the page is not valid UTF-8");
        c = c << 6 | (*p++ & 0x3F);
      }
      // Four bytes can spell values past 0x10FFFF, which would index beyond the end of seen.
      if (c < 0x110000 && c >= 0x20 && c != 0x7F) seen[c] = true;
    }
  }
  std::vector<char32_t> chars;
  for (char32_t c = 0; c < seen.size(); ++c)
    if (seen[c]) chars.push_back(c);
  return chars;
}

// The name is hashed with the text, so one text under two names gives two digests. Whatever
// compares against a digest must build exactly this string first.
std::string answerDigest(const std::string& name, const std::string& text) {
  return sha256Hex("duskvaneos:" + name + ":" + text);
}

// Counts as JavaScript's string length does, which is what the page can compare with: two Chinese
// characters give 2, one emoji such as U+1F600 also gives 2.
std::size_t utf16Length(const std::string& utf8) {
  std::size_t units = 0;
  for (unsigned char byte : utf8) {
    if ((byte & 0xC0) != 0x80) ++units;  // a character starts here
    if (byte >= 0xF0) ++units;           // beyond the first plane: a surrogate pair
  }
  return units;
}

std::string settingsPrelude(const std::string& settingsJson, const Edition& edition) {
  nlohmann::json settings = nlohmann::json::parse(settingsJson);
  // The contains calls must come first, since operator[] on a json that is not const adds a
  // missing key as null.
  if (!settings.contains("relay") || !settings["relay"].contains("baseUrl") || !settings.contains("answers") ||
      !settings["answers"].is_object())
    throw std::runtime_error("settings: \"relay.baseUrl\" and \"answers\" are required");
  // The answers themselves stay out of the page: it gets their digests, and the code word's
  // length to look for it inside a message.
  nlohmann::json digests = nlohmann::json::object();
  for (const auto& [name, answer] : settings["answers"].items()) {
    if (!answer.is_string()) throw std::runtime_error("settings: the answer \"" + name + "\" must be a string");
    digests[name] = answerDigest(name, answer.get<std::string>());
  }
  nlohmann::json page = {{"relayBaseUrl", settings["relay"]["baseUrl"]}, {"answerDigests", digests}};
  page["language"] = edition.language;
  // The page always gets at least one language: its own, when the manifest lists none.
  page["languages"] = edition.languages.empty() ? std::vector<std::string>{edition.language} : edition.languages;
  // The loop above has already refused an answer that is not a string, so the get cannot fail
  // here.
  if (settings["answers"].contains("codeWord"))
    page["codeWordLength"] = utf16Length(settings["answers"]["codeWord"].get<std::string>());
  return "'use strict';\n\n// The game's settings, written in by the build from config/settings.json.\n"
         "const GAME_SETTINGS = Object.freeze(" +
         page.dump() + ");\n";
}

Page assemblePage(const Manifest& manifest, const InlineSources& sources, const std::string& settingsJson) {
  const fs::path& srcDir = sources.srcDir;
  Page page;
  std::string body;
  for (const auto& file : manifest.markup) {
    std::vector<std::string> included;
    std::string text = expandIncludes(srcDir, file, included);
    if (!text.empty() && text.back() != '\n') text += '\n';
    body += text;
  }
  const Edition edition = editionOf(manifest);
  page.html = inlineFiles(assembleDocument(body, manifest.icon, edition), sources, "the markup");
  // These links go in after inlineFiles, which would otherwise take the quoted icon name for a
  // picture to embed. They need their own toCrlf, as the document is already converted. A web app
  // must list at least one icon, or at(0) throws.
  if (!manifest.webApp.manifest.empty())
    page.html.insert(page.html.find("</head>"),
                     toCrlf("<link rel=\"manifest\" href=\"app.webmanifest\">\n"
                            "<link rel=\"apple-touch-icon\" href=\"" +
                            fs::path(manifest.webApp.icons.at(0)).filename().string() + "\">\n"));
  page.css = inlineFiles(joinSources(manifest.style, srcDir, "/*", "*/"), sources, "the style sheet");
  // The settings come first so that GAME_SETTINGS is set before any game script runs, and so that
  // 'use strict' stands ahead of every statement, where alone it counts.
  page.js = inlineFiles(settingsPrelude(settingsJson, edition) + joinSources(manifest.script, srcDir, "/*", "*/"), sources,
                           "the script");
  return page;
}

// Each file's key and size go in before its bytes, so moving bytes from one file to the next
// changes the hash. The order of the files counts too.
std::string pageVersion(const std::vector<ServedFile>& files, const std::string& workerSource) {
  std::string all;
  for (const auto& file : files) all += file.key + "\n" + std::to_string(file.bytes.size()) + "\n" + file.bytes;
  all += "worker\n" + std::to_string(workerSource.size()) + "\n" + workerSource;
  return sha256Hex(all).substr(0, 20);
}

namespace {

std::vector<ServedFile> inFolder(std::vector<ServedFile> files, const Manifest& manifest) {
  std::string folder = editionFolder(editionOf(manifest));
  for (auto& file : files) file.key = folder + file.key;
  return files;
}

}  // namespace

std::vector<ServedFile> servedFiles(const Manifest& manifest, const Page& page, const fs::path& srcDir) {
  std::vector<ServedFile> files = {
      {"/index.html", page.html},
      {"/main.css", page.css},
      {"/main.js", page.js},
      {"/music.mp3", readFile(srcDir / manifest.music)},
      {"/testsound.wav", readFile(srcDir / manifest.testsound)},
  };
  const Manifest::WebApp& app = manifest.webApp;
  // An edition that is no web app ends here with its five files, and has no worker or version.
  if (app.manifest.empty()) return inFolder(std::move(files), manifest);

  std::string appManifest = readFile(srcDir / app.manifest);
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(appManifest);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(app.manifest + " is not JSON: " + e.what());
  }
  std::vector<std::string> iconNames;
  for (const auto& icon : app.icons) iconNames.push_back(fs::path(icon).filename().string());
  // The check runs one way: an icon the manifest names must be listed in page.json, but a listed
  // one it does not name is served all the same.
  for (const auto& icon : parsed.value("icons", nlohmann::json::array())) {
    std::string name = icon.value("src", "");
    if (std::find(iconNames.begin(), iconNames.end(), name) == iconNames.end())
      throw std::runtime_error(app.manifest + " names the icon \"" + name + "\", which page.json does not list");
  }
  files.push_back({"/app.webmanifest", appManifest});
  for (std::size_t i = 0; i < app.icons.size(); ++i) {
    std::string bytes = readFile(srcDir / app.icons[i]);
    if (!isPng(bytes)) throw std::runtime_error("the picture " + app.icons[i] + " is not a PNG file");
    files.push_back({"/" + iconNames[i], bytes});
  }
  std::string worker = readFile(srcDir / app.worker);
  // The version is taken over the files gathered so far and the worker's bare source, because the
  // finished worker contains the version and cannot be hashed into it. A file added to the list
  // after this point would not change the version.
  files.push_back({"/service-worker.js",
                   "'use strict';\n\n// Written in by the build: the version of the page this worker keeps.\n"
                   "const PAGE_VERSION = '" + pageVersion(files, worker) + "';\n\n" + worker});
  return inFolder(std::move(files), manifest);
}

}  // namespace pagebuild
