#include "flow/src/stitch/stitcher_config.h"

#include <charconv>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>

#include "flow/src/stitch/configurator.h"

namespace lindqor {
namespace {

// The largest feature image side: beyond it a network or SIFT pass takes minutes and gigabytes.
constexpr int64_t kMaxFeatureSide = 4096;

// Leading white space and an optional '+' are skipped, as the C library's
// conversions do; parsing itself is locale-independent, since a host may run
// under a locale whose decimal separator is a comma.
std::string_view numberStart(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\n\v\f\r");
  text.remove_prefix(first == std::string_view::npos ? text.size() : first);
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
  return text;
}

// Decimal integer from the text's leading digits; must fit 32 bits.
std::optional<int> leadingInt(std::string_view text) {
  text = numberStart(text);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// Decimal number from the text's leading characters; must fit a float.
std::optional<float> leadingFloat(std::string_view text) {
  text = numberStart(text);
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

bool readInt(const Configurator& configurator, const char* key, int64_t& field) {
  const auto value = leadingInt(configurator.getValue(key));
  if (!value) return false;
  field = *value;
  return true;
}

// A size in pixels: at least 1 and at most `largest`. A panorama limit of 0 would refuse every
// run and a negative one would switch the limits off.
bool readSide(const Configurator& configurator, const char* key, int64_t largest, int64_t& field) {
  return readInt(configurator, key, field) && field >= 1 && field <= largest;
}

}  // namespace

int readStitcherConfig(const Configurator& configurator, StitcherConfig& config) {
  if (!readSide(configurator, "feature_width", kMaxFeatureSide, config.feature_width) ||
      !readSide(configurator, "feature_height", kMaxFeatureSide, config.feature_height) ||
      !readInt(configurator, "max_num_keyframes", config.max_num_keyframes) ||
      !readSide(configurator, "max_pano_width", INT32_MAX, config.max_pano_width) ||
      !readSide(configurator, "max_pano_height", INT32_MAX, config.max_pano_height) ||
      !readInt(configurator, "key_frame_sep", config.key_frame_sep)) {
    return 1;
  }
  const auto thresh_score = leadingFloat(configurator.getValue("thresh_score"));
  if (!thresh_score) return 1;
  config.thresh_score = *thresh_score;
  config.feature_detector_type = configurator.getValue("feature_detector_type");
  config.feature_matcher_type = configurator.getValue("feature_matcher_type");
  const auto refine = leadingInt(configurator.getValue("refine_homography"));
  if (!refine) return 1;
  config.refine_homography = *refine != 0;
  return 0;
}

int loadStitcherConfig(const std::string& path, StitcherConfig& config) {
  try {
    return readStitcherConfig(Configurator(path), config);
  } catch (const std::exception&) {
    return 1;
  }
}

int loadStitcherConfig(const unsigned char* bytes, size_t length, StitcherConfig& config) {
  try {
    return readStitcherConfig(Configurator(bytes, length), config);
  } catch (const std::exception&) {
    return 1;
  }
}

}  // namespace lindqor
