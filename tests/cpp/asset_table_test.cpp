/*
 * Checks the page files embedded in the program from three sides: how a request path picks an
 * asset and content type, whether the table holds the expected files with their exact bytes, and
 * which address and window settings the app context starts with. The byte check reads the
 * assembled pages from DUSKVANE_PAGE_DIR at run time, so that folder must still hold them when the
 * tests run. The tests share no mutable state and can run in any order.
 */
#include "core/asset_table.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/app_context.hpp"

namespace duskvane {
namespace {

// A file that cannot be opened yields an empty string rather than an error, so callers must check
// for that themselves. Binary mode keeps line endings and media bytes unchanged for the exact
// comparison.
std::string readBuiltPage(const std::string& name) {
  std::ifstream in(std::string(DUSKVANE_PAGE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Resolution {
  const char* request;
  const char* key;
};

TEST(AssetPathResolution, MapsRequestPathsOntoAssets) {
  const Resolution cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index", "/index.html"},
      {"/index.html/", "/index.html"},
      {"/main.css", "/main.css"},
      {"/main.css/", "/main.css"},
      {"/main.js", "/main.js"},
      {"/music.mp3", "/music.mp3"},
      {"/testsound.wav", "/testsound.wav"},
      {"main.js", "/main.js"},
      {"/pictures/office.png", "/index.html"},  // a path that names no asset shows the page
      {"/MAIN.CSS", "/index.html"},
      {"//", "/index.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveAssetKey(c.request), c.key) << "request \"" << c.request << "\"";
}

// The type follows the asset that is served, not the extension asked for: "/unknown.png" falls
// back to the index page and so must be text/html, not image/png.
TEST(AssetPathResolution, ServesFittingContentTypes) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "text/html; charset=utf-8"},
      {"/main.css", "text/css; charset=utf-8"},
      {"/main.js", "text/javascript; charset=utf-8"},
      {"/music.mp3", "audio/mpeg"},
      {"/testsound.wav", "audio/wav"},
      {"/app.webmanifest", "application/manifest+json"},
      {"/app-512.png", "image/png"},
      {"/service-worker.js", "text/javascript; charset=utf-8"},
      {"/unknown.png", "text/html; charset=utf-8"},
  };
  for (const auto& [request, type] : cases) EXPECT_EQ(assetFor(request).contentType, type) << request;
}

// The program's five files, and the web edition's manifest, icons and worker beside them,
// for every edition: Simplified Chinese at the root, the others in their languages' folders.
TEST(AssetTable, HoldsExactlyThePageFiles) {
  const char* webEdition[] = {"/app.webmanifest", "/app-192.png", "/app-512.png", "/app-maskable-512.png",
                              "/service-worker.js"};
  const char* folders[] = {"", "/zh-Hant", "/en"};
  // The lookups below only prove that the expected keys exist; this total is what catches an extra
  // one. With five required keys it is 3 * (5 + 5) = 30.
  ASSERT_EQ(embeddedAssets().size(), std::size(folders) * (std::size(kRequiredAssetKeys) + std::size(webEdition)));
  for (std::string folder : folders) {
    for (const char* key : kRequiredAssetKeys) EXPECT_NE(findAsset(folder + key), nullptr) << folder + key;
    for (const char* key : webEdition) EXPECT_NE(findAsset(folder + key), nullptr) << folder + key;
  }
}

// Every stored asset decompresses to exactly the file the page assembler wrote.
TEST(AssetTable, BrotliRoundTripMatchesAssembledFiles) {
  for (const auto& asset : embeddedAssets()) {
    // Keys begin with a slash and readBuiltPage adds its own, so "/en/index.html" is read as
    // "en/index.html".
    std::string assembled = readBuiltPage(std::string(asset.key).substr(1));
    // Separates a missing or empty built file from a real difference in bytes, and ends the test
    // there.
    ASSERT_FALSE(assembled.empty()) << asset.key;
    EXPECT_EQ(decompressAsset(asset), assembled) << asset.key;
    EXPECT_EQ(assetFor(asset.key).bytes, assembled) << asset.key;
  }
}

TEST(AssetTable, DamagedBytesAreReportedNotServed) {
  const unsigned char garbage[] = {0xff, 0x00, 0x13, 0x37};
  EmbeddedAsset broken{"/broken.html", garbage, sizeof garbage, 100};
  EXPECT_THROW(decompressAsset(broken), std::runtime_error);
}

TEST(AppContext, OpensTheWindowOnTheEmbeddedPageInItsLanguage) {
  const std::pair<Language, const char*> editions[] = {
      {Language::simplifiedChinese, "duskvaneos://app/index.html"},
      {Language::traditionalChinese, "duskvaneos://app/zh-Hant/index.html"},
      {Language::english, "duskvaneos://app/en/index.html"},
  };
  for (const auto& [language, address] : editions)
    EXPECT_EQ(buildAppContext(language).startAddress, address) << languageTag(language);
  // A page the editions do not hold is the root's.
  EXPECT_EQ(pageIn(Language::english, "missing.html"), "missing.html");
  AppContext context = buildAppContext(Language::simplifiedChinese);
  // Fatal, unlike the EXPECT checks, because the pointer is dereferenced next; the same holds for
  // the window below.
  ASSERT_NE(context.config, nullptr);
  EXPECT_EQ(context.config->identifier, "com.duskvaneos.app");
  const WindowRecord* main = findWindow(*context.config, "main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->title, "duskvaneos");
  EXPECT_EQ(main->width, 800);
  EXPECT_EQ(main->height, 600);
  EXPECT_FALSE(main->fullscreen);  // switched on by the start-up hook, not at creation
  EXPECT_FALSE(context.config->contentSecurityPolicy.has_value());
}

}  // namespace
}  // namespace duskvane
