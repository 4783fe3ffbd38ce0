/*
 * Parses page.json into a Manifest and throws when the list and the source folder disagree.
 * readManifest fills the fields first, then expands each markup partial to learn what it includes,
 * and last walks the folder for page sources that nothing named. The set `listed` ties these steps
 * together, so listed and included paths must be in it before the walk. expandIncludes calls
 * itself for nested includes.
 */
#include "page_sources.hpp"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace pagebuild {

std::string readFile(const fs::path& path) {
  // Binary mode keeps CRLF line ends and picture bytes as stored on Windows too; writeIfChanged
  // compares this result with the bytes it would write.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string expandIncludes(const fs::path& srcDir, const std::string& file, std::vector<std::string>& seen) {
  // The include must stand alone on its line. The optional \r is there because getline strips only
  // the \n of a CRLF file.
  static const std::regex includeLine(R"(^[ \t]*<!-- include ([A-Za-z0-9_\-./]+) -->[ \t]*\r?$)");
  // The chain of files being expanded on this thread, outermost first. If a includes b and b
  // includes a, the chain is [a, b] when a comes up again, and that call throws. Including b twice
  // in a row passes here, since b is popped in between; readManifest refuses it.
  static thread_local std::vector<std::string> open;
  if (std::find(open.begin(), open.end(), file) != open.end())
    throw std::runtime_error("markup includes itself: " + file);
  if (!fs::is_regular_file(srcDir / file)) throw std::runtime_error("included markup " + file + " does not exist");
  open.push_back(file);
  std::string text = readFile(srcDir / file), out;
  std::istringstream lines(text);
  std::string line;
  try {
    while (std::getline(lines, line)) {
      std::smatch match;
      if (std::regex_match(line, match, includeLine)) {
        seen.push_back(match[1].str());
        out += expandIncludes(srcDir, match[1].str(), seen);
      } else {
        // A last line without a line end gains one: "a\r\nb" becomes "a\r\nb\n".
        out += line + "\n";
      }
    }
  } catch (...) {
    // The chain outlives the call, so without this a later expansion of the same file would be
    // reported as including itself.
    open.pop_back();
    throw;
  }
  open.pop_back();
  return out;
}

namespace {

std::vector<std::string> stringList(const nlohmann::json& manifest, const char* field) {
  // The contains test must come first: [] on a const json object needs the key to exist.
  if (!manifest.contains(field) || !manifest[field].is_array())
    throw std::runtime_error(std::string("page.json: \"") + field + "\" must be a list of files");
  std::vector<std::string> files;
  for (const auto& entry : manifest[field]) files.push_back(entry.get<std::string>());
  return files;
}

}  // namespace

Manifest readManifest(const fs::path& srcDir) {
  nlohmann::json json = nlohmann::json::parse(readFile(srcDir / "page.json"));
  Manifest m;
  m.markup = stringList(json, "markup");
  m.style = stringList(json, "style");
  m.script = stringList(json, "script");
  m.music = json.at("sounds").at("music").get<std::string>();
  m.testsound = json.at("sounds").at("testsound").get<std::string>();
  if (json.contains("icon")) m.icon = json.at("icon").get<std::string>();
  if (json.contains("description")) m.description = json.at("description").get<std::string>();
  if (json.contains("language")) m.language = json.at("language").get<std::string>();
  if (json.contains("languages")) {
    for (const auto& tag : json.at("languages")) m.languages.push_back(tag.get<std::string>());
    if (std::find(m.languages.begin(), m.languages.end(), m.language) == m.languages.end())
      throw std::runtime_error("page.json: the language " + m.language + " is not one of \"languages\"");
  }
  std::vector<std::string> webAppFiles;
  if (json.contains("webApp")) {
    const nlohmann::json& app = json.at("webApp");
    m.webApp.manifest = app.at("manifest").get<std::string>();
    m.webApp.worker = app.at("worker").get<std::string>();
    m.webApp.icons = stringList(app, "icons");
    if (m.webApp.icons.empty()) throw std::runtime_error("page.json: the web app needs at least one icon");
    webAppFiles = m.webApp.icons;
    webAppFiles.push_back(m.webApp.manifest);
    webAppFiles.push_back(m.webApp.worker);
  }

  std::set<std::string> listed;
  for (const auto* list : {&m.markup, &m.style, &m.script, &webAppFiles}) {
    for (const auto& file : *list) {
      if (!listed.insert(file).second) throw std::runtime_error("page.json lists " + file + " twice");
      if (!fs::is_regular_file(srcDir / file))
        throw std::runtime_error("page.json lists " + file + ", which does not exist");
    }
  }
  // Only the included names are wanted here; the expanded text is dropped.
  for (const auto& file : m.markup) expandIncludes(srcDir, file, m.included);
  for (const auto& file : m.included)
    if (!listed.insert(file).second) throw std::runtime_error(file + " is both listed and included, or included twice");
  for (const auto& sound : {m.music, m.testsound})
    if (!fs::is_regular_file(srcDir / sound)) throw std::runtime_error("sound " + sound + " does not exist");

  // A source that is not listed would silently drop out of the page.
  for (const auto& entry : fs::recursive_directory_iterator(srcDir)) {
    if (!entry.is_regular_file()) continue;
    auto ext = entry.path().extension();
    if (ext != ".html" && ext != ".css" && ext != ".js") continue;
    // Forward slashes on every platform, to match paths written like css/a.css in page.json.
    std::string relative = fs::relative(entry.path(), srcDir).generic_string();
    if (!listed.count(relative)) throw std::runtime_error(relative + " is not listed in src/page.json");
  }
  return m;
}

}  // namespace pagebuild
