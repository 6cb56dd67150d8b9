#include "photo/cpp/StrongCorners.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace IMS {
namespace {

// cv::cornerMinEigenVal's gradient scale for a 3x3 aperture and block on 8-bit pixels:
// 1 / (2^(aperture - 1) * block * 255).
constexpr double kGradientScale = 1.0 / (4.0 * 3.0 * 255.0);

// The sums below in double take most of the search's time: where the processor has 256-bit vectors
// (AVX), four at a time instead of two, and the eigenvalues eight at a time instead of four. The
// operations are the same, one rounding each (AVX alone brings no fused multiply-add), so the sums
// and the eigenvalues are the same bit for bit. Whether it has them.
bool wideVectors() {
  static const bool wide = __builtin_cpu_supports("avx");
  return wide;
}

// The sums of one plane of rowSums from index `i` up to `end`, four at a time while four remain
// (AVX); returns the index it stopped at.
__attribute__((target("avx"))) int rowSumsWide(const float* products, double* sums, int i, int end) {
  for (; i + 4 <= end; i += 4) {
    const __m256d left = _mm256_cvtps_pd(_mm_loadu_ps(products + i - 1));
    const __m256d centre = _mm256_cvtps_pd(_mm_loadu_ps(products + i));
    const __m256d right = _mm256_cvtps_pd(_mm_loadu_ps(products + i + 1));
    _mm256_storeu_pd(sums + i, _mm256_add_pd(_mm256_add_pd(left, centre), right));
  }
  return i;
}

// columnStep's work four at a time while four remain (AVX); returns the index it stopped at.
__attribute__((target("avx"))) size_t columnStepWide(double* column, const double* below, const double* above,
                                                      float* block, size_t len) {
  size_t i = 0;
  for (; i + 4 <= len; i += 4) {
    const __m256d sum = _mm256_add_pd(_mm256_loadu_pd(column + i), _mm256_loadu_pd(below + i));
    _mm_storeu_ps(block + i, _mm256_cvtpd_ps(sum));
    _mm256_storeu_pd(column + i, _mm256_sub_pd(sum, _mm256_loadu_pd(above + i)));
  }
  return i;
}

// minEigenRow's work eight pixels at a time while eight remain (AVX); returns the pixel it stopped at.
__attribute__((target("avx"))) int minEigenRowWide(const float* a_sums, const float* b_sums, const float* c_sums,
                                                   float* out, int w) {
  const __m256 half = _mm256_set1_ps(0.5f);
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    const __m256 a = _mm256_mul_ps(_mm256_loadu_ps(a_sums + x), half), b = _mm256_loadu_ps(b_sums + x);
    const __m256 c = _mm256_mul_ps(_mm256_loadu_ps(c_sums + x), half);
    const __m256 t = _mm256_sub_ps(a, c);
    _mm256_storeu_ps(out + x, _mm256_sub_ps(_mm256_add_ps(a, c),
                                            _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(t, t), _mm256_mul_ps(b, b)))));
  }
  return x;
}

// The products of row `r` (gx gx, gx gy and gy gy, in three planes of a row's width) summed over
// three columns, into `sums` (the same three planes), in double and in the order cv::boxFilter's row
// sums add them (left, centre, right; the columns beyond the edges reflected without repeating the
// edge). `products` is room for the row's own products.
void rowSums(const cv::Mat& dx, const cv::Mat& dy, int r, float* products, double* sums) {
  const int w = dx.cols;
  const float* gx = dx.ptr<float>(r);
  const float* gy = dy.ptr<float>(r);
  float* xx = products;
  float* xy = products + w;
  float* yy = products + 2 * w;
  int x = 0;
#if CV_SIMD128
  for (; x + 4 <= w; x += 4) {
    const cv::v_float32x4 vx = cv::v_load(gx + x), vy = cv::v_load(gy + x);
    cv::v_store(xx + x, vx * vx);
    cv::v_store(xy + x, vx * vy);
    cv::v_store(yy + x, vy * vy);
  }
#endif
  for (; x < w; ++x) {
    xx[x] = gx[x] * gx[x];
    xy[x] = gx[x] * gy[x];
    yy[x] = gy[x] * gy[x];
  }
  const auto reflect = [w](int at) { return cv::borderInterpolate(at, w, cv::BORDER_REFLECT_101); };
  const int first_inner = std::min(1, w), last_inner = std::max(first_inner, w - 1);
  for (int k = 0; k < 3; ++k) {
    const float* p = products + static_cast<size_t>(k) * static_cast<size_t>(w);
    double* out = sums + static_cast<size_t>(k) * static_cast<size_t>(w);
    const auto sumAt = [&](int at, int left, int right) {
      out[at] = static_cast<double>(p[left]) + static_cast<double>(p[at]) + static_cast<double>(p[right]);
    };
    for (int at = 0; at < first_inner; ++at) sumAt(at, reflect(at - 1), reflect(at + 1));
    int i = first_inner;
    if (wideVectors()) i = rowSumsWide(p, out, i, last_inner);
#if CV_SIMD128_64F
    for (; i + 4 <= last_inner; i += 4) {
      const cv::v_float32x4 l = cv::v_load(p + i - 1), c = cv::v_load(p + i), rt = cv::v_load(p + i + 1);
      cv::v_store(out + i, cv::v_cvt_f64(l) + cv::v_cvt_f64(c) + cv::v_cvt_f64(rt));
      cv::v_store(out + i + 2, cv::v_cvt_f64_high(l) + cv::v_cvt_f64_high(c) + cv::v_cvt_f64_high(rt));
    }
#endif
    for (; i < last_inner; ++i) sumAt(i, i - 1, i + 1);
    for (int at = last_inner; at < w; ++at) sumAt(at, reflect(at - 1), reflect(at + 1));
  }
}

// The block sums of one row: the running column sums plus the row below, into `block` as floats;
// the running sums then drop the row above (cv::boxFilter's column step, in the same order).
void columnStep(double* column, const double* below, const double* above, float* block, size_t len) {
  size_t i = wideVectors() ? columnStepWide(column, below, above, block, len) : 0;
#if CV_SIMD128_64F
  for (; i + 4 <= len; i += 4) {
    const cv::v_float64x2 s0 = cv::v_load(column + i) + cv::v_load(below + i);
    const cv::v_float64x2 s1 = cv::v_load(column + i + 2) + cv::v_load(below + i + 2);
    cv::v_store(block + i, cv::v_cvt_f32(s0, s1));
    cv::v_store(column + i, s0 - cv::v_load(above + i));
    cv::v_store(column + i + 2, s1 - cv::v_load(above + i + 2));
  }
#endif
  for (; i < len; ++i) {
    const double sum = column[i] + below[i];
    block[i] = static_cast<float>(sum);
    column[i] = sum - above[i];
  }
}

// The smaller eigenvalue of each pixel's block sums (a, b, c: three planes of the row's width `w`)
// into `out`, as cv::cornerMinEigenVal's last step computes it: the same float operations in the
// same order as its SIMD path (a square root is exact either way). Neither this nor the sums may be
// contracted into fused multiply-adds, which round once where OpenCV rounds twice: the build
// targets no FMA unit, and the tests compare with OpenCV corner for corner.
void minEigenRow(const float* block, float* out, int w) {
  const float* a_sums = block;
  const float* b_sums = block + w;
  const float* c_sums = block + 2 * static_cast<size_t>(w);
  int x = wideVectors() ? minEigenRowWide(a_sums, b_sums, c_sums, out, w) : 0;
#if CV_SIMD128
  const cv::v_float32x4 half = cv::v_setall_f32(0.5f);
  for (; x + 4 <= w; x += 4) {
    const cv::v_float32x4 a = cv::v_load(a_sums + x) * half, b = cv::v_load(b_sums + x);
    const cv::v_float32x4 c = cv::v_load(c_sums + x) * half;
    const cv::v_float32x4 t = a - c;
    cv::v_store(out + x, (a + c) - cv::v_sqrt(t * t + b * b));
  }
#endif
  for (; x < w; ++x) {
    const float a = a_sums[x] * 0.5f, b = b_sums[x], c = c_sums[x] * 0.5f;
    out[x] = (a + c) - std::sqrt((a - c) * (a - c) + b * b);
  }
}

// The smaller eigenvalue of the gradients' 2x2 covariance summed over each pixel's 3x3 block, as
// cv::cornerMinEigenVal(gray, eig, 3, 3) computes it, bit for bit: its own Sobel gradients, the
// block sums as cv::boxFilter makes them (row sums in double, then a running sum down each column
// in double, which carries its rounding from the top row on), and the eigenvalue in float. Only
// three rows of sums are held at a time.
cv::Mat minEigenValues(const cv::Mat& gray) {
  cv::Mat dx, dy;
  cv::Sobel(gray, dx, CV_32F, 1, 0, 3, kGradientScale, 0, cv::BORDER_REFLECT_101);
  cv::Sobel(gray, dy, CV_32F, 0, 1, 3, kGradientScale, 0, cv::BORDER_REFLECT_101);
  const int w = gray.cols, h = gray.rows;
  const size_t row_len = 3 * static_cast<size_t>(w);
  // Row sums of rows r - 1, r and r + 1 in a ring indexed by row modulo 3 (border rows reflected).
  std::vector<double> ring(3 * row_len), column(row_len);
  std::vector<float> products(row_len), block(row_len);
  const auto ringRow = [&](int slot) { return ring.data() + static_cast<size_t>(slot) * row_len; };
  const auto reflected = [h](int r) { return cv::borderInterpolate(r, h, cv::BORDER_REFLECT_101); };
  // Slot 0 holds row -1, slot 1 row 0; before output row y, slot (y + 2) % 3 receives row y + 1.
  rowSums(dx, dy, reflected(-1), products.data(), ringRow(0));
  rowSums(dx, dy, 0, products.data(), ringRow(1));
  for (size_t i = 0; i < row_len; ++i) {
    column[i] = 0;
    column[i] += ringRow(0)[i];
    column[i] += ringRow(1)[i];
  }
  cv::Mat eig(h, w, CV_32F);
  for (int y = 0; y < h; ++y) {
    const double* above = ringRow(y % 3);
    double* below = ringRow((y + 2) % 3);
    rowSums(dx, dy, reflected(y + 1), products.data(), below);
    columnStep(column.data(), below, above, block.data(), row_len);
    minEigenRow(block.data(), eig.ptr<float>(y), w);
  }
  return eig;
}

// A corner candidate: its measure and its place in raster order.
struct Candidate {
  float value;
  int index;
};

// Local maxima of the measure above `threshold` (cv::threshold's TOZERO: at most the threshold
// counts as zero) over each pixel's 3x3 neighbourhood, one pixel in from the edges, where `mask`
// allows; as cv::goodFeaturesToTrack compares with its dilated image, a plateau keeps every pixel.
std::vector<Candidate> localMaxima(const cv::Mat& eig, float threshold, const cv::Mat& mask) {
  const auto kept = [threshold](float v) { return v > threshold ? v : 0.0f; };
  std::vector<Candidate> found;
  for (int y = 1; y < eig.rows - 1; ++y) {
    const float* up = eig.ptr<float>(y - 1);
    const float* row = eig.ptr<float>(y);
    const float* down = eig.ptr<float>(y + 1);
    const uchar* allowed = mask.empty() ? nullptr : mask.ptr<uchar>(y);
    const auto consider = [&](int at) {
      const float v = kept(row[at]);
      if (v == 0 || (allowed != nullptr && allowed[at] == 0)) return;
      const float around = std::max({kept(up[at - 1]), kept(up[at]), kept(up[at + 1]), kept(row[at - 1]),
                                     kept(row[at + 1]), kept(down[at - 1]), kept(down[at]), kept(down[at + 1])});
      if (v >= around) found.push_back({v, y * eig.cols + at});
    };
    int x = 1;
#if CV_SIMD128
    // With a threshold of zero or more, a pixel above it is a maximum of the thresholded image
    // exactly when no raw neighbour exceeds it (one at most the threshold lies below it anyway):
    // four pixels at a time, and the test itself says which of them are maxima.
    if (threshold >= 0) {
      const cv::v_float32x4 limit = cv::v_setall_f32(threshold);
      for (; x + 4 <= eig.cols - 1; x += 4) {
        const cv::v_float32x4 v = cv::v_load(row + x);
        const cv::v_float32x4 around =
            cv::v_max(cv::v_max(cv::v_max(cv::v_load(up + x - 1), cv::v_load(up + x)),
                                cv::v_max(cv::v_load(up + x + 1), cv::v_load(row + x - 1))),
                      cv::v_max(cv::v_max(cv::v_load(row + x + 1), cv::v_load(down + x - 1)),
                                cv::v_max(cv::v_load(down + x), cv::v_load(down + x + 1))));
        const int maxima = cv::v_signmask((v > limit) & (v >= around));
        for (int k = 0; maxima != 0 && k < 4; ++k) {
          if ((maxima >> k & 1) != 0 && (allowed == nullptr || allowed[x + k] != 0))
            found.push_back({row[x + k], y * eig.cols + x + k});
        }
      }
    }
#endif
    for (; x < eig.cols - 1; ++x) consider(x);
  }
  return found;
}

// Kept from the strongest down: each at least `min_distance` from those kept before it, among
// those in its own and the adjacent cells of a grid of round(min_distance) pixels (the grid
// cv::goodFeaturesToTrack looks in, so that a corner two cells away is not compared).
std::vector<cv::Point2f> spreadOut(const std::vector<Candidate>& ranked, int width, int height, const CornerRule& rule) {
  std::vector<cv::Point2f> corners;
  const auto full = [&] { return rule.max_corners > 0 && static_cast<int>(corners.size()) == rule.max_corners; };
  if (rule.min_distance < 1) {
    for (const Candidate& c : ranked) {
      corners.emplace_back(static_cast<float>(c.index % width), static_cast<float>(c.index / width));
      if (full()) break;
    }
    return corners;
  }
  const int cell = cvRound(rule.min_distance);
  const int grid_w = (width + cell - 1) / cell, grid_h = (height + cell - 1) / cell;
  const double min_sq = rule.min_distance * rule.min_distance;
  std::vector<std::vector<cv::Point2f>> grid(static_cast<size_t>(grid_w) * static_cast<size_t>(grid_h));
  for (const Candidate& c : ranked) {
    const int x = c.index % width, y = c.index / width;
    const int cx = x / cell, cy = y / cell;
    bool apart = true;
    for (int gy = std::max(0, cy - 1); apart && gy <= std::min(grid_h - 1, cy + 1); ++gy) {
      for (int gx = std::max(0, cx - 1); apart && gx <= std::min(grid_w - 1, cx + 1); ++gx) {
        for (const cv::Point2f& p : grid[static_cast<size_t>(gy) * static_cast<size_t>(grid_w) + static_cast<size_t>(gx)]) {
          const float dx = static_cast<float>(x) - p.x, dy = static_cast<float>(y) - p.y;
          if (dx * dx + dy * dy < min_sq) {
            apart = false;
            break;
          }
        }
      }
    }
    if (!apart) continue;
    const cv::Point2f p(static_cast<float>(x), static_cast<float>(y));
    grid[static_cast<size_t>(cy) * static_cast<size_t>(grid_w) + static_cast<size_t>(cx)].push_back(p);
    corners.push_back(p);
    if (full()) break;
  }
  return corners;
}

}  // namespace

std::vector<cv::Point2f> strongCorners(const cv::Mat& gray, const CornerRule& rule, const cv::Mat& mask) {
  CV_Assert(gray.empty() || gray.type() == CV_8UC1);
  CV_Assert(mask.empty() || (mask.type() == CV_8UC1 && mask.size() == gray.size()));
  CV_Assert(rule.quality_level > 0 && rule.min_distance >= 0);
  if (gray.empty()) return {};
  const cv::Mat eig = minEigenValues(gray);
  double max_value = 0;
  cv::minMaxLoc(eig, nullptr, &max_value, nullptr, nullptr, mask);
  std::vector<Candidate> ranked = localMaxima(eig, static_cast<float>(max_value * rule.quality_level), mask);
  // Strongest first; equal ones as cv::goodFeaturesToTrack orders their addresses, the later first.
  std::sort(ranked.begin(), ranked.end(), [](const Candidate& a, const Candidate& b) {
    return a.value != b.value ? a.value > b.value : a.index > b.index;
  });
  return spreadOut(ranked, gray.cols, gray.rows, rule);
}

}  // namespace IMS
