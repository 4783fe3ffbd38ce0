#include "assemble.hpp"

#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>

namespace pagebuild {

namespace {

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

bool isPng(const std::string& bytes) { return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

std::string joinSources(const std::vector<std::string>& files, const fs::path& srcDir, const char* commentOpen,
                        const char* commentClose) {
  std::string joined;
  for (const auto& file : files) {
    std::string text = readFile(srcDir / file);
    if (!text.empty() && text.back() != '\n') text += '\n';
    joined += std::string(commentOpen) + " " + file + " " + commentClose + "\n" + text;
  }
  return joined;
}

}  // namespace

std::string base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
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

std::string assembleDocument(const std::string& bodyMarkup) {
  std::string doc =
      "<!DOCTYPE html>\n"
      "<html lang=\"zh\">\n"
      "<head>\n"
      "<meta charset=\"UTF-8\">\n"
      "<link rel=\"stylesheet\" href=\"main.css\">\n"
      "</head>\n"
      "<body>\n" +
      bodyMarkup +
      "<script src=\"main.js\"></script>\n"
      "</body>\n"
      "</html>\n";
  return toCrlf(doc);
}

std::string inlinePictures(const std::string& text, const fs::path& srcDir, const std::string& sourceName) {
  static const std::regex reference(R"((["'(])([A-Za-z0-9_\-./]+\.png)(["')]))");
  std::string out;
  auto last = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), reference), end; it != end; ++it) {
    const auto& match = *it;
    std::string name = match[2].str();
    fs::path file = srcDir / name;
    if (!fs::is_regular_file(file))
      throw std::runtime_error(sourceName + " refers to the picture " + name + ", which does not exist in src/");
    std::string bytes = readFile(file);
    if (!isPng(bytes)) throw std::runtime_error("the picture " + name + " is not a PNG file");
    out.append(last, match[2].first);
    out += "data:image/png;base64," + base64(bytes);
    last = match[2].second;
  }
  out.append(last, text.cend());
  return out;
}

std::string settingsPrelude(const std::string& settingsJson) {
  nlohmann::json settings = nlohmann::json::parse(settingsJson);
  if (!settings.contains("relay") || !settings["relay"].contains("baseUrl") || !settings.contains("answers"))
    throw std::runtime_error("settings: \"relay.baseUrl\" and \"answers\" are required");
  nlohmann::json page = {{"relayBaseUrl", settings["relay"]["baseUrl"]}, {"answers", settings["answers"]}};
  return "'use strict';\n\n// The game's settings, written in by the build from config/settings.json.\n"
         "const GAME_SETTINGS = Object.freeze(" +
         page.dump() + ");\n";
}

Page assemblePage(const Manifest& manifest, const fs::path& srcDir, const std::string& settingsJson) {
  Page page;
  std::string body;
  for (const auto& file : manifest.markup) {
    std::string text = readFile(srcDir / file);
    if (!text.empty() && text.back() != '\n') text += '\n';
    body += text;
  }
  page.html = inlinePictures(assembleDocument(body), srcDir, "the markup");
  page.css = inlinePictures(joinSources(manifest.style, srcDir, "/*", "*/"), srcDir, "the style sheet");
  page.js = inlinePictures(settingsPrelude(settingsJson) + joinSources(manifest.script, srcDir, "/*", "*/"), srcDir,
                           "the script");
  return page;
}

}  // namespace pagebuild
