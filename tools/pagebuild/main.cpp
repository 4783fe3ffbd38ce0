// Page assembler: builds the five served files from src/ and the host's asset table.
//
//   pagebuild SRC_DIR SETTINGS_JSON OUT_PAGE_DIR OUT_ASSET_CPP
#include <cstdio>
#include <exception>
#include <fstream>

#include "assemble.hpp"
#include "asset_source.hpp"
#include "page_sources.hpp"

namespace {

// Rewrites a file only when its content changes, so that an unchanged page does not make
// the host recompile.
void writeIfChanged(const pagebuild::fs::path& path, const std::string& bytes) {
  if (pagebuild::fs::exists(path) && pagebuild::readFile(path) == bytes) return;
  pagebuild::fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s SRC_DIR SETTINGS_JSON OUT_PAGE_DIR OUT_ASSET_CPP\n", argv[0]);
    return 2;
  }
  try {
    pagebuild::fs::path src = argv[1], outPage = argv[3], outCpp = argv[4];
    pagebuild::Manifest manifest = pagebuild::readManifest(src);
    pagebuild::Page page = pagebuild::assemblePage(manifest, src, pagebuild::readFile(argv[2]));
    std::vector<pagebuild::ServedFile> files = {
        {"/index.html", page.html},
        {"/main.css", page.css},
        {"/main.js", page.js},
        {"/music.mp3", pagebuild::readFile(src / manifest.music)},
        {"/testsound.wav", pagebuild::readFile(src / manifest.testsound)},
    };
    for (const auto& f : files) writeIfChanged(outPage / f.key.substr(1), f.bytes);
    writeIfChanged(outCpp, pagebuild::assetTableSource(files));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pagebuild: error: %s\n", e.what());
    return 1;
  }
  return 0;
}
