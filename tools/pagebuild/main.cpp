// Page assembler: builds the served files from src/ and the host's asset table.
//
//   pagebuild characters SRC_DIR SETTINGS_JSON OUT_CHARACTERS
//       lists every character the page uses (one U+XXXX a line), for the font subsetter
//   pagebuild page SRC_DIR SETTINGS_JSON FONTS_DIR OUT_PAGE_DIR OUT_ASSET_CPP [SRC_DIR FONTS_DIR]...
//       assembles the page with its pictures and fonts inlined, and the asset table; each
//       further pair is another edition (a translated copy of src/ and its fonts), served in
//       the folder its page.json's language names
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <utility>
#include <vector>

#include "asset_source.hpp"
#include "assemble.hpp"
#include "page_sources.hpp"

namespace {

using pagebuild::fs::path;

// Rewrites a file only when its content changes, so that an unchanged page does not make
// the host recompile.
void writeIfChanged(const path& file, const std::string& bytes) {
  if (pagebuild::fs::exists(file) && pagebuild::readFile(file) == bytes) return;
  if (file.has_parent_path()) pagebuild::fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void writeCharacters(const path& src, const path& settings, const path& out) {
  pagebuild::Page page = pagebuild::assemblePage(pagebuild::readManifest(src), {src, {}}, pagebuild::readFile(settings));
  std::string list;
  char line[16];
  for (char32_t c : pagebuild::pageCharacters(page)) {
    std::snprintf(line, sizeof line, "U+%04X\n", static_cast<unsigned>(c));
    list += line;
  }
  writeIfChanged(out, list);
}

void writePage(const std::vector<std::pair<path, path>>& editions, const path& settings, const path& outPage,
               const path& outCpp) {
  std::vector<pagebuild::ServedFile> all;
  for (const auto& [src, fonts] : editions) {
    pagebuild::Manifest manifest = pagebuild::readManifest(src);
    pagebuild::Page page = pagebuild::assemblePage(manifest, {src, fonts}, pagebuild::readFile(settings));
    for (auto& f : pagebuild::servedFiles(manifest, page, src)) {
      writeIfChanged(outPage / f.key.substr(1), f.bytes);
      all.push_back(std::move(f));
    }
  }
  writeIfChanged(outCpp, pagebuild::assetTableSource(all));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 5 && std::strcmp(argv[1], "characters") == 0) {
      writeCharacters(argv[2], argv[3], argv[4]);
    } else if (argc >= 7 && argc % 2 == 1 && std::strcmp(argv[1], "page") == 0) {
      std::vector<std::pair<path, path>> editions = {{argv[2], argv[4]}};
      for (int i = 7; i < argc; i += 2) editions.emplace_back(argv[i], argv[i + 1]);
      writePage(editions, argv[3], argv[5], argv[6]);
    } else {
      std::fprintf(stderr,
                   "usage: %s characters SRC_DIR SETTINGS_JSON OUT_CHARACTERS\n"
                   "       %s page SRC_DIR SETTINGS_JSON FONTS_DIR OUT_PAGE_DIR OUT_ASSET_CPP [SRC_DIR FONTS_DIR]...\n",
                   argv[0], argv[0]);
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pagebuild: error: %s\n", e.what());
    return 1;
  }
  return 0;
}
