#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "flow/src/stitch/configurator.h"
#include "flow/src/stitch/stitcher_config.h"
#include "support/HostileJson.h"

namespace {

using nlohmann::json;

json validConfig() {
  return {{"feature_width", 360},     {"feature_height", 640},   {"max_num_keyframes", 20},
          {"max_pano_width", 6000},   {"max_pano_height", 3000}, {"key_frame_sep", 500},
          {"thresh_score", 0.5},      {"feature_detector_type", "SIFT"},
          {"feature_matcher_type", "BF"}, {"refine_homography", 0}};
}

int loadFromText(const std::string& text, lindqor::StitcherConfig& config) {
  return lindqor::loadStitcherConfig(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                     config);
}

class TempFile {
 public:
  explicit TempFile(const std::string& text)
      : path_(std::filesystem::temp_directory_path() /
              ("flow_config_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json")) {
    std::ofstream(path_) << text;
  }
  ~TempFile() { std::filesystem::remove(path_); }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

TEST(Configurator, MemberTexts) {
  const std::string text = R"({"s": "SIFT ", "i": -42, "u": 18446744073709551615, "f": 720.9,
                               "t": true, "n": null, "o": {"a": 1}, "a": [1], "extra": "kept"})";
  ::testing::internal::CaptureStderr();
  const lindqor::Configurator config(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  const std::string errors = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(config.getValue("s"), "SIFT ");
  EXPECT_EQ(config["i"], "-42");
  EXPECT_EQ(config["u"], "18446744073709551615");
  EXPECT_EQ(config["f"], "720.900000");
  EXPECT_EQ(config["t"], "true");
  EXPECT_EQ(config["extra"], "kept");
  EXPECT_EQ(config["absent"], "");
  EXPECT_FALSE(config.contains("absent"));
  EXPECT_FALSE(config.contains("n"));
  EXPECT_EQ(config.getKeys(), (std::vector<std::string>{"extra", "f", "i", "s", "t", "u"}));
  EXPECT_EQ(errors,
            "Unsupported type for key: a\nUnsupported type for key: n\nUnsupported type for key: o\n");
}

TEST(Configurator, UnreadableFileAndSyntaxErrors) {
  ::testing::internal::CaptureStderr();
  const lindqor::Configurator missing(std::string("/nonexistent/flow.json"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unable to open config file: /nonexistent/flow.json\n");
  EXPECT_TRUE(missing.getKeys().empty());

  const std::string broken = R"({"feature_width": 360,)";
  ::testing::internal::CaptureStderr();
  const lindqor::Configurator from_buffer(reinterpret_cast<const unsigned char*>(broken.data()),
                                          broken.size());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("parse error"), std::string::npos);
  EXPECT_TRUE(from_buffer.getKeys().empty());

  const TempFile file(broken);
  EXPECT_THROW(lindqor::Configurator{file.path()}, json::parse_error);
}

TEST(Configurator, HostileTextIsRefusedWithoutThrowing) {
  for (const auto& document : test_support::hostileJsonDocuments()) {
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW({
      const lindqor::Configurator config(reinterpret_cast<const unsigned char*>(document.text.data()),
                                         document.text.size());
      EXPECT_TRUE(config.getKeys().empty()) << document.what;
    }) << document.what;
    ::testing::internal::GetCapturedStderr();
    lindqor::StitcherConfig config;
    const TempFile file(document.text);
    EXPECT_EQ(lindqor::loadStitcherConfig(file.path(), config), 1) << document.what;
  }
}

TEST(StitcherConfig, ReadsTheTenKeys) {
  json config = validConfig();
  config["feature_detector_type"] = "SIFT ";
  lindqor::StitcherConfig read;
  ASSERT_EQ(loadFromText(config.dump(), read), 0);
  EXPECT_EQ(read.feature_width, 360);
  EXPECT_EQ(read.feature_height, 640);
  EXPECT_EQ(read.max_num_keyframes, 20);
  EXPECT_EQ(read.max_pano_width, 6000);
  EXPECT_EQ(read.max_pano_height, 3000);
  EXPECT_EQ(read.key_frame_sep, 500);
  EXPECT_FLOAT_EQ(read.thresh_score, 0.5f);
  EXPECT_EQ(read.feature_detector_type, "SIFT ");  // rejected later, by the stitcher
  EXPECT_EQ(read.feature_matcher_type, "BF");
  EXPECT_FALSE(read.refine_homography);
}

TEST(StitcherConfig, ValueConversions) {
  const struct {
    const char* name;
    const char* key;
    json value;
    int result;
    std::function<bool(const lindqor::StitcherConfig&)> check;
  } cases[] = {
      {"float width truncates", "feature_width", 720.9, 0,
       [](const auto& c) { return c.feature_width == 720; }},
      {"leading digits", "max_num_keyframes", "12abc", 0,
       [](const auto& c) { return c.max_num_keyframes == 12; }},
      {"leading blanks and plus", "key_frame_sep", "  +300", 0,
       [](const auto& c) { return c.key_frame_sep == 300; }},
      {"integer score", "thresh_score", 1, 0, [](const auto& c) { return c.thresh_score == 1.0f; }},
      {"refine as number", "refine_homography", 1, 0, [](const auto& c) { return c.refine_homography; }},
      {"refine as text", "refine_homography", "1", 0, [](const auto& c) { return c.refine_homography; }},
      {"refine as bool", "refine_homography", true, 1, nullptr},
      {"beyond 32 bits", "max_pano_width", 4294967297LL, 1, nullptr},
      {"below 32 bits", "max_pano_height", -4294967297LL, 1, nullptr},
      {"huge unsigned", "max_pano_height", 18446744073709551615ULL, 1, nullptr},
      {"no digits", "max_num_keyframes", "abc", 1, nullptr},
      {"sign twice", "key_frame_sep", "+-5", 1, nullptr},
      {"score not a number", "thresh_score", "high", 1, nullptr},
      {"zero width", "feature_width", 0, 1, nullptr},
      {"negative height", "feature_height", -640, 1, nullptr},
      {"largest feature side", "feature_height", 4096, 0, [](const auto& c) { return c.feature_height == 4096; }},
      {"feature side beyond what a pass can take", "feature_width", 4097, 1, nullptr},
      {"zero panorama width", "max_pano_width", 0, 1, nullptr},
      {"negative panorama height", "max_pano_height", -1, 1, nullptr},
      {"null member", "feature_height", nullptr, 1, nullptr},
      {"object member", "key_frame_sep", json::object(), 1, nullptr},
      {"array member", "thresh_score", json::array({0.5}), 1, nullptr},
  };
  for (const auto& c : cases) {
    json config = validConfig();
    config[c.key] = c.value;
    lindqor::StitcherConfig read;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(loadFromText(config.dump(), read), c.result) << c.name;
    ::testing::internal::GetCapturedStderr();
    if (c.check) {
      EXPECT_TRUE(c.check(read)) << c.name;
    }
  }
}

TEST(StitcherConfig, MissingKeyFailsAndKeepsEarlierValues) {
  json config = validConfig();
  config.erase("thresh_score");
  lindqor::StitcherConfig read;
  EXPECT_EQ(loadFromText(config.dump(), read), 1);
  EXPECT_EQ(read.key_frame_sep, 500);            // read before the missing key
  EXPECT_TRUE(read.feature_detector_type.empty());  // after it
}

TEST(StitcherConfig, FileSources) {
  lindqor::StitcherConfig read;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(lindqor::loadStitcherConfig("/nonexistent/flow.json", read), 1);
  EXPECT_EQ(lindqor::loadStitcherConfig(TempFile("{\"feature_width\": ").path(), read), 1);
  EXPECT_EQ(loadFromText("[1, 2]", read), 1);
  EXPECT_EQ(lindqor::loadStitcherConfig(nullptr, 10, read), 1);
  ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(lindqor::loadStitcherConfig(TempFile(validConfig().dump()).path(), read), 0);
  EXPECT_EQ(read.feature_width, 360);
}

TEST(StitcherConfig, ShippedResourceSelectsSiftWithBruteForce) {
  lindqor::StitcherConfig read;
  ASSERT_EQ(lindqor::loadStitcherConfig(VANTELLE_SOURCE_DIR "/resources/flow_stitch_config.json", read), 0);
  EXPECT_EQ(read.feature_detector_type, "SIFT");
  EXPECT_EQ(read.feature_matcher_type, "BF");
  EXPECT_EQ(static_cast<double>(read.feature_width) / read.feature_height, 720.0 / 1280.0);
}

}  // namespace
