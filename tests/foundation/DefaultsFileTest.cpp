#include "platform/foundation/DefaultsFile.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

using nlohmann::json;

DefaultsBytes bytesOf(std::string_view text) { return DefaultsBytes(text.begin(), text.end()); }

TEST(DefaultsFile, WritesOneTaggedMemberPerKeyInKeyOrder) {
  const DefaultsValues values = {
      {"VantelleLanguage", std::int64_t{2}},
      {"SDK_LastRecordingPath", std::string("/tmp/capture")},
      {"SDK_CrashReport", bytesOf("{}")},
      {"ratio", 0.5},
      {"flow_app_version", DefaultsValue(std::in_place_type<json>, json{{"v", {1, 2}}})},
      {"isFirstUse", true},
  };
  EXPECT_EQ(encodeDefaults(values),
            "{\n"
            "  \"SDK_CrashReport\": {\n    \"bytes\": \"e30=\"\n  },\n"
            "  \"SDK_LastRecordingPath\": {\n    \"string\": \"/tmp/capture\"\n  },\n"
            "  \"VantelleLanguage\": {\n    \"integer\": 2\n  },\n"
            "  \"flow_app_version\": {\n    \"json\": {\n      \"v\": [\n        1,\n        2\n      ]\n    }\n  },\n"
            "  \"isFirstUse\": {\n    \"bool\": true\n  },\n"
            "  \"ratio\": {\n    \"double\": 0.5\n  }\n"
            "}\n");
}

TEST(DefaultsFile, BytesAreStandardBase64) {
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    SCOPED_TRACE(std::string(plain));
    const auto text = encodeDefaults({{"k", bytesOf(plain)}});
    EXPECT_EQ(json::parse(text)["k"]["bytes"], encoded);
    const auto decoded = decodeDefaults(text);
    ASSERT_TRUE(decoded.values);
    EXPECT_EQ(std::get<DefaultsBytes>(decoded.values->at("k")), bytesOf(plain));
  }
}

TEST(DefaultsFile, EveryKindReadsBackUnchanged) {
  DefaultsBytes everyByte(256);
  for (int i = 0; i < 256; ++i) everyByte[i] = static_cast<std::uint8_t>(255 - i);
  const DefaultsValues values = {
      {"empty text", std::string()},
      {"text", std::string("Préférences \"quoted\"\n\t\xE4\xB8\xAD\xE6\x96\x87")},
      {"int max", std::numeric_limits<std::int64_t>::max()},
      {"int min", std::numeric_limits<std::int64_t>::min()},
      {"tenth", 0.1},
      {"tiny", std::numeric_limits<double>::denorm_min()},
      {"huge", -std::numeric_limits<double>::max()},
      {"whole double", 2.0},
      {"false", false},
      {"every byte", everyByte},
      {"no bytes", DefaultsBytes{}},
      {"json null", DefaultsValue(std::in_place_type<json>, nullptr)},
      {"json text", DefaultsValue(std::in_place_type<json>, "text")},
      {"json nested", DefaultsValue(std::in_place_type<json>, json::parse(R"({"a":[1,2.5,{"b":null}],"c":"d"})"))},
      {"", std::string("an empty key")},
  };
  const auto decoded = decodeDefaults(encodeDefaults(values));
  ASSERT_TRUE(decoded.values) << decoded.problem;
  EXPECT_EQ(*decoded.values, values);
  // The kind survives too: a whole double stays a double, a JSON text stays JSON.
  EXPECT_EQ(decoded.values->at("whole double").index(), 2u);
  EXPECT_EQ(decoded.values->at("json text").index(), 5u);
}

TEST(DefaultsFile, RefusesWhatJsonTextCannotHold) {
  const std::string badUtf8 = "caf\xC3";
  const struct {
    const char* what;
    DefaultsValue value;
  } cases[] = {
      {"text with a cut UTF-8 sequence", badUtf8},
      {"not a number", std::nan("")},
      {"infinity", std::numeric_limits<double>::infinity()},
      {"JSON holding infinity", DefaultsValue(std::in_place_type<json>,
                                              json{{"a", {1.0, -std::numeric_limits<double>::infinity()}}})},
      {"JSON holding bad UTF-8", DefaultsValue(std::in_place_type<json>, json{{"a", badUtf8}})},
      {"JSON with a bad UTF-8 member name", DefaultsValue(std::in_place_type<json>, json{{badUtf8, 1}})},
      {"JSON binary", DefaultsValue(std::in_place_type<json>, json::binary({1, 2}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(isStorable(c.value));
  }
  EXPECT_TRUE(isStorable(std::string("caf\xC3\xA9")));
  EXPECT_FALSE(isStorableKey(badUtf8));
  EXPECT_TRUE(isStorableKey("VantelleLanguage"));
}

}  // namespace
}  // namespace platform
