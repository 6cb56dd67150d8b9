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

// The squared length of each of the `rows` rows of `width` columns at `values`.
std::vector<int32_t> squaredLengths(const std::vector<int16_t>& values, int rows, int width) {
  std::vector<int32_t> lengths(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    const int16_t* row = values.data() + static_cast<size_t>(r) * width;
    int32_t sum = 0;
    for (int c = 0; c < width; ++c) sum += int32_t{row[c]} * row[c];
    lengths[static_cast<size_t>(r)] = sum;
  }
  return lengths;
}

// Rows compared with a query row at once: the query's columns are loaded once for all of them.
constexpr int kRowsAtOnce = 4;

// The dot products of row `a` with the kRowsAtOnce rows that start at `b`, `width` columns each.
// Values from 0 to 255 fit 16 bits; the products are summed in 32.
void dotProducts(const int16_t* a, const int16_t* b, int width, int32_t* dots) {
#if CV_SIMD128
  if (width % cv::v_int16x8::nlanes == 0) {
    cv::v_int32x4 s0 = cv::v_setzero_s32(), s1 = s0, s2 = s0, s3 = s0;
    for (int c = 0; c < width; c += cv::v_int16x8::nlanes) {
      const cv::v_int16x8 x = cv::v_load(a + c);
      s0 += cv::v_dotprod(cv::v_load(b + c), x);
      s1 += cv::v_dotprod(cv::v_load(b + width + c), x);
      s2 += cv::v_dotprod(cv::v_load(b + 2 * width + c), x);
      s3 += cv::v_dotprod(cv::v_load(b + 3 * width + c), x);
    }
    cv::v_int32x4 t0, t1, t2, t3;
    cv::v_transpose4x4(s0, s1, s2, s3, t0, t1, t2, t3);
    cv::v_store(dots, t0 + t1 + t2 + t3);
    return;
  }
#endif
  for (int r = 0; r < kRowsAtOnce; ++r) {
    const int16_t* row = b + static_cast<size_t>(r) * width;
    int32_t sum = 0;
    for (int c = 0; c < width; ++c) sum += int32_t{a[c]} * row[c];
    dots[r] = sum;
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
  // |a - b|^2 = |a|^2 + |b|^2 - 2 a.b, in 32-bit whole numbers: exactly the sum of squares, with
  // a third of the work per column.
  const std::vector<int32_t> query_lengths = squaredLengths(queries, query.rows, width);
  const std::vector<int32_t> train_lengths = squaredLengths(trains, padded, width);
  matches.resize(static_cast<size_t>(query.rows));
  for (int q = 0; q < query.rows; ++q) {
    const int16_t* a = queries.data() + static_cast<size_t>(q) * width;
    const int32_t a_length = query_lengths[static_cast<size_t>(q)];
    // The nearest two so far, as OpenCV keeps them: a row displaces one only when strictly nearer.
    float distance[2] = {FLT_MAX, FLT_MAX};
    int index[2] = {-1, -1};
    // Their squared distances; the largest sum while there is none.
    int32_t best_sum = INT32_MAX;
    int32_t second_sum = INT32_MAX;
    for (int t0 = 0; t0 < padded; t0 += kRowsAtOnce) {
      int32_t dots[kRowsAtOnce];
      dotProducts(a, trains.data() + static_cast<size_t>(t0) * width, width, dots);
      for (int r = 0; r < kRowsAtOnce && t0 + r < rows; ++r) {
        const int32_t sum = a_length + train_lengths[static_cast<size_t>(t0 + r)] - 2 * dots[r];
        // A sum as large as the second's gives a distance at least as large (the sums are whole
        // numbers below 2^24, so that floats hold them exactly).
        if (sum >= second_sum) continue;
        const float d = std::sqrt(static_cast<float>(sum));
        if (!(d < distance[1])) continue;
        if (distance[0] > d) {
          distance[1] = distance[0];
          index[1] = index[0];
          second_sum = best_sum;
          distance[0] = d;
          index[0] = t0 + r;
          best_sum = sum;
        } else {
          distance[1] = d;
          index[1] = t0 + r;
          second_sum = sum;
        }
      }
    }
    std::vector<cv::DMatch>& found = matches[static_cast<size_t>(q)];
    for (int k = 0; k < 2 && index[k] >= 0; ++k) found.emplace_back(q, index[k], 0, distance[k]);
  }
  return matches;
}

}  // namespace lindqor
