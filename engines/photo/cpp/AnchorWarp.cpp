#include "photo/cpp/AnchorWarp.h"

#include <algorithm>
#include <climits>

#include <immintrin.h>
#include <opencv2/imgproc.hpp>

namespace IMS {
namespace {

// Whether the processor has 256-bit vectors of doubles.
bool wideDoubles() {
  static const bool wide = __builtin_cpu_supports("avx");
  return wide;
}

// The source position of the pixels of one row of a block, from x1 = 0 up to `width`: whole pixels
// into `xy` (x, y), the fraction in 1/32 pixels into `alpha` (y * 32 + x), from the row's start
// (x0, y0, w0) and `M` (src_from_dst, row by row), as cv::warpPerspective works them out for
// bilinear sampling: W = w0 + M6 * x1, 32 / W (0 for W = 0), times x0 + M0 * x1 and y0 + M3 * x1,
// held within the int range and rounded to the nearest (ties to even).
__attribute__((target("avx"))) void blockRow(const double* M, double x0, double y0, double w0, int width, short* xy,
                                             ushort* alpha) {
  const __m256d m0 = _mm256_set1_pd(M[0]), m3 = _mm256_set1_pd(M[3]), m6 = _mm256_set1_pd(M[6]);
  const __m256d steps = _mm256_set1_pd(cv::INTER_TAB_SIZE), zero = _mm256_setzero_pd();
  const __m256d lowest = _mm256_set1_pd(static_cast<double>(INT_MIN));
  const __m256d highest = _mm256_set1_pd(static_cast<double>(INT_MAX));
  const __m256d vx0 = _mm256_set1_pd(x0), vy0 = _mm256_set1_pd(y0), vw0 = _mm256_set1_pd(w0);
  const __m128i fraction = _mm_set1_epi32(cv::INTER_TAB_SIZE - 1);
  int x1 = 0;
  for (; x1 + 4 <= width; x1 += 4) {
    const __m256d at = _mm256_set_pd(x1 + 3, x1 + 2, x1 + 1, x1);
    __m256d w = _mm256_add_pd(vw0, _mm256_mul_pd(m6, at));
    w = _mm256_andnot_pd(_mm256_cmp_pd(w, zero, _CMP_EQ_OQ), _mm256_div_pd(steps, w));
    const __m256d fx = _mm256_max_pd(lowest, _mm256_min_pd(highest, _mm256_mul_pd(_mm256_add_pd(vx0, _mm256_mul_pd(m0, at)), w)));
    const __m256d fy = _mm256_max_pd(lowest, _mm256_min_pd(highest, _mm256_mul_pd(_mm256_add_pd(vy0, _mm256_mul_pd(m3, at)), w)));
    const __m128i x = _mm256_cvtpd_epi32(fx), y = _mm256_cvtpd_epi32(fy);
    const __m128i whole_x = _mm_srai_epi32(x, cv::INTER_BITS), whole_y = _mm_srai_epi32(y, cv::INTER_BITS);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(xy + 2 * x1),
                     _mm_packs_epi32(_mm_unpacklo_epi32(whole_x, whole_y), _mm_unpackhi_epi32(whole_x, whole_y)));
    const __m128i part = _mm_add_epi32(_mm_slli_epi32(_mm_and_si128(y, fraction), cv::INTER_BITS), _mm_and_si128(x, fraction));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(alpha + x1), _mm_packs_epi32(part, part));
  }
  for (; x1 < width; ++x1) {
    double w = w0 + M[6] * x1;
    w = w != 0 ? static_cast<double>(cv::INTER_TAB_SIZE) / w : 0;
    const double fx = std::max(static_cast<double>(INT_MIN), std::min(static_cast<double>(INT_MAX), (x0 + M[0] * x1) * w));
    const double fy = std::max(static_cast<double>(INT_MIN), std::min(static_cast<double>(INT_MAX), (y0 + M[3] * x1) * w));
    const int x = cvRound(fx), y = cvRound(fy);
    xy[2 * x1] = cv::saturate_cast<short>(x >> cv::INTER_BITS);
    xy[2 * x1 + 1] = cv::saturate_cast<short>(y >> cv::INTER_BITS);
    alpha[x1] = static_cast<ushort>((y & (cv::INTER_TAB_SIZE - 1)) * cv::INTER_TAB_SIZE + (x & (cv::INTER_TAB_SIZE - 1)));
  }
}

}  // namespace

void warpAnchor(const cv::Mat& src, cv::Mat& dst, const cv::Matx33d& dst_from_src, cv::Size size) {
  CV_Assert(src.type() == CV_8UC1);
  if (!wideDoubles() || size.empty()) {
    cv::warpPerspective(src, dst, cv::Mat(dst_from_src), size, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return;
  }
  // The inverse as cv::warpPerspective takes it, and its blocks: 16 rows (fewer in a lower image)
  // by as many columns as make 1024 pixels; each row of a block starts from the block's left edge.
  cv::Mat src_from_dst;
  cv::invert(cv::Mat(dst_from_src), src_from_dst);
  const double* M = src_from_dst.ptr<double>();
  const int block_width = std::min(32 * 32 / std::min(32 / 2, size.height), size.width);
  cv::Mat xy(size, CV_16SC2), alpha(size, CV_16UC1);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; x += block_width) {
      blockRow(M, M[0] * x + M[1] * y + M[2], M[3] * x + M[4] * y + M[5], M[6] * x + M[7] * y + M[8],
               std::min(block_width, size.width - x), xy.ptr<short>(y) + 2 * x, alpha.ptr<ushort>(y) + x);
    }
  }
  cv::remap(src, dst, xy, alpha, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
}

}  // namespace IMS
