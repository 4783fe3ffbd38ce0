// Turning the sources into the served files.
#pragma once

#include <filesystem>
#include <string>

#include "page_sources.hpp"

namespace pagebuild {

struct Page {
  std::string html;
  std::string css;
  std::string js;
};

// Joins the partials into one document: language "zh", UTF-8, the style sheet linked in the
// head, the script as the body's last element, CRLF line ends throughout.
std::string assembleDocument(const std::string& bodyMarkup);

// Replaces every quoted or parenthesised reference to a .png file (a path relative to src/)
// with a base64 data address. Fails naming the picture if it is missing or not a PNG.
std::string inlinePictures(const std::string& text, const fs::path& srcDir, const std::string& sourceName);

std::string base64(const std::string& bytes);

// The script prelude that hands the game's settings to the page.
std::string settingsPrelude(const std::string& settingsJson);

Page assemblePage(const Manifest& manifest, const fs::path& srcDir, const std::string& settingsJson);

}  // namespace pagebuild
