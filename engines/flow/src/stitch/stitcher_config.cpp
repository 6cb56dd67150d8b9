#include "flow/src/stitch/stitcher_config.h"

#include <charconv>
#include <exception>
#include <optional>
#include <string_view>

#include "flow/src/stitch/configurator.h"

namespace lindqor {
namespace {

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

}  // namespace

int readStitcherConfig(const Configurator& configurator, StitcherConfig& config) {
  if (!readInt(configurator, "feature_width", config.feature_width) || config.feature_width < 1) {
    return 1;
  }
  if (!readInt(configurator, "feature_height", config.feature_height) ||
      config.feature_height < 1) {
    return 1;
  }
  if (!readInt(configurator, "max_num_keyframes", config.max_num_keyframes) ||
      !readInt(configurator, "max_pano_width", config.max_pano_width) ||
      !readInt(configurator, "max_pano_height", config.max_pano_height) ||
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
