// Which language the native programs speak for an environment, and the table of their texts.
#include "core/language.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "core/native_texts.hpp"

namespace duskvane {
namespace {

constexpr Language hans = Language::simplifiedChinese;
constexpr Language hant = Language::traditionalChinese;
constexpr Language en = Language::english;

TEST(Language, IsChosenFromTheEnvironmentAsGettextReadsIt) {
  struct Case {
    std::map<std::string, std::string> env;
    Language language;
  };
  const Case cases[] = {
      // One locale name, in the forms systems and users write it.
      {{}, en},
      {{{"LANG", "zh_CN.UTF-8"}}, hans},
      {{{"LANG", "zh_SG"}}, hans},
      {{{"LANG", "zh"}}, hans},
      {{{"LANG", "zh_CN.GB18030@pinyin"}}, hans},
      {{{"LANG", "zh_TW.UTF-8"}}, hant},
      {{{"LANG", "zh_HK.big5hkscs"}}, hant},
      {{{"LANG", "zh_MO"}}, hant},
      {{{"LANG", "zh_TW.UTF-8@radical"}}, hant},
      {{{"LANG", "ZH-tw"}}, hant},
      {{{"LANG", "zh-Hant"}}, hant},
      {{{"LANG", "zh_hant_SG"}}, hant},
      {{{"LANG", "zh-Hans-HK"}}, hans},  // a script said outright wins over the place
      {{{"LANG", "en_US.UTF-8"}}, en},
      {{{"LANG", "fr_FR.UTF-8"}}, en},
      {{{"LANG", "zha_CN"}}, en},  // Zhuang, not Chinese
      {{{"LANG", "C"}}, en},
      {{{"LANG", "C.UTF-8"}}, en},
      {{{"LANG", "POSIX"}}, en},
      {{{"LANG", ""}}, en},
      // LC_ALL, then LC_MESSAGES, then LANG: the first one set decides, even for a language
      // the game does not speak.
      {{{"LC_ALL", "en_GB.UTF-8"}, {"LC_MESSAGES", "zh_TW"}, {"LANG", "zh_CN"}}, en},
      {{{"LC_ALL", "fr_FR"}, {"LANG", "zh_CN"}}, en},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "zh_HK"}, {"LANG", "zh_CN"}}, hant},
      {{{"LC_MESSAGES", ""}, {"LANG", "zh_TW"}}, hant},
      // LANGUAGE before them all: its first entry that the game speaks.
      {{{"LANGUAGE", "zh_TW:en"}, {"LANG", "zh_CN.UTF-8"}}, hant},
      {{{"LANGUAGE", "fr:de:zh_HK:zh_CN"}, {"LANG", "en_US.UTF-8"}}, hant},
      {{{"LANGUAGE", "en"}, {"LC_ALL", "zh_CN.UTF-8"}}, en},
      {{{"LANGUAGE", ":zh"}, {"LANG", "en_US"}}, hans},
      {{{"LANGUAGE", "zh_TW"}}, hant},
      {{{"LANGUAGE", "fr:de"}, {"LANG", "zh_CN.UTF-8"}}, hans},  // none of ours: the locale decides
      {{{"LANGUAGE", ""}, {"LANG", "zh_TW"}}, hant},
      // ... but not when the locale is explicitly C: "LANG=C program" asks for plain words.
      {{{"LANGUAGE", "zh_TW"}, {"LANG", "C"}}, en},
      {{{"LANGUAGE", "zh_CN"}, {"LC_ALL", "C.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, en},
      {{{"LANGUAGE", "zh_CN"}, {"LC_ALL", "POSIX"}}, en},
  };
  for (const Case& c : cases) {
    std::string described;
    for (const auto& [name, value] : c.env) described += name + "=" + value + " ";
    Language chosen = languageOf([&](const char* name) -> const char* {
      auto found = c.env.find(name);
      return found == c.env.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(languageTag(chosen), languageTag(c.language)) << described;
  }
}

TEST(NativeTexts, EveryTextOfTheTableIsFoundInEachLanguage) {
  ASSERT_GT(kNativeTextCount, 0u);
  for (std::size_t i = 0; i < kNativeTextCount; ++i) {
    const NativeText& text = kNativeTexts[i];
    SCOPED_TRACE(text.simplified);
    // The lookup halves the table: it must be in strcmp's order.
    if (i > 0) {
      EXPECT_LT(std::strcmp(kNativeTexts[i - 1].simplified, text.simplified), 0);
    }
    EXPECT_EQ(translated(hans, text.simplified), text.simplified);
    EXPECT_STREQ(translated(hant, text.simplified), text.traditional);
    EXPECT_STREQ(translated(en, text.simplified), text.english);
  }
  EXPECT_STREQ(translated(en, "收件箱"), "Inbox");
  EXPECT_STREQ(translated(hant, "收件箱"), "收件匣");
  // A text the table does not hold comes back as it is.
  EXPECT_STREQ(translated(en, "不在表里"), "不在表里");
}

TEST(NativeTexts, FormatKeepsEveryValueWhole) {
  EXPECT_EQ(format(translated(en, "无法读取这封邮件（%s）：%s。"), "/tmp/100%.eml", std::string(300, 'x').c_str()),
            "Cannot read this mail (/tmp/100%.eml): " + std::string(300, 'x') + ".");
  EXPECT_EQ(format("%s", ""), "");
}

}  // namespace
}  // namespace duskvane
