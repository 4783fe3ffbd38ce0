// What the program runs with once it is built: configuration, assets and the page's address.
#pragma once

#include <span>
#include <string>

#include "app_config.hpp"
#include "asset_table.hpp"
#include "language.hpp"

namespace duskvane {

struct AppContext {
  const AppConfig* config = nullptr;
  std::span<const EmbeddedAsset> assets;
  // The address the window "main" opens, e.g. duskvaneos://app/index.html.
  std::string startAddress;
};

// The five assets the program's page needs, by key (the table also carries the web
// edition's own files, which the program never asks for).
inline constexpr const char* kRequiredAssetKeys[] = {"/index.html", "/main.css", "/main.js", "/music.mp3",
                                                     "/testsound.wav"};

// `page` of the edition in `language`: for a language other than the game's own, the one in
// its folder of the table ("en/index.html"), where the table holds it.
std::string pageIn(Language language, const std::string& page);

// Builds the context, the window opening the edition in `language` (the page itself sends
// a player who chose another language there); throws std::runtime_error if the generated
// tables are incomplete.
AppContext buildAppContext(Language language = processLanguage());

}  // namespace duskvane
