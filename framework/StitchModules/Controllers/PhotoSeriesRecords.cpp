/*
 * Builds the data that describes a photo series: a pair text for each photo, a record for the
 * whole series and a fixed answer for single photos. Both pairText and buildStitchInfo link a
 * photo to its predecessor by position, but they treat homography values differently: the text
 * writes every value, even "nan", while the record drops a pair with a value that is not finite.
 * The functions keep no state besides one constant homography.
 */
#include "StitchModules/Controllers/PhotoSeriesRecords.h"

#include <charconv>
#include <cmath>

#include "Utils/JsonCoding.h"
#include "Utils/NumberText.h"

namespace vantelle {
namespace {

// One homography value as the pair text writes it: integral values as integers, others as the shortest
// text of their float ("0.1", "1e+20", "nan").
std::string homographyValueText(double value) {
  // Below 2^63 in magnitude every integral double converts exactly.
  if (std::trunc(value) == value && std::fabs(value) < 9223372036854775808.0) {
    // 2.0 becomes "2". 1e20 is integral too but fails the magnitude test, as does infinity, and
    // both take the float path below.
    return integerText(static_cast<std::int64_t>(value));
  }
  char digits[32];
  const auto written = std::to_chars(digits, digits + sizeof digits, static_cast<float>(value));
  // to_chars writes no terminating zero, so the end pointer it returns sets the string's length.
  return std::string(digits, written.ptr);
}

}  // namespace

const std::vector<double>& singlePhotoHomography() {
  static const std::vector<double> homography{1, 0, 0, 1, 0, 0, 1, 0, 0};
  return homography;
}

CVCallbackModel singlePhotoAnswer(const cv::Mat& image, CVHandlerType type) {
  CVCallbackModel answer;
  // Assigning a cv::Mat shares its pixels, so both fields refer to the same image data as the
  // caller's.
  answer.lastImage = image;
  answer.cvImage = image;
  answer.homography = singlePhotoHomography();
  answer.bestPOV = 0;
  answer.hasHint = false;
  answer.hintLineWidth = 320;
  answer.hintLineHeight = 640;
  answer.isValidHintLines = false;
  answer.frameIndex = 0;
  answer.hintOverlap = 100;
  answer.handleType = type;
  answer.requestedType = type;
  return answer;
}

std::string pairText(std::int64_t index, const std::optional<std::vector<double>>& homography) {
  std::string values;
  for (const double value : homography.value_or(std::vector<double>{})) {
    if (!values.empty()) values += ", ";
    values += homographyValueText(value);
  }
  // Inside a raw string the backslashes are literal characters, so they appear in the result.
  // Index 1 gives image1Index 0 and image2Index 1.
  return R"({\"image1Index\":)" + integerText(index - 1) + R"(, \"image2Index\":)" + integerText(index) +
         R"(,\"pixelCorrespondence\":[],\"homography\":[)" + values + R"(],\"retryHomo\":0})";
}

PhotoSeriesStitchInfo buildStitchInfo(const std::vector<ParameterImager>& photos) {
  PhotoSeriesStitchInfo built;
  built.info.resize = 1.0 / 12;
  built.info.retryHomo = 0;
  built.info.stitchingInfoVersion = 0;
  for (std::size_t i = 0; i < photos.size(); ++i) {
    // Stores the position in the list, not the frame index: with frame indexes 4, 7, 9 and a
    // bestPOV of 7 throughout, the result is 1. It runs before the skip below so that the first
    // photo can qualify.
    if (photos[i].bestPOV == photos[i].frameIndex) built.info.bestPov = static_cast<std::int64_t>(i);
    if (i == 0) continue;
    ModelPairs pair;
    pair.image1Index = static_cast<std::int64_t>(i) - 1;
    pair.image2Index = static_cast<std::int64_t>(i);
    bool finite = true;
    for (const double value : photos[i].homography.value_or(std::vector<double>{})) {
      pair.homography.push_back(static_cast<float>(value));
      // Tested after narrowing, because a finite double such as 1e300 lies beyond the range of
      // float.
      finite = finite && std::isfinite(pair.homography.back());
    }
    if (finite) {
      built.info.pair.push_back(std::move(pair));
    } else {
      // Later pairs keep their indexes: of four photos with a bad third one, pairs 0-1 and 2-3
      // remain and leftOut holds 2.
      built.leftOut.push_back(pair.image2Index);
    }
  }
  return built;
}

}  // namespace vantelle
