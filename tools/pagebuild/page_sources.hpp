// The page's sources as the manifest declares them, and the checks that keep the list honest.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pagebuild {

namespace fs = std::filesystem;

struct Manifest {
  std::vector<std::string> markup;  // partials, in document order
  std::vector<std::string> included;  // markup pulled into a partial by an include line
  std::vector<std::string> style;   // in cascade order
  std::vector<std::string> script;  // in execution order
  std::string music;                // served as /music.mp3
  std::string testsound;            // served as /testsound.wav
  std::string icon;                 // the tab's picture in a web browser; optional
  // What the page is called in search results and shared links; optional.
  std::string description;
  // The edition's language (a BCP 47 tag) and every edition the game has, the first served
  // at the root and each other one in a folder named by its tag. A page with no list is
  // the only edition.
  std::string language = "zh-Hans";
  std::vector<std::string> languages;
  // The web edition as an installable app, optional: its manifest (served as
  // /app.webmanifest), its offline worker (served as /service-worker.js) and the pictures
  // the manifest names, each served under its own file name beside the page; the first is
  // the one a phone's home screen shows.
  struct WebApp {
    std::string manifest;
    std::string worker;
    std::vector<std::string> icons;
  } webApp;
};

// Reads src/page.json. Fails (std::runtime_error) if a listed file is missing or listed
// twice, or if a markup, style or script file under src/ is not listed (the web app's
// worker counts as listed).
Manifest readManifest(const fs::path& srcDir);

std::string readFile(const fs::path& path);

// A markup line "<!-- include PATH -->" (PATH relative to src/) stands for that file's
// content, so a screen's markup can live in its own file and still sit inside another
// screen's element. Returns the markup with every include expanded; `seen` collects the
// included files. Fails on a missing file or an include cycle.
std::string expandIncludes(const fs::path& srcDir, const std::string& file, std::vector<std::string>& seen);

}  // namespace pagebuild
