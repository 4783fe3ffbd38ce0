// Turning the sources into the served files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "asset_source.hpp"
#include "page_sources.hpp"

namespace pagebuild {

struct Page {
  std::string html;
  std::string css;
  std::string js;
};

// One edition of the page: its language, its description, and every edition there is (the
// first served at the root, each other one in a folder named by its language).
struct Edition {
  std::string language = "zh-Hans";
  std::string description;
  std::vector<std::string> languages;
};

Edition editionOf(const Manifest& manifest);

// Where an edition's files are served: "" for the root edition, else "/" and its language.
std::string editionFolder(const Edition& edition);

// Joins the partials into one document: the edition's language ("zh" for Simplified
// Chinese), UTF-8, the style sheet linked in the head, the script as the body's last
// element, CRLF line ends throughout. With an `icon` picture, the head names it as the
// page's icon, so a web browser's tab shows it rather than asking for a favicon.ico. With
// several editions, the head links each of them as the page in its language.
std::string assembleDocument(const std::string& bodyMarkup, const std::string& icon = "", const Edition& edition = {});

// Where inlined files come from: pictures from the sources, fonts from the build's font
// folder. Without a font folder, font references are left as they are (used while the
// characters the fonts must hold are still being collected).
struct InlineSources {
  fs::path srcDir;
  fs::path fontsDir;
};

// Replaces every quoted or parenthesised reference to a .png picture (a path relative to
// src/) or a .woff2 font (a path relative to the font folder) with a base64 data address.
// Fails naming the file if it is missing or not of its kind.
std::string inlineFiles(const std::string& text, const InlineSources& sources, const std::string& sourceName);

// Every character the page's text uses, as code points, in ascending order.
std::vector<char32_t> pageCharacters(const Page& page);

std::string base64(const std::string& bytes);

// The digest the page checks a typed answer against (src/runtime/answers.js): SHA-256 of
// "duskvaneos:", the answer's name, ":" and its text.
std::string answerDigest(const std::string& name, const std::string& text);

// The length of a UTF-8 text in UTF-16 units, as the page's strings count it.
std::size_t utf16Length(const std::string& utf8);

// The script prelude that hands the game's settings to the page: the relay's address, and
// a digest of each answer in place of its text. Fails on settings without either, or with
// an answer that is not a string.
// The edition's language and the list of editions go with them.
std::string settingsPrelude(const std::string& settingsJson, const Edition& edition = {});

// With a web app in the manifest, the document's head also links its manifest and the
// picture a phone's home screen shows. They name served files beside the page, not
// sources, so they are never inlined.
Page assemblePage(const Manifest& manifest, const InlineSources& sources, const std::string& settingsJson);

// The offline worker's cache version: a digest of every other served file's name and
// bytes, and of the worker's own source, so that any change to the page makes a new one.
std::string pageVersion(const std::vector<ServedFile>& files, const std::string& workerSource);

// Every file the relay serves and the program carries, by key: the page's three files, the
// two sounds and, with a web app, its manifest, icons and worker (with its cache version
// written in), all in the edition's folder. Fails if the manifest is not JSON, names an icon page.json does not list, or
// an icon is not a PNG.
std::vector<ServedFile> servedFiles(const Manifest& manifest, const Page& page, const fs::path& srcDir);

}  // namespace pagebuild
