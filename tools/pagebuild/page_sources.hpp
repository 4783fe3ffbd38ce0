// The page's sources as the manifest declares them, and the checks that keep the list honest.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pagebuild {

namespace fs = std::filesystem;

struct Manifest {
  std::vector<std::string> markup;  // partials, in document order
  std::vector<std::string> style;   // in cascade order
  std::vector<std::string> script;  // in execution order
  std::string music;                // served as /music.mp3
  std::string testsound;            // served as /testsound.wav
};

// Reads src/page.json. Fails (std::runtime_error) if a listed file is missing or listed
// twice, or if a markup, style or script file under src/ is not listed.
Manifest readManifest(const fs::path& srcDir);

std::string readFile(const fs::path& path);

}  // namespace pagebuild
