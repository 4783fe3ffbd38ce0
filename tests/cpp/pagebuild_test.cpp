#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "assemble.hpp"
#include "asset_source.hpp"
#include "page_sources.hpp"

namespace pagebuild {
namespace {

const char* kSettings = R"({"relay":{"baseUrl":"http://127.0.0.1:8080"},"answers":{"codeWord":"abc"}})";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest-of-picture";

// A small source tree in a temporary folder.
class SourceTree : public testing::Test {
 protected:
  fs::path root;
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("pagebuild-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root);
    write("page.json", R"({"markup":["a/a.html","b/b.html"],"style":["a/a.css"],"script":["a/a.js"],
                          "sounds":{"music":"s/m.mp3","testsound":"s/t.wav"}})");
    write("a/a.html", "<div id=\"a\"><img src=\"a/pictures/dot.png\"></div>\n");
    write("b/b.html", "<div id=\"b\"></div>");
    write("a/a.css", "#a { background: url(a/pictures/dot.png); }\n");
    write("a/a.js", "const pic = 'a/pictures/dot.png';\n");
    write("a/pictures/dot.png", kPng);
    write("s/m.mp3", "mp3");
    write("s/t.wav", "wav");
  }
  void TearDown() override { fs::remove_all(root); }
  void write(const std::string& name, const std::string& text) {
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name, std::ios::binary) << text;
  }
  std::string failureOf(const std::function<void()>& step) {
    try {
      step();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  Page build() { return assemblePage(readManifest(root), {root, {}}, kSettings); }
};

TEST_F(SourceTree, DocumentIsOneZhUtf8PageWithStyleInHeadAndScriptLast) {
  Page page = build();
  const std::string& html = page.html;
  EXPECT_EQ(html.find("<title"), std::string::npos);
  EXPECT_NE(html.find("<html lang=\"zh\">"), std::string::npos);
  EXPECT_NE(html.find("<meta charset=\"UTF-8\">"), std::string::npos);
  EXPECT_NE(html.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1, viewport-fit=cover"),
            std::string::npos);
  EXPECT_NE(html.find("<title>DuskvaneOS</title>"), std::string::npos);
  EXPECT_TRUE(std::regex_search(html, std::regex("<meta name=\"description\" content=\"DuskvaneOS：[^\"]+\">")));
  EXPECT_NE(html.find("<meta name=\"theme-color\" content=\"#000000\">"), std::string::npos);
  auto link = html.find("<link rel=\"stylesheet\" href=\"main.css\">");
  ASSERT_NE(link, std::string::npos);
  EXPECT_LT(link, html.find("</head>"));
  // Partials in declared order, the script as the body's last element.
  EXPECT_LT(html.find("id=\"a\""), html.find("id=\"b\""));
  EXPECT_TRUE(
      std::regex_search(html, std::regex("<div id=\"b\"></div>\r\n<script src=\"main.js\"></script>\r\n</body>")));
  // CRLF everywhere: no bare line feed.
  EXPECT_FALSE(std::regex_search(html, std::regex("[^\r]\n")));
}

TEST_F(SourceTree, IncludedMarkupSitsWhereItsLineStands) {
  write("page.json", R"({"markup":["a/a.html"],"style":["a/a.css"],"script":["a/a.js"],
                        "sounds":{"music":"s/m.mp3","testsound":"s/t.wav"}})");
  write("a/a.html", "<div id=\"outer\">\n  <!-- include b/b.html -->\n</div>\n");
  write("b/b.html", "<div id=\"inner\"><!-- include c.html --></div>\n");  // not a line of its own: stays
  Page page = build();
  EXPECT_NE(page.html.find("<div id=\"outer\">\r\n<div id=\"inner\"><!-- include c.html --></div>\r\n</div>"),
            std::string::npos)
      << page.html;
}

TEST_F(SourceTree, PicturesAreInlinedInMarkupStyleAndScript) {
  Page page = build();
  std::string data = "data:image/png;base64," + base64(kPng);
  EXPECT_NE(page.html.find("src=\"" + data + "\""), std::string::npos);
  EXPECT_NE(page.css.find("url(" + data + ")"), std::string::npos);
  EXPECT_NE(page.js.find("'" + data + "'"), std::string::npos);
  for (const auto* text : {&page.html, &page.css, &page.js}) EXPECT_EQ(text->find("dot.png"), std::string::npos);
}

TEST_F(SourceTree, BrokenSourcesFailWithAMessageNamingTheFile) {
  struct Case {
    const char* what;
    std::function<void()> breakIt;
    const char* message;
  };
  const Case cases[] = {
      {"missing picture", [&] { write("b/b.html", "<img src=\"b/pictures/gone.png\">"); }, "b/pictures/gone.png"},
      {"not a png", [&] { write("a/pictures/dot.png", "GIF89a"); }, "a/pictures/dot.png is not a PNG"},
      {"unlisted script", [&] { write("c/c.js", "1;"); }, "c/c.js is not listed"},
      {"listed twice",
       [&] {
         write("page.json", R"({"markup":["a/a.html","a/a.html"],"style":[],"script":[],
                                "sounds":{"music":"s/m.mp3","testsound":"s/t.wav"}})");
         fs::remove(root / "b/b.html");
         fs::remove(root / "a/a.css");
         fs::remove(root / "a/a.js");
       },
       "a/a.html twice"},
      {"missing sound", [&] { fs::remove(root / "s/t.wav"); }, "s/t.wav"},
      {"missing include", [&] { write("b/b.html", "<div>\n  <!-- include b/gone.html -->\n</div>\n"); }, "b/gone.html"},
      {"include cycle", [&] { write("b/b.html", "<!-- include b/b.html -->\n"); }, "includes itself: b/b.html"},
      {"included and listed",
       [&] { write("a/a.html", "<!-- include b/b.html -->\n"); },
       "b/b.html is both listed and included"},
  };
  for (const auto& c : cases) {
    SetUp();
    c.breakIt();
    std::string failure = failureOf([&] { build(); });
    EXPECT_NE(failure.find(c.message), std::string::npos) << c.what << ": got \"" << failure << "\"";
  }
}

TEST_F(SourceTree, FontsAreInlinedFromTheFontFolderOnceItIsGiven) {
  write("a/a.css", "@font-face { font-family: 'x'; src: url('face.woff2') format('woff2'); }\n");
  // While the characters are collected there are no fonts yet: the reference stays.
  EXPECT_NE(build().css.find("url('face.woff2')"), std::string::npos);

  fs::path fonts = root / "fonts";
  const std::string woff2 = "wOF2-font-bytes";
  write("fonts/face.woff2", woff2);
  Page page = assemblePage(readManifest(root), {root, fonts}, kSettings);
  EXPECT_NE(page.css.find("url('data:font/woff2;base64," + base64(woff2) + "')"), std::string::npos);

  fs::remove(fonts / "face.woff2");
  std::string failure = failureOf([&] { assemblePage(readManifest(root), {root, fonts}, kSettings); });
  EXPECT_NE(failure.find("font face.woff2"), std::string::npos) << failure;
}

TEST(PageCharacters, ListsEachCharacterOnceInOrderAcrossAllThreeFiles) {
  Page page{"<p>安装 A</p>\r\n", "/* b */", "'装置 é'"};
  std::u32string chars;
  for (char32_t c : pageCharacters(page)) chars += c;
  EXPECT_EQ(chars, U" '*/<>Abp\u00e9\u5b89\u7f6e\u88c5");
  Page broken{"\xe5\xae", "", ""};
  EXPECT_THROW(pageCharacters(broken), std::runtime_error);
}

TEST_F(SourceTree, ScriptStartsWithTheGameSettings) {
  Page page = build();
  EXPECT_EQ(page.js.rfind("'use strict';", 0), 0u);
  EXPECT_NE(page.js.find(R"("relayBaseUrl":"http://127.0.0.1:8080")"), std::string::npos);
  EXPECT_NE(page.js.find(R"("codeWord":"abc")"), std::string::npos);
  EXPECT_LT(page.js.find("GAME_SETTINGS"), page.js.find("const pic"));
  EXPECT_THROW(settingsPrelude(R"({"answers":{}})"), std::runtime_error);
}

TEST(Base64, EncodesAllPaddingCases) {
  const std::pair<std::string, std::string> cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
                                                       {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe\xfd", "//79"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(base64(in), out);
}

// The real page's sources build cleanly.
TEST(RealSources, AssembleWithoutErrors) {
  fs::path src = fs::path(DUSKVANE_SOURCE_DIR) / "src";
  Page page = assemblePage(readManifest(src), {src, {}}, readFile(fs::path(DUSKVANE_SOURCE_DIR) / "config/settings.json"));
  EXPECT_NE(page.html.find("id=\"setup\""), std::string::npos);
  EXPECT_NE(page.html.find("id=\"osmain\""), std::string::npos);
}

}  // namespace
}  // namespace pagebuild
