#include "flow/src/stitch/pyramid_flow.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/video/tracking.hpp>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace lindqor {
namespace {

// The search's arithmetic is OpenCV's: patches interpolated in fixed point with 14-bit weights,
// grey levels kept with 5 fractional bits, sums of products in 32-bit floats in the same lanes and
// order as its 128-bit code, so that every corner ends where cv::calcOpticalFlowPyrLK puts it.
constexpr int kWeightBits = 14;
constexpr float kProductScale = 1.f / (1 << 20);
// Corners a thread takes at a time when two share a search: few enough that the side thread,
// when it begins late, still finds some, enough that the two seldom write next to each other.
constexpr size_t kCornersTaken = 8;

// The four bilinear weights of a sub-pixel position, in fixed point.
struct Weights {
  int w00, w01, w10, w11;
};

// The weights of the position `a`, `b` (0 to 1) past a whole pixel, rounded as OpenCV rounds them.
Weights weightsAt(float a, float b) {
  Weights w;
  w.w00 = cvRound((1.f - a) * (1.f - b) * (1 << kWeightBits));
  w.w01 = cvRound(a * (1.f - b) * (1 << kWeightBits));
  w.w10 = cvRound((1.f - a) * b * (1 << kWeightBits));
  w.w11 = (1 << kWeightBits) - w.w00 - w.w01 - w.w10;
  return w;
}

// One corner's patch in `from` at one level: grey levels, and its derivatives laid out as the
// gradient sums take them (each 8-pixel block's Ix, Iy of pixels k and k + 4 side by side), with
// those of the columns past the last whole block plainly; and the gradients' covariance. The
// values lie elsewhere (valueCount of them, in the order of the fields), so that patches read
// ahead serve as they are.
struct Patch {
  Patch(cv::Size window, short* values)
      : window(window),
        blocks(window.width / 8),
        grey(values),
        zipped(grey + window.area()),
        tail(zipped + window.height * blocks * 16) {}
  // The shorts a patch of `window` holds.
  static size_t valueCount(cv::Size window) {
    const int blocks = window.width / 8;
    return static_cast<size_t>(window.area() + window.height * blocks * 16 +
                               window.height * (window.width - blocks * 8) * 2);
  }

  cv::Size window;
  int blocks;                       // whole 8-pixel blocks in a row
  short* grey;                      // row by row, with 5 fractional bits
  short* zipped;                    // per row and block: Ix0 Ix4 Iy0 Iy4 Ix1 Ix5 Iy1 Iy5 | Ix2 Ix6 ... Iy7
  short* tail;                      // per row: Ix, Iy of each column past the blocks
  float a11 = 0, a12 = 0, a22 = 0;  // the gradients' covariance, scaled
  float inverseDeterminant = 0;
};

// A patch with values of its own.
struct OwnPatch {
  explicit OwnPatch(cv::Size window) : values(Patch::valueCount(window)), patch(window, values.data()) {}
  std::vector<short> values;
  Patch patch;
};

// The covariance sums of the patch's whole blocks, in OpenCV's lanes.
struct BlockSums {
  cv::v_float32x4 a11 = cv::v_setzero_f32(), a12 = cv::v_setzero_f32(), a22 = cv::v_setzero_f32();
};

// Where a patch lies in a level: its rows' first pixel and derivative pair, and the steps.
struct PatchSource {
  const uchar* image;
  int step;
  const short* deriv;
  int dstep;
};

cv::v_int16x8 pairedWeights(int first, int second) {
  return cv::v_int16x8((short)first, (short)second, (short)first, (short)second, (short)first, (short)second,
                       (short)first, (short)second);
}

// The grey levels of the 8 pixels from `p` (a row `step` long) interpolated with the weights (as
// pairs in `qw0`, `qw1`), with 5 fractional bits.
inline cv::v_int16x8 blockGrey(const uchar* p, int step, const cv::v_int16x8& qw0, const cv::v_int16x8& qw1,
                               const cv::v_int32x4& qdelta) {
  using namespace cv;
  const v_int16x8 v00 = v_reinterpret_as_s16(v_load_expand(p));
  const v_int16x8 v01 = v_reinterpret_as_s16(v_load_expand(p + 1));
  const v_int16x8 v10 = v_reinterpret_as_s16(v_load_expand(p + step));
  const v_int16x8 v11 = v_reinterpret_as_s16(v_load_expand(p + step + 1));
  v_int16x8 t00, t01, t10, t11;
  v_zip(v00, v01, t00, t01);
  v_zip(v10, v11, t10, t11);
  v_int32x4 t0 = v_dotprod(t00, qw0, qdelta) + v_dotprod(t10, qw1);
  v_int32x4 t1 = v_dotprod(t01, qw0, qdelta) + v_dotprod(t11, qw1);
  t0 = v_shr<kWeightBits - 5>(t0);
  t1 = v_shr<kWeightBits - 5>(t1);
  return v_pack(t0, t1);
}

// The grey level of the pixel at `p` interpolated with the weights, with 5 fractional bits.
inline int pixelGrey(const uchar* p, int step, const Weights& w) {
  return (p[0] * w.w00 + p[1] * w.w01 + p[step] * w.w10 + p[step + 1] * w.w11 + (1 << (kWeightBits - 5 - 1))) >>
         (kWeightBits - 5);
}

// Whether a patch of `window` whose top-left pixel is `corner` lies beyond what an image of `size`
// (with its border) holds: OpenCV's test, the same for reading a patch and for following it.
inline bool beyondReach(cv::Point2i corner, cv::Size window, cv::Size size) {
  return corner.x < -window.width || corner.x >= size.width || corner.y < -window.height || corner.y >= size.height;
}

// Reads the patch's whole blocks as OpenCV's 128-bit code does.
void readBlocks128(const PatchSource& source, const Weights& w, Patch& patch, BlockSums& sums) {
  using namespace cv;
  const v_int16x8 qw0 = pairedWeights(w.w00, w.w01), qw1 = pairedWeights(w.w10, w.w11);
  const v_int32x4 qdelta_d = v_setall_s32(1 << (kWeightBits - 1));
  const v_int32x4 qdelta = v_setall_s32(1 << (kWeightBits - 5 - 1));
  const int width = patch.window.width, step = source.step, dstep = source.dstep;
  for (int y = 0; y < patch.window.height; ++y) {
    const uchar* src = source.image + y * step;
    const short* dsrc = source.deriv + y * dstep;
    short* Iptr = patch.grey + y * width;
    short* zptr = patch.zipped + y * patch.blocks * 16;
    for (int x = 0; x < patch.blocks * 8; x += 8, dsrc += 16, zptr += 16) {
      v_store(Iptr + x, blockGrey(src + x, step, qw0, qw1, qdelta));
      v_int32x4 t0, t1;
      v_int16x8 v00, v01, v10, v11, t00, t01, t10, t11;

      v_int16x8 halves[2];
      for (int half = 0; half < 2; ++half) {
        const short* d = dsrc + half * 8;
        v00 = v_reinterpret_as_s16(v_load(d));
        v01 = v_reinterpret_as_s16(v_load(d + 2));
        v10 = v_reinterpret_as_s16(v_load(d + dstep));
        v11 = v_reinterpret_as_s16(v_load(d + dstep + 2));
        v_zip(v00, v01, t00, t01);
        v_zip(v10, v11, t10, t11);
        t0 = v_dotprod(t00, qw0, qdelta_d) + v_dotprod(t10, qw1);
        t1 = v_dotprod(t01, qw0, qdelta_d) + v_dotprod(t11, qw1);
        t0 = v_shr<kWeightBits>(t0);
        t1 = v_shr<kWeightBits>(t1);
        v00 = v_pack(t0, t1);  // Ix0 Iy0 Ix1 Iy1 ...
        halves[half] = v00;
        v00 = v_reinterpret_as_s16(v_interleave_pairs(v_reinterpret_as_s32(v_interleave_pairs(v00))));
        v_expand(v00, t1, t0);
        const v_float32x4 fy = v_cvt_f32(t0);
        const v_float32x4 fx = v_cvt_f32(t1);
        sums.a22 = v_muladd(fy, fy, sums.a22);
        sums.a12 = v_muladd(fx, fy, sums.a12);
        sums.a11 = v_muladd(fx, fx, sums.a11);
      }
      v_zip(halves[0], halves[1], v10, v11);
      v_store(zptr, v10);
      v_store(zptr + 8, v11);
    }
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define LINDQOR_WIDE_VECTORS 1
// The same with 256-bit vectors (AVX2): the integers are exact in any width, and each float lane
// adds the same products in the same order (pixels 0 to 3 of a block, then 4 to 7), OpenCV's
// A11 and A22 lanes side by side in one register.
// OpenCV's pairs of weights (`first`, `second` in each 32-bit lane) in 256-bit vectors.
__attribute__((target("avx2"))) inline __m256i pairedWeights256(int first, int second) {
  return _mm256_set1_epi32(static_cast<int>((static_cast<unsigned>(second) << 16) | (first & 0xffff)));
}

// blockGrey with 256-bit vectors: the same 8 grey levels.
__attribute__((target("avx2"))) inline __m128i blockGrey256(const uchar* p, int step, __m256i w0, __m256i w1,
                                                             __m256i delta) {
  const __m128i a = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  const __m128i b = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 1)));
  const __m128i c = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + step)));
  const __m128i d = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + step + 1)));
  const __m256i ab = _mm256_set_m128i(_mm_unpackhi_epi16(a, b), _mm_unpacklo_epi16(a, b));
  const __m256i cd = _mm256_set_m128i(_mm_unpackhi_epi16(c, d), _mm_unpacklo_epi16(c, d));
  const __m256i grey = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(ab, w0), delta), _mm256_madd_epi16(cd, w1)),
      kWeightBits - 5);
  return _mm_packs_epi32(_mm256_castsi256_si128(grey), _mm256_extracti128_si256(grey, 1));
}

__attribute__((target("avx2"))) void readBlocks256(const PatchSource& source, const Weights& w, Patch& patch,
                                                   BlockSums& sums) {
  const __m256i w0 = pairedWeights256(w.w00, w.w01);
  const __m256i w1 = pairedWeights256(w.w10, w.w11);
  const __m256i delta_d = _mm256_set1_epi32(1 << (kWeightBits - 1));
  const __m256i delta = _mm256_set1_epi32(1 << (kWeightBits - 5 - 1));
  // Ix0 Iy0 Ix1 Iy1 Ix2 Iy2 Ix3 Iy3 -> Ix0 Ix1 Ix2 Ix3 Iy0 Iy1 Iy2 Iy3, in each half.
  const __m256i split = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15,  //
                                         0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
  __m256 a11_a22 = _mm256_set_m128(sums.a22.val, sums.a11.val);
  __m128 a12 = sums.a12.val;
  const int width = patch.window.width, step = source.step, dstep = source.dstep;
  for (int y = 0; y < patch.window.height; ++y) {
    const uchar* src = source.image + y * step;
    const short* dsrc = source.deriv + y * dstep;
    short* Iptr = patch.grey + y * width;
    short* zptr = patch.zipped + y * patch.blocks * 16;
    for (int x = 0; x < patch.blocks * 8; x += 8, dsrc += 16, zptr += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Iptr + x), blockGrey256(src + x, step, w0, w1, delta));

      const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dsrc));
      const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dsrc + 2));
      const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dsrc + dstep));
      const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dsrc + dstep + 2));
      __m256i lo = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(p, q), w0), delta_d),
                                    _mm256_madd_epi16(_mm256_unpacklo_epi16(r, t), w1));
      __m256i hi = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(p, q), w0), delta_d),
                                    _mm256_madd_epi16(_mm256_unpackhi_epi16(r, t), w1));
      // Pixels 0 to 3 of the block (Ix0 Iy0 Ix1 Iy1 ...) in the low half, 4 to 7 in the high half.
      const __m256i derivs = _mm256_packs_epi32(_mm256_srai_epi32(lo, kWeightBits), _mm256_srai_epi32(hi, kWeightBits));
      const __m128i first = _mm256_castsi256_si128(derivs), second = _mm256_extracti128_si256(derivs, 1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(zptr), _mm_unpacklo_epi16(first, second));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(zptr + 8), _mm_unpackhi_epi16(first, second));

      const __m256i apart = _mm256_shuffle_epi8(derivs, split);
      const __m256 f0 = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(apart)));       // Ix | Iy, 0-3
      const __m256 f1 = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(apart, 1)));  // 4-7
      a11_a22 = _mm256_add_ps(a11_a22, _mm256_mul_ps(f0, f0));
      a11_a22 = _mm256_add_ps(a11_a22, _mm256_mul_ps(f1, f1));
      const __m256 cross = _mm256_mul_ps(_mm256_permute2f128_ps(f0, f1, 0x20), _mm256_permute2f128_ps(f0, f1, 0x31));
      a12 = _mm_add_ps(a12, _mm256_castps256_ps128(cross));
      a12 = _mm_add_ps(a12, _mm256_extractf128_ps(cross, 1));
    }
  }
  sums.a11 = cv::v_float32x4(_mm256_castps256_ps128(a11_a22));
  sums.a22 = cv::v_float32x4(_mm256_extractf128_ps(a11_a22, 1));
  sums.a12 = cv::v_float32x4(a12);
}

bool hasWideVectors() {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
}
#endif

// Reads the patch whose top-left lies at `origin` (sub-pixel; `corner` its whole pixel) in the
// level; false when the gradients do not pin a motion (OpenCV's minimum-eigenvalue test).
bool readPatch(const cv::Mat& image, const cv::Mat& deriv, cv::Point2f origin, cv::Point2i corner, float min_eigen,
               bool wide, Patch& patch) {
  const Weights w = weightsAt(origin.x - corner.x, origin.y - corner.y);
  const int dstep = static_cast<int>(deriv.step / deriv.elemSize1());
  const int step = static_cast<int>(image.step);
  const PatchSource source{image.ptr() + corner.y * step + corner.x, step,
                           deriv.ptr<short>() + corner.y * dstep + corner.x * 2, dstep};
  BlockSums sums;
#ifdef LINDQOR_WIDE_VECTORS
  if (wide) {
    readBlocks256(source, w, patch, sums);
  } else {
    readBlocks128(source, w, patch, sums);
  }
#else
  (void)wide;
  readBlocks128(source, w, patch, sums);
#endif
  // The columns past the last whole block, one by one; their sums come first, as in OpenCV.
  float iA11 = 0, iA12 = 0, iA22 = 0;
  const int width = patch.window.width;
  for (int y = 0; y < patch.window.height; ++y) {
    const uchar* src = source.image + y * step;
    const short* dsrc = source.deriv + y * dstep + patch.blocks * 16;
    short* tptr = patch.tail + y * (width - patch.blocks * 8) * 2;
    for (int x = patch.blocks * 8; x < width; x++, dsrc += 2, tptr += 2) {
      const int ival = pixelGrey(src + x, step, w);
      const int ixval = (dsrc[0] * w.w00 + dsrc[2] * w.w01 + dsrc[dstep] * w.w10 + dsrc[dstep + 2] * w.w11 +
                         (1 << (kWeightBits - 1))) >> kWeightBits;
      const int iyval = (dsrc[1] * w.w00 + dsrc[3] * w.w01 + dsrc[dstep + 1] * w.w10 + dsrc[dstep + 3] * w.w11 +
                         (1 << (kWeightBits - 1))) >> kWeightBits;
      patch.grey[y * width + x] = (short)ival;
      tptr[0] = (short)ixval;
      tptr[1] = (short)iyval;
      iA11 += (float)(ixval * ixval);
      iA12 += (float)(ixval * iyval);
      iA22 += (float)(iyval * iyval);
    }
  }
  iA11 += cv::v_reduce_sum(sums.a11);
  iA12 += cv::v_reduce_sum(sums.a12);
  iA22 += cv::v_reduce_sum(sums.a22);
  const float a11 = iA11 * kProductScale, a12 = iA12 * kProductScale, a22 = iA22 * kProductScale;
  const float D = a11 * a22 - a12 * a12;
  const float min_eig = (a22 + a11 - std::sqrt((a11 - a22) * (a11 - a22) + 4.f * a12 * a12)) /
                        (2 * patch.window.width * patch.window.height);
  if (min_eig < min_eigen || D < FLT_EPSILON) return false;
  patch.a11 = a11;
  patch.a12 = a12;
  patch.a22 = a22;
  patch.inverseDeterminant = 1.f / D;
  return true;
}

// The sums over the patch of the grey-level difference times each derivative, with `J` under the
// patch from `Jorigin` (its top-left pixel) with weights `w`: OpenCV's b1, b2 before scaling.
using GradientSums = void (*)(const Patch& patch, const uchar* Jorigin, int stepJ, const Weights& w, float& ib1,
                              float& ib2);
// The sum of the absolute grey-level differences over the patch, likewise.
using DifferenceSum = int (*)(const Patch& patch, const uchar* Jorigin, int stepJ, const Weights& w);

// The sums of OpenCV's 128-bit code, block for block.
void gradientSums128(const Patch& patch, const uchar* Jorigin, int stepJ, const Weights& w, float& ib1, float& ib2) {
  using namespace cv;
  const int width = patch.window.width, blocks = patch.blocks;
  const int tail = width - blocks * 8;
  const v_int16x8 qw0 = pairedWeights(w.w00, w.w01), qw1 = pairedWeights(w.w10, w.w11);
  const v_int32x4 qdelta = v_setall_s32(1 << (kWeightBits - 5 - 1));
  v_float32x4 qb0 = v_setzero_f32(), qb1 = v_setzero_f32();
  ib1 = 0;
  ib2 = 0;
  for (int y = 0; y < patch.window.height; y++) {
    const uchar* Jptr = Jorigin + y * stepJ;
    const short* Iptr = patch.grey + y * width;
    const short* zptr = patch.zipped + y * blocks * 16;
    int x = 0;
    for (; x <= width - 8; x += 8, zptr += 16) {
      const v_int16x8 diff0 = blockGrey(Jptr + x, stepJ, qw0, qw1, qdelta) - v_load(Iptr + x);
      v_int16x8 diff1, diff2, v00, v01;
      v_zip(diff0, diff0, diff2, diff1);  // It0 It0 It1 It1 ...
      v_zip(diff2, diff1, v00, v01);
      qb0 = qb0 + v_cvt_f32(v_dotprod(v00, v_load(zptr)));
      qb1 = qb1 + v_cvt_f32(v_dotprod(v01, v_load(zptr + 8)));
    }
    const short* tptr = patch.tail + y * tail * 2;
    for (; x < width; x++, tptr += 2) {
      const int diff = pixelGrey(Jptr + x, stepJ, w) - Iptr[x];
      ib1 += (float)(diff * tptr[0]);
      ib2 += (float)(diff * tptr[1]);
    }
  }
  v_float32x4 qf0, qf1;
  v_recombine(v_interleave_pairs(qb0 + qb1), v_setzero_f32(), qf0, qf1);
  ib1 += v_reduce_sum(qf0);
  ib2 += v_reduce_sum(qf1);
}

int differenceSum128(const Patch& patch, const uchar* Jorigin, int stepJ, const Weights& w) {
  using namespace cv;
  const v_int16x8 qw0 = pairedWeights(w.w00, w.w01), qw1 = pairedWeights(w.w10, w.w11);
  const v_int32x4 qdelta = v_setall_s32(1 << (kWeightBits - 5 - 1));
  const int width = patch.window.width;
  v_int32x4 sums = v_setzero_s32();
  int sum = 0;
  for (int y = 0; y < patch.window.height; y++) {
    const uchar* Jptr = Jorigin + y * stepJ;
    const short* Iptr = patch.grey + y * width;
    int x = 0;
    for (; x <= width - 8; x += 8) {
      const v_uint16x8 a = v_abs(blockGrey(Jptr + x, stepJ, qw0, qw1, qdelta) - v_load(Iptr + x));
      v_uint32x4 lo, hi;
      v_expand(a, lo, hi);
      sums = sums + v_reinterpret_as_s32(lo + hi);
    }
    for (; x < width; x++) sum += std::abs(pixelGrey(Jptr + x, stepJ, w) - Iptr[x]);
  }
  return sum + v_reduce_sum(sums);
}

#ifdef LINDQOR_WIDE_VECTORS
// The same sums with 256-bit vectors: the integers are exact in any width, and the float sums
// keep OpenCV's two 4-lane accumulators side by side in one register, each lane adding the same
// products in the same order.

// Grey-level differences of 16 pixels of a row from `x`, in order.
__attribute__((target("avx2"))) inline __m256i differences16(const uchar* Jptr, int stepJ, const short* Iptr,
                                                               __m256i w0, __m256i w1, __m256i delta) {
  const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Jptr)));
  const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Jptr + 1)));
  const __m256i c = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Jptr + stepJ)));
  const __m256i d = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Jptr + stepJ + 1)));
  __m256i lo = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w0), delta),
                                _mm256_madd_epi16(_mm256_unpacklo_epi16(c, d), w1));
  __m256i hi = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w0), delta),
                                _mm256_madd_epi16(_mm256_unpackhi_epi16(c, d), w1));
  lo = _mm256_srai_epi32(lo, kWeightBits - 5);
  hi = _mm256_srai_epi32(hi, kWeightBits - 5);
  return _mm256_subs_epi16(_mm256_packs_epi32(lo, hi), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Iptr)));
}

// Grey-level differences of 8 pixels of a row from `x`, in order.
__attribute__((target("avx2"))) inline __m128i differences8(const uchar* Jptr, int stepJ, const short* Iptr,
                                                              __m256i w0, __m256i w1, __m256i delta) {
  return _mm_subs_epi16(blockGrey256(Jptr, stepJ, w0, w1, delta),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(Iptr)));
}

__attribute__((target("avx2"))) void gradientSums256(const Patch& patch, const uchar* Jorigin, int stepJ,
                                                     const Weights& w, float& ib1, float& ib2) {
  const int width = patch.window.width, blocks = patch.blocks;
  const int tail = width - blocks * 8;
  const __m256i w0 = pairedWeights256(w.w00, w.w01);
  const __m256i w1 = pairedWeights256(w.w10, w.w11);
  const __m256i delta = _mm256_set1_epi32(1 << (kWeightBits - 5 - 1));
  // A block's differences d0..d7 as OpenCV pairs them with its zipped derivatives: d0 d4 d0 d4 d1
  // d5 d1 d5 in the low half, d2 d6 d2 d6 d3 d7 d3 d7 in the high half.
  const __m256i spread = _mm256_setr_epi8(0, 1, 8, 9, 0, 1, 8, 9, 2, 3, 10, 11, 2, 3, 10, 11,  //
                                          4, 5, 12, 13, 4, 5, 12, 13, 6, 7, 14, 15, 6, 7, 14, 15);
  __m256 acc = _mm256_setzero_ps();
  ib1 = 0;
  ib2 = 0;
  for (int y = 0; y < patch.window.height; y++) {
    const uchar* Jptr = Jorigin + y * stepJ;
    const short* Iptr = patch.grey + y * width;
    const short* zptr = patch.zipped + y * blocks * 16;
    int x = 0;
    for (; x + 16 <= blocks * 8; x += 16, zptr += 32) {
      const __m256i diff = differences16(Jptr + x, stepJ, Iptr + x, w0, w1, delta);
      const __m256i first = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(diff, 0x44), spread);
      acc = _mm256_add_ps(acc, _mm256_cvtepi32_ps(_mm256_madd_epi16(
                                   first, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(zptr)))));
      const __m256i second = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(diff, 0xEE), spread);
      acc = _mm256_add_ps(acc, _mm256_cvtepi32_ps(_mm256_madd_epi16(
                                   second, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(zptr + 16)))));
    }
    for (; x + 8 <= blocks * 8; x += 8, zptr += 16) {
      const __m128i diff = differences8(Jptr + x, stepJ, Iptr + x, w0, w1, delta);
      const __m256i block = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(diff), spread);
      acc = _mm256_add_ps(acc, _mm256_cvtepi32_ps(_mm256_madd_epi16(
                                   block, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(zptr)))));
    }
    const short* tptr = patch.tail + y * tail * 2;
    for (; x < width; x++, tptr += 2) {
      const int diff = pixelGrey(Jptr + x, stepJ, w) - Iptr[x];
      ib1 += (float)(diff * tptr[0]);
      ib2 += (float)(diff * tptr[1]);
    }
  }
  using namespace cv;
  const v_float32x4 qb0(_mm256_castps256_ps128(acc)), qb1(_mm256_extractf128_ps(acc, 1));
  v_float32x4 qf0, qf1;
  v_recombine(v_interleave_pairs(qb0 + qb1), v_setzero_f32(), qf0, qf1);
  ib1 += v_reduce_sum(qf0);
  ib2 += v_reduce_sum(qf1);
}

__attribute__((target("avx2"))) int differenceSum256(const Patch& patch, const uchar* Jorigin, int stepJ,
                                                     const Weights& w) {
  const int width = patch.window.width, blocks = patch.blocks;
  const __m256i w0 = pairedWeights256(w.w00, w.w01);
  const __m256i w1 = pairedWeights256(w.w10, w.w11);
  const __m256i delta = _mm256_set1_epi32(1 << (kWeightBits - 5 - 1));
  const __m256i ones = _mm256_set1_epi16(1);
  __m256i sums = _mm256_setzero_si256();
  int sum = 0;
  for (int y = 0; y < patch.window.height; y++) {
    const uchar* Jptr = Jorigin + y * stepJ;
    const short* Iptr = patch.grey + y * width;
    int x = 0;
    for (; x + 16 <= blocks * 8; x += 16) {
      const __m256i diff = _mm256_abs_epi16(differences16(Jptr + x, stepJ, Iptr + x, w0, w1, delta));
      sums = _mm256_add_epi32(sums, _mm256_madd_epi16(diff, ones));
    }
    for (; x + 8 <= blocks * 8; x += 8) {
      const __m128i diff = _mm_abs_epi16(differences8(Jptr + x, stepJ, Iptr + x, w0, w1, delta));
      sums = _mm256_add_epi32(sums, _mm256_castsi128_si256(_mm_madd_epi16(diff, _mm_set1_epi16(1))));
    }
    for (; x < width; x++) sum += std::abs(pixelGrey(Jptr + x, stepJ, w) - Iptr[x]);
  }
  const __m128i half = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  const __m128i pair = _mm_add_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
  return sum + _mm_cvtsi128_si32(_mm_add_epi32(pair, _mm_shuffle_epi32(pair, _MM_SHUFFLE(2, 3, 0, 1))));
}

#endif

// The Newton steps of one corner at one level from its current end (OpenCV's loop); false when the
// patch left the image (which at level 0 loses the corner).
bool iterate(const Patch& patch, const cv::Mat& J, cv::Point2f half_window, const cv::TermCriteria& criteria,
             GradientSums gradientSums, cv::Point2f& end) {
  using namespace cv;
  const int stepJ = static_cast<int>(J.step);
  Point2f nextPt = end - half_window;
  Point2f prevDelta;
  for (int j = 0; j < criteria.maxCount; j++) {
    Point2i inextPt(cvFloor(nextPt.x), cvFloor(nextPt.y));
    if (beyondReach(inextPt, patch.window, J.size())) return false;
    const Weights w = weightsAt(nextPt.x - inextPt.x, nextPt.y - inextPt.y);
    float ib1, ib2;
    gradientSums(patch, J.ptr() + inextPt.y * stepJ + inextPt.x, stepJ, w, ib1, ib2);
    const float b1 = ib1 * kProductScale;
    const float b2 = ib2 * kProductScale;
    const Point2f delta((float)((patch.a12 * b2 - patch.a22 * b1) * patch.inverseDeterminant),
                        (float)((patch.a12 * b1 - patch.a11 * b2) * patch.inverseDeterminant));
    nextPt += delta;
    end = nextPt + half_window;
    if (delta.ddot(delta) <= criteria.epsilon) break;
    if (j > 0 && std::abs(delta.x + prevDelta.x) < 0.01 && std::abs(delta.y + prevDelta.y) < 0.01) {
      end -= delta * 0.5f;
      break;
    }
    prevDelta = delta;
  }
  return true;
}

// The mean absolute difference of the patch and `J` under it at `end` (level 0); false when the
// patch lies outside the image there.
bool patchDifference(const Patch& patch, const cv::Mat& J, cv::Point2f half_window, cv::Point2f end,
                     DifferenceSum differenceSum, float& difference) {
  const cv::Point2f nextPoint = end - half_window;
  const cv::Point inextPoint(cvFloor(nextPoint.x), cvFloor(nextPoint.y));
  if (beyondReach(inextPoint, patch.window, J.size())) return false;
  const Weights w = weightsAt(nextPoint.x - inextPoint.x, nextPoint.y - inextPoint.y);
  const int stepJ = static_cast<int>(J.step);
  // Every partial sum is a whole number below 2^24 (625 pixels of at most 255 * 32), which a float
  // holds exactly: summed as integers, the mean is OpenCV's float sum to the bit.
  const int sum = differenceSum(patch, J.ptr() + inextPoint.y * stepJ + inextPoint.x, stepJ, w);
  difference = static_cast<float>(sum) * 1.f / (32 * patch.window.width * patch.window.height);
  return true;
}

// The offset from a patch's top-left to its centre.
cv::Point2f halfWindow(cv::Size window) { return {(window.width - 1) * 0.5f, (window.height - 1) * 0.5f}; }

// The patch of `window` about `point` (level pixels) in the level, read as the search reads it;
// false when it lies beyond the level's reach or does not pin a motion.
bool readPatchAt(const cv::Mat& image, const cv::Mat& deriv, cv::Point2f point, cv::Point2f half_window,
                 float min_eigen, bool wide, Patch& patch) {
  const cv::Point2f origin = point - half_window;
  const cv::Point2i corner(cvFloor(origin.x), cvFloor(origin.y));
  return !beyondReach(corner, patch.window, deriv.size()) &&
         readPatch(image, deriv, origin, corner, min_eigen, wide, patch);
}

// The top level both pyramids serve the search from, after checking that they hold what it reads
// (`to` may be empty: only `from` is checked).
int searchLevels(const std::vector<cv::Mat>& from, const std::vector<cv::Mat>& to, const FlowSettings& settings) {
  const cv::Size window = settings.window;
  CV_Assert(window.width > 2 && window.height > 2);
  // Pyramids with derivatives: image and derivatives per level.
  CV_Assert(from.size() >= 2 && from.size() % 2 == 0 && to.size() % 2 == 0);
  int max_level = std::min(settings.levels, static_cast<int>(from.size()) / 2 - 1);
  if (!to.empty()) max_level = std::min(max_level, static_cast<int>(to.size()) / 2 - 1);
  for (int level = 0; level <= max_level; ++level) {
    CV_Assert(from[level * 2].type() == CV_8UC1 && from[level * 2 + 1].type() == CV_16SC2);
    std::vector<const cv::Mat*> read{&from[level * 2], &from[level * 2 + 1]};
    if (!to.empty()) {
      CV_Assert(to[level * 2].type() == CV_8UC1 && from[level * 2].size() == to[level * 2].size());
      read.push_back(&to[level * 2]);
    }
    // The patches read up to a window beyond each side: the pyramid's border must hold them.
    for (const cv::Mat* m : read) {
      cv::Size whole;
      cv::Point offset;
      m->locateROI(whole, offset);
      CV_Assert(offset.x >= window.width && offset.y >= window.height &&
                offset.x + m->cols + window.width <= whole.width && offset.y + m->rows + window.height <= whole.height);
    }
  }
  return max_level;
}

// Whether the search runs with 256-bit vectors.
bool wideVectorsFor(const FlowSettings& settings) {
#ifdef LINDQOR_WIDE_VECTORS
  return settings.wideVectors && hasWideVectors();
#else
  (void)settings;
  return false;
#endif
}

}  // namespace

void readCornerPatches(const std::vector<cv::Mat>& from, const std::vector<cv::Point2f>& start,
                       const FlowSettings& settings, CornerPatches& patches) {
  const cv::Size window = settings.window;
  const int max_level = searchLevels(from, {}, settings);
  const size_t levels = static_cast<size_t>(max_level + 1);
  const size_t patch_values = Patch::valueCount(window);
  patches.window = window;
  patches.corners = start.size();
  patches.levels = max_level + 1;
  patches.values.resize(start.size() * levels * patch_values);
  patches.sums.resize(start.size() * levels * 4);
  patches.readable.resize(start.size() * levels);
  const auto min_eigen = static_cast<float>(settings.minEigenvalue);
  const cv::Point2f half_window = halfWindow(window);
  const bool wide = wideVectorsFor(settings);
  for (size_t i = 0; i < start.size(); ++i) {
    for (int level = max_level; level >= 0; --level) {
      const size_t k = i * levels + static_cast<size_t>(level);
      Patch patch(window, patches.values.data() + k * patch_values);
      const auto scale = static_cast<float>(1. / (1 << level));
      patches.readable[k] =
          readPatchAt(from[level * 2], from[level * 2 + 1], start[i] * scale, half_window, min_eigen, wide, patch);
      patches.sums[k * 4] = patch.a11;
      patches.sums[k * 4 + 1] = patch.a12;
      patches.sums[k * 4 + 2] = patch.a22;
      patches.sums[k * 4 + 3] = patch.inverseDeterminant;
    }
  }
}

std::vector<CornerFlow> flowCorners(const std::vector<cv::Mat>& from, const std::vector<cv::Mat>& to,
                                    const std::vector<cv::Point2f>& start, const std::vector<cv::Point2f>& guesses,
                                    const FlowSettings& settings, SideThread* side, const CornerPatches* patches) {
#if !defined(__x86_64__)
  (void)side;
  (void)patches;
  // The arithmetic above is that of OpenCV's x86 code; elsewhere OpenCV's own runs.
  std::vector<CornerFlow> searched(guesses.size());
  for (size_t g = 0; g < guesses.size(); ++g) {
    int flags = 0;
    if (guesses[g] != cv::Point2f()) {
      flags = cv::OPTFLOW_USE_INITIAL_FLOW;
      for (const cv::Point2f& p : start) searched[g].end.push_back(p + guesses[g]);
    }
    cv::calcOpticalFlowPyrLK(from, to, start, searched[g].end, searched[g].found, searched[g].patchDifference,
                             settings.window, settings.levels, settings.criteria, flags, settings.minEigenvalue);
  }
  return searched;
#endif
  const cv::Size window = settings.window;
  CV_Assert(to.size() >= 2);
  const int max_level = searchLevels(from, to, settings);
  cv::TermCriteria criteria = settings.criteria;
  criteria.maxCount = (criteria.type & cv::TermCriteria::COUNT) == 0 ? 30 : std::min(std::max(criteria.maxCount, 0), 100);
  criteria.epsilon = (criteria.type & cv::TermCriteria::EPS) == 0 ? 0.01 : std::min(std::max(criteria.epsilon, 0.), 10.);
  criteria.epsilon *= criteria.epsilon;
  const auto min_eigen = static_cast<float>(settings.minEigenvalue);
  const cv::Point2f half_window = halfWindow(window);
  const size_t patch_values = Patch::valueCount(window);
  if (patches != nullptr) {
    CV_Assert(patches->window == window && patches->levels == max_level + 1 && patches->corners == start.size());
  }

  std::vector<CornerFlow> flows(guesses.size());
  for (size_t g = 0; g < guesses.size(); ++g) {
    flows[g].end.resize(start.size());
    flows[g].found.assign(start.size(), 1);
    flows[g].patchDifference.assign(start.size(), 0.0f);
  }
  // OpenCV runs each level over all corners; a corner's search depends on nothing but its own, so
  // corner by corner gives the same, and a corner's patch at a level serves every guess.
  const bool wide = wideVectorsFor(settings);
#ifdef LINDQOR_WIDE_VECTORS
  const GradientSums gradientSums = wide ? gradientSums256 : gradientSums128;
  const DifferenceSum differenceSum = wide ? differenceSum256 : differenceSum128;
#else
  const GradientSums gradientSums = gradientSums128;
  const DifferenceSum differenceSum = differenceSum128;
#endif
  // One corner's search at every level and for every guess, in `patch`'s space.
  const auto searchCorner = [&](size_t i, OwnPatch& own) {
    Patch patch = own.patch;
    for (int level = max_level; level >= 0; --level) {
      const cv::Mat& I = from[level * 2];
      const cv::Mat& deriv = from[level * 2 + 1];
      const cv::Mat& J = to[level * 2];
      const auto scale = static_cast<float>(1. / (1 << level));
      const cv::Point2f prevPt = start[i] * scale;
      for (size_t g = 0; g < guesses.size(); ++g) {
        cv::Point2f& end = flows[g].end[i];
        if (level == max_level) {
          end = guesses[g] != cv::Point2f() ? (start[i] + guesses[g]) * scale : prevPt;
        } else {
          end = end * 2.f;
        }
      }
      bool readable = false;
      if (patches != nullptr) {
        // Read ahead: only read here.
        const size_t k = i * static_cast<size_t>(patches->levels) + static_cast<size_t>(level);
        readable = patches->readable[k] != 0;
        patch = Patch(window, const_cast<short*>(patches->values.data()) + k * patch_values);
        patch.a11 = patches->sums[k * 4];
        patch.a12 = patches->sums[k * 4 + 1];
        patch.a22 = patches->sums[k * 4 + 2];
        patch.inverseDeterminant = patches->sums[k * 4 + 3];
      } else {
        patch = own.patch;
        readable = readPatchAt(I, deriv, prevPt, half_window, min_eigen, wide, patch);
      }
      if (!readable) {
        if (level == 0) {
          for (CornerFlow& flow : flows) flow.found[i] = 0;
        }
        continue;
      }
      for (CornerFlow& flow : flows) {
        if (!iterate(patch, J, half_window, criteria, gradientSums, flow.end[i])) {
          if (level == 0) flow.found[i] = 0;
          continue;
        }
        if (level == 0 && flow.found[i] != 0 &&
            !patchDifference(patch, J, half_window, flow.end[i], differenceSum, flow.patchDifference[i])) {
          flow.found[i] = 0;
        }
      }
    }
  };
  // Each thread takes the next few corners not yet taken until none is left: a side thread that
  // begins late takes fewer, and none once the calling thread has taken them all.
  std::atomic<size_t> next{0};
  const auto searchShare = [&] {
    OwnPatch own(window);
    for (;;) {
      const size_t first = next.fetch_add(kCornersTaken, std::memory_order_relaxed);
      if (first >= start.size()) return;
      for (size_t i = first; i < std::min(first + kCornersTaken, start.size()); ++i) searchCorner(i, own);
    }
  };
  if (side != nullptr) {
    side->share(searchShare);
  } else {
    searchShare();
  }
  return flows;
}

}  // namespace lindqor
