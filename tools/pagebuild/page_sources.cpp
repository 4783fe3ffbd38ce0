#include "page_sources.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>

namespace pagebuild {

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

std::vector<std::string> stringList(const nlohmann::json& manifest, const char* field) {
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

  std::set<std::string> listed;
  for (const auto* list : {&m.markup, &m.style, &m.script}) {
    for (const auto& file : *list) {
      if (!listed.insert(file).second) throw std::runtime_error("page.json lists " + file + " twice");
      if (!fs::is_regular_file(srcDir / file))
        throw std::runtime_error("page.json lists " + file + ", which does not exist");
    }
  }
  for (const auto& sound : {m.music, m.testsound})
    if (!fs::is_regular_file(srcDir / sound)) throw std::runtime_error("sound " + sound + " does not exist");

  // A source that is not listed would silently drop out of the page.
  for (const auto& entry : fs::recursive_directory_iterator(srcDir)) {
    if (!entry.is_regular_file()) continue;
    auto ext = entry.path().extension();
    if (ext != ".html" && ext != ".css" && ext != ".js") continue;
    std::string relative = fs::relative(entry.path(), srcDir).generic_string();
    if (!listed.count(relative)) throw std::runtime_error(relative + " is not listed in src/page.json");
  }
  return m;
}

}  // namespace pagebuild
