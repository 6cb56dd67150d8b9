#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Sandbox.h"
#include "Utils/LocalizationHelper.h"
#include "Utils/PlaceholderText.h"
#include "Utils/PreferredLanguages.h"
#include "platform/foundation/UserDefaults.h"

namespace vantelle {
namespace {

using ::testing::ElementsAre;
using Language = CameraSDKLanguage;

// A helper over string tables in a temporary folder: the framework has English and simplified
// Chinese, the host has Thai.
class LocalizationTest : public ::testing::Test {
 protected:
  LocalizationTest() {
    test::writeText(folder / "module/en.lproj/Localizable.strings", "\"greeting\" = \"Hello\";\n");
    test::writeText(folder / "module/zh-Hans.lproj/Localizable.strings", "\"greeting\" = \"你好\";\n");
    test::writeText(folder / "host/th.lproj/Localizable.strings", "\"greeting\" = \"สวัสดี\";\n");
  }

  // A helper reading what `defaults` holds now.
  std::unique_ptr<LocalizationHelper> makeHelper() {
    auto helper = std::make_unique<LocalizationHelper>(defaults, Bundle({folder / "module"}),
                                                       [this] { return preferred; });
    helper->setHostTablesFolder(folder / "host");
    return helper;
  }

  std::optional<std::int64_t> stored() const { return defaults.getInteger(LocalizationHelper::kLanguageKey); }

  test::TempFolder folder;
  platform::UserDefaults defaults{folder / "defaults.json", [](const platform::DefaultsError&) {}};
  std::vector<std::string> preferred{"de-DE", "fr-FR"};
};

TEST_F(LocalizationTest, HostCodesSelectTheirLanguage) {
  const std::pair<const char*, Language> cases[] = {
      {"en", Language::English},
      {"EN", Language::English},
      {"pt-PT", Language::Portugal},
      {"fr-FR", Language::French},
      {"my", Language::Myanmar},
      {"es-MX", Language::Spain},
      {"it", Language::Italy},
      {"th-TH", Language::Thai},
      {"zh-Hant-TW", Language::ChinsesHant},
      {"zh-TW", Language::ChinsesHant},
      {"zh-HK", Language::ChinsesHant},
      {"zh-MO", Language::ChinsesHant},
      {"zh-Hans-HK", Language::Chinese},
      {"zh-CN", Language::Chinese},
      {"zh_TW", Language::Chinese},
      {"zh-Hant", Language::ChinsesHant},
      {"zh-Hans", Language::Chinese},
      {"pt_BR", Language::Portugal},
  };
  auto helper = makeHelper();
  for (const auto& [languageCode, language] : cases) {
    helper->setLanguage(Language::Chinese);
    EXPECT_TRUE(helper->setLanguage(languageCode)) << languageCode;
    EXPECT_EQ(helper->language(), language) << languageCode;
    EXPECT_EQ(stored(), static_cast<int>(language)) << languageCode;
  }
}

TEST_F(LocalizationTest, UnknownCodesTakeTheSystemLanguage) {
  auto helper = makeHelper();
  for (const char* languageCode : {"de", "", "-en", "english"}) {
    helper->setLanguage(Language::Chinese);
    EXPECT_FALSE(helper->setLanguage(languageCode)) << languageCode;
    EXPECT_EQ(helper->language(), Language::French) << languageCode;
    EXPECT_EQ(stored(), static_cast<int>(Language::French)) << languageCode;
  }
  preferred = {"de", "ja-JP"};
  EXPECT_FALSE(helper->setLanguage(""));
  EXPECT_EQ(helper->language(), Language::English);
}

TEST_F(LocalizationTest, StartsWithTheStoredChoiceWhenItIsALanguage) {
  const std::pair<platform::DefaultsValue, Language> cases[] = {{std::int64_t{4}, Language::Spain},
                                                                {std::int64_t{0}, Language::Chinese},
                                                                {std::int64_t{9}, Language::French},
                                                                {std::int64_t{-1}, Language::French},
                                                                {std::string("4"), Language::French}};
  for (const auto& [value, language] : cases) {
    defaults.remove(LocalizationHelper::kLanguageKey);
    if (const auto* number = std::get_if<std::int64_t>(&value))
      defaults.setInteger(LocalizationHelper::kLanguageKey, *number);
    if (const auto* text = std::get_if<std::string>(&value))
      defaults.setString(LocalizationHelper::kLanguageKey, *text);
    EXPECT_EQ(makeHelper()->language(), language);
  }
  defaults.remove(LocalizationHelper::kLanguageKey);
  makeHelper();
  EXPECT_EQ(stored(), std::nullopt) << "creation must not write";
}

TEST_F(LocalizationTest, LooksTextsUpWithFallbacks) {
  auto helper = makeHelper();
  helper->setLanguage(Language::English);
  EXPECT_EQ(helper->localizedString("greeting"), "Hello");
  EXPECT_EQ(helper->localizedString("no_such_key"), "no_such_key");
  helper->setLanguage(Language::Chinese);
  EXPECT_EQ(helper->localizedString("greeting"), "你好");
  EXPECT_EQ(helper->currentLanguageCode(), "zh-Hans");
  helper->setLanguage(Language::Thai);  // the framework has no Thai tables: the host's are used
  EXPECT_FALSE(helper->bundle(Language::Thai));
  EXPECT_EQ(helper->localizedString("greeting"), "สวัสดี");
  helper->setLanguage(Language::Italy);  // neither has Italian
  EXPECT_EQ(helper->localizedString("greeting"), "greeting");
}

TEST_F(LocalizationTest, LookupsRaceLanguageChangesSafely) {
  auto helper = makeHelper();
  helper->setLanguage(Language::English);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      const auto text = helper->localizedString("greeting");
      EXPECT_TRUE(text == "Hello" || text == "你好") << text;
    }
  });
  for (int i = 0; i < 500; ++i) helper->setLanguage(i % 2 ? Language::English : Language::Chinese);
  done = true;
  reader.join();
}

TEST(PreferredLanguagesTest, ReadsTheLocaleVariablesInOrder) {
  EXPECT_THAT(preferredLanguages({"zh_TW:en", "", "", ""}), ElementsAre("zh-TW", "en"));
  EXPECT_THAT(preferredLanguages({"", "C", "POSIX", "pt_BR.UTF-8@euro"}), ElementsAre("pt-BR"));
  EXPECT_THAT(preferredLanguages({"::it", "fr_CA.UTF-8", "de_DE", "en_US.UTF-8"}),
              ElementsAre("it", "fr-CA", "de-DE", "en-US"));
  EXPECT_THAT(preferredLanguages({"", "", "", "C.UTF-8"}), ElementsAre());
}

TEST_F(LocalizationTest, EnvironmentLocalesChooseTheSystemLanguage) {
  const std::pair<const char*, Language> cases[] = {{"zh_TW.UTF-8", Language::ChinsesHant},
                                                    {"zh_HK", Language::ChinsesHant},
                                                    {"zh_CN.GB2312", Language::Chinese},
                                                    {"my_MM", Language::Myanmar},
                                                    {"C.UTF-8", Language::English}};
  for (const auto& [lang, language] : cases) {
    preferred = preferredLanguages({"", "", "", lang});
    EXPECT_EQ(makeHelper()->language(), language) << lang;
  }
}

// The placeholders of `text` in order ("%@", "%d", "%%"), as fillPlaceholders fills them.
std::vector<std::string> placeholders(std::string_view text) {
  std::vector<std::string> found;
  for (std::size_t at = text.find('%'); at != std::string_view::npos && at + 1 < text.size();
       at = text.find('%', at + 2)) {
    found.emplace_back(text.substr(at, 2));
  }
  return found;
}

TEST(ShippedStringTablesTest, EveryLanguageHasEveryKeyWithTheSamePlaceholders) {
  const std::filesystem::path resources = std::filesystem::path(VANTELLE_SOURCE_DIR) / "resources";
  const auto english = parseStrings(test::readText(resources / "en.lproj/Localizable.strings"));
  ASSERT_EQ(english.error, "");
  ASSERT_FALSE(english.entries.empty());
  EXPECT_TRUE(
      english.entries.contains("Do you want to undo and retake the image?\nTip: Fill the entire shelf "
                               "height in your camera frame"));
  for (const Language language : kAllCameraSDKLanguages) {
    const std::string folder = std::string(code(language)) + ".lproj";
    const auto table = parseStrings(test::readText(resources / folder / "Localizable.strings"));
    EXPECT_EQ(table.error, "") << folder;
    for (const auto& [key, text] : english.entries) {
      const auto translated = table.entries.find(key);
      if (translated == table.entries.end()) {
        ADD_FAILURE() << folder << " lacks \"" << key << "\"";
        continue;
      }
      EXPECT_EQ(placeholders(translated->second), placeholders(text)) << folder << ": " << key;
      if (language != Language::English) {
        EXPECT_NE(translated->second, "") << folder << ": " << key;
      }
    }
    for (const auto& [key, text] : table.entries) {
      EXPECT_TRUE(english.entries.contains(key)) << folder << " has \"" << key << "\", which English lacks";
    }
  }
}

TEST(PlaceholderTextTest, FillsIntegersAndTextsInOrderWithoutTheLocale) {
  const std::string_view processing = "Processing images %d/%d";
  EXPECT_EQ(fillPlaceholders(processing, {3, 7}), "Processing images 3/7");
  EXPECT_EQ(fillPlaceholders(processing, {std::int64_t{1234567}, -2}), "Processing images 1234567/-2");
  EXPECT_EQ(fillPlaceholders("Error code %@", {"-1001"}), "Error code -1001");
  EXPECT_EQ(fillPlaceholders("%@ image(s) taken", {50}), "50 image(s) taken");
  EXPECT_EQ(fillPlaceholders("100%% done, %d left", {0}), "100% done, 0 left");
  EXPECT_EQ(fillPlaceholders("正在处理图片 %d/%d", {1, 2}), "正在处理图片 1/2");
  // A placeholder without a value stays, surplus values are ignored, other forms are copied.
  EXPECT_EQ(fillPlaceholders(processing, {3}), "Processing images 3/%d");
  EXPECT_EQ(fillPlaceholders("no placeholders", {1, "x"}), "no placeholders");
  EXPECT_EQ(fillPlaceholders("%s and %", {1}), "%s and %");
}

TEST(StringTableTest, ReadsEntriesCommentsAndEscapes) {
  const auto parsed = parseStrings(
      "\xEF\xBB\xBF/* header\n comment */\n"
      "\"plain\" = \"text\"; // trailing\n"
      "\"escapes\"=\"a\\\"b\\\\c\\nd\\te\\'f\";\n"
      "\"unicode\" = \"caf\\u00e9 \\U263A \\ud83d\\ude00\";\n"
      "\"multi\nline\" = \"é\n\";\n"
      "\"plain\" = \"again\";\n");
  EXPECT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.entries, (StringEntries{{"plain", "again"},
                                           {"escapes", "a\"b\\c\nd\te'f"},
                                           {"unicode", "café ☺ 😀"},
                                           {"multi\nline", "é\n"}}));
}

TEST(StringTableTest, ErrorNamesTheLineAndKeepsWhatCameBefore) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"a\" = \"1\";\n\"b\" \"2\";", "line 2: expected '=' after the key"},
      {"\"a\" = \"1\";\n\n\"b\" = \"2\"", "line 3: expected ';' after the text"},
      {"\"a\" = \"1\";\nb = \"2\";", "line 2: expected a quoted key"},
      {"\"a\" = \"1\";\n\"b\" = \"2", "line 2: unterminated text"},
      {"\"a\" = \"1\";\n\"b\" = \"\\q\";", "line 2: unknown escape \\q"},
      {"\"a\" = \"1\";\n\"b\" = \"\\ud83d\";", "line 2: lone surrogate in \\u escape"},
      {"\"a\" = \"1\";\n\"b\" = \"\\u12\";", "line 2: \\u needs four hexadecimal digits"},
      {"\"a\" = \"1\";\n/* open", "line 2: unterminated comment"},
  };
  for (const auto& [text, error] : cases) {
    const auto parsed = parseStrings(text);
    EXPECT_EQ(parsed.error, error) << text;
    EXPECT_EQ(parsed.entries, (StringEntries{{"a", "1"}})) << text;
  }
}

}  // namespace
}  // namespace vantelle
