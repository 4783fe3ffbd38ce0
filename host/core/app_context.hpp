// What the program runs with once it is built: configuration, assets and the page's address.
#pragma once

#include <span>
#include <string>

#include "app_config.hpp"
#include "asset_table.hpp"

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

// Builds the context; throws std::runtime_error if the generated tables are incomplete.
AppContext buildAppContext();

}  // namespace duskvane
