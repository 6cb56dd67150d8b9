#include "flow/src/stitch/homography_validation.h"

#include <limits>

#include "geometry_test_support.h"

namespace lindqor::test {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct ValidityCase {
  const char* name;
  cv::Mat H;
  float minAreaRatio;
  bool valid;
};

TEST(IsValidHomography, JudgesAgainstTheCornerPolygon) {
  // 640 x 640 keeps every scaled corner and area an exact float.
  const ValidityCase cases[] = {
      ValidityCase{"identity", identity(), 0.2f, true},
      ValidityCase{"integer_shift", shift(-320, 16), 0.2f, true},
      ValidityCase{"empty", cv::Mat(), 0.2f, false},
      ValidityCase{"two_by_three", cv::Mat::eye(2, 3, CV_32F), 0.2f, false},
      ValidityCase{"double_elements", cv::Mat::eye(3, 3, CV_64F), 0.2f, false},
      ValidityCase{"nan_element", homography(1, 0, kNaN, 0, 1, 0), 0.2f, false},
      ValidityCase{"singular", homography(1, 1, 0, 1, 1, 0), 0.2f, false},
      ValidityCase{"horizontal_scale_0.29", homography(0.29f, 0, 0, 0, 1, 0), 0.2f, false},
      ValidityCase{"vertical_scale_0.29", homography(1, 0, 0, 0, 0.29f, 0), 0.2f, false},
      ValidityCase{"tiny_h22", homography(1, 0, 0, 0, 1, 1, 0, 1, 1e-11f), 0.2f, false},
      // Swapping left and right keeps |diagonal| = 1: only the winding test sees it.
      ValidityCase{"mirror_left_right", homography(-1, 0, 640, 0, 1, 0), 0.2f, false},
      ValidityCase{"mirror_top_bottom", homography(1, 0, 0, 0, -1, 640), 0.2f, false},
      // w = x / 128 - 5 vanishes at the right corners.
      ValidityCase{"corner_at_infinity", homography(1, 0, 0, 0, 1, 0, 0.0078125f, 0, -5), 0.2f,
                   false},
      // A half turn keeps the winding: not a mirror.
      ValidityCase{"half_turn", homography(-1, 0, 640, 0, -1, 640), 0.2f, true},
      // 320 x 256 of 640 x 640 is the float nearest 0.2, the threshold itself.
      ValidityCase{"area_exactly_0.2", scaling(0.5f, 0.4f), 0.2f, true},
      ValidityCase{"area_0.19921875", scaling(0.5f, 0.3984375f), 0.2f, false},
      ValidityCase{"area_quarter_at_quarter", scaling(0.5f, 0.5f), 0.25f, true},
      ValidityCase{"area_just_below_quarter", scaling(0.5f, 0.498046875f), 0.25f, false},
      ValidityCase{"enlarged_four_times_at_quarter", scaling(2, 2), 0.25f, true},
      ValidityCase{"enlarged_eight_times_at_quarter", scaling(4, 2), 0.25f, false},
  };
  for (const ValidityCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isValidHomography(c.H, cornersOf(640, 640), c.minAreaRatio), c.valid);
  }
}

TEST(IsValidHomography, RejectsACornerListOfOtherThanFourPoints) {
  EXPECT_FALSE(isValidHomography(identity(), {}, 0.2f));
  EXPECT_FALSE(isValidHomography(identity(), {{0, 0}, {640, 0}, {640, 640}}, 0.2f));
}

}  // namespace
}  // namespace lindqor::test
