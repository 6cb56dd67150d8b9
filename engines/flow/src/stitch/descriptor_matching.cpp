#include "flow/src/stitch/descriptor_matching.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/features2d.hpp>

namespace lindqor {
namespace {

// The widest rows whose squared distances stay whole numbers below 2^24: then every partial sum
// a float adds up is exact, in whatever order OpenCV adds them, and so is its distance's square.
constexpr int kMaxExactWidth = (1 << 24) / (255 * 255);

// The descriptors as 16-bit whole numbers, row after row; empty unless every value is a whole
// number from 0 to 255.
std::vector<int16_t> asWholeNumbers(const cv::Mat& descriptors) {
  std::vector<int16_t> values;
  values.reserve(descriptors.total());
  for (int r = 0; r < descriptors.rows; ++r) {
    const float* row = descriptors.ptr<float>(r);
    for (int c = 0; c < descriptors.cols; ++c) {
      // Written so that a NaN fails too.
      if (!(row[c] >= 0.0f && row[c] <= 255.0f) || row[c] != std::floor(row[c])) return {};
      values.push_back(static_cast<int16_t>(row[c]));
    }
  }
  return values;
}

// Rows compared with a query row at once: the query's columns are loaded once for all of them.
constexpr int kRowsAtOnce = 4;

// Columns summed between two looks at whether the rows can still come among the nearest two.
constexpr int kStretch = 32;

// The four sums of `s0` to `s3`, each of its own lanes.
inline cv::v_int32x4 sumsOf(const cv::v_int32x4& s0, const cv::v_int32x4& s1, const cv::v_int32x4& s2,
                            const cv::v_int32x4& s3) {
  cv::v_int32x4 t0, t1, t2, t3;
  cv::v_transpose4x4(s0, s1, s2, s3, t0, t1, t2, t3);
  return t0 + t1 + t2 + t3;
}

// The squared distances of row `a` to the kRowsAtOnce rows that start at `b`, `width` columns each;
// once every one's sum over the columns so far reaches `bound`, those sums instead. Differences of
// values from 0 to 255 fit 16 bits; the squares are summed in 32.
void squaredDistances(const int16_t* a, const int16_t* b, int width, int32_t bound, int32_t* sums) {
#if CV_SIMD128
  if (width % cv::v_int16x8::nlanes == 0) {
    const cv::v_int32x4 bounds = cv::v_setall_s32(bound);
    cv::v_int32x4 s0 = cv::v_setzero_s32(), s1 = s0, s2 = s0, s3 = s0;
    for (int c = 0; c < width;) {
      const cv::v_int16x8 x = cv::v_load(a + c);
      const cv::v_int16x8 d0 = x - cv::v_load(b + c);
      const cv::v_int16x8 d1 = x - cv::v_load(b + width + c);
      const cv::v_int16x8 d2 = x - cv::v_load(b + 2 * width + c);
      const cv::v_int16x8 d3 = x - cv::v_load(b + 3 * width + c);
      s0 += cv::v_dotprod(d0, d0);
      s1 += cv::v_dotprod(d1, d1);
      s2 += cv::v_dotprod(d2, d2);
      s3 += cv::v_dotprod(d3, d3);
      c += cv::v_int16x8::nlanes;
      if (c % kStretch == 0 && 2 * c >= width && c < width) {
        const cv::v_int32x4 partial = sumsOf(s0, s1, s2, s3);
        if (cv::v_check_all(partial >= bounds)) {
          cv::v_store(sums, partial);
          return;
        }
      }
    }
    cv::v_store(sums, sumsOf(s0, s1, s2, s3));
    return;
  }
#endif
  (void)bound;
  for (int r = 0; r < kRowsAtOnce; ++r) {
    const int16_t* row = b + static_cast<size_t>(r) * width;
    int32_t sum = 0;
    for (int c = 0; c < width; ++c) {
      const int32_t d = int32_t{a[c]} - int32_t{row[c]};
      sum += d * d;
    }
    sums[r] = sum;
  }
}

}  // namespace

std::vector<std::vector<cv::DMatch>> nearestTwo(const cv::Mat& query, const cv::Mat& train) {
  std::vector<std::vector<cv::DMatch>> matches;
  const bool exact = !query.empty() && !train.empty() && query.type() == CV_32FC1 && train.type() == CV_32FC1 &&
                     query.cols == train.cols && query.cols <= kMaxExactWidth;
  std::vector<int16_t> queries, trains;
  if (exact) {
    queries = asWholeNumbers(query);
    trains = asWholeNumbers(train);
  }
  if (!exact || queries.size() != query.total() || trains.size() != train.total()) {
    cv::BFMatcher(cv::NORM_L2).knnMatch(query, train, matches, 2);
    return matches;
  }
  const int width = query.cols;
  // Train rows padded with copies of the last to a whole number of kRowsAtOnce, so that the last
  // group reads rows it owns; the copies are never taken.
  const int rows = train.rows;
  const int padded = (rows + kRowsAtOnce - 1) / kRowsAtOnce * kRowsAtOnce;
  trains.resize(static_cast<size_t>(padded) * width);
  const int16_t* last = trains.data() + static_cast<size_t>(rows - 1) * width;
  for (int r = rows; r < padded; ++r) std::copy_n(last, width, trains.data() + static_cast<size_t>(r) * width);
  matches.resize(static_cast<size_t>(query.rows));
  for (int q = 0; q < query.rows; ++q) {
    const int16_t* a = queries.data() + static_cast<size_t>(q) * width;
    // The nearest two so far, as OpenCV keeps them: a row displaces one only when strictly nearer.
    float distance[2] = {FLT_MAX, FLT_MAX};
    int index[2] = {-1, -1};
    // Their squared distances; the largest sum while there is none.
    int32_t best_sum = INT32_MAX;
    int32_t second_sum = INT32_MAX;
    for (int t0 = 0; t0 < padded; t0 += kRowsAtOnce) {
      int32_t sums[kRowsAtOnce];
      // Squares only add up: rows whose sums so far reach the second's lie no nearer than it.
      squaredDistances(a, trains.data() + static_cast<size_t>(t0) * width, width, second_sum, sums);
      for (int r = 0; r < kRowsAtOnce && t0 + r < rows; ++r) {
        // A sum as large as the second's gives a distance at least as large (the sums are whole
        // numbers below 2^24, so that floats hold them exactly).
        if (sums[r] >= second_sum) continue;
        const float d = std::sqrt(static_cast<float>(sums[r]));
        if (!(d < distance[1])) continue;
        if (distance[0] > d) {
          distance[1] = distance[0];
          index[1] = index[0];
          second_sum = best_sum;
          distance[0] = d;
          index[0] = t0 + r;
          best_sum = sums[r];
        } else {
          distance[1] = d;
          index[1] = t0 + r;
          second_sum = sums[r];
        }
      }
    }
    std::vector<cv::DMatch>& found = matches[static_cast<size_t>(q)];
    for (int k = 0; k < 2 && index[k] >= 0; ++k) found.emplace_back(q, index[k], 0, distance[k]);
  }
  return matches;
}

}  // namespace lindqor
