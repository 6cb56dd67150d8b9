#include "photo/cpp/HalfGray.h"

#include <array>

#include <immintrin.h>
#include <opencv2/imgproc.hpp>

namespace IMS {
namespace {

// cv::cvtColor's weights of the first, second and third byte in 15-bit fixed point.
constexpr int kFirstWeight = 3735, kSecondWeight = 19235, kThirdWeight = 9798;
constexpr int kGrayShift = 15;

// Byte shuffles that gather channel `channel` of sixteen interleaved pixels (48 bytes, three
// vectors) from vector `part`: lane i takes byte 3 i + channel where that lies in the part.
constexpr std::array<char, 16> gatherMask(int channel, int part) {
  std::array<char, 16> mask{};
  for (int i = 0; i < 16; ++i) {
    const int at = 3 * i + channel;
    mask[static_cast<size_t>(i)] = at / 16 == part ? static_cast<char>(at % 16) : static_cast<char>(0x80);
  }
  return mask;
}

// One channel of sixteen pixels from their 48 interleaved bytes.
template <int channel>
__attribute__((target("ssse3"))) __m128i gather(__m128i p0, __m128i p1, __m128i p2) {
  static constexpr std::array<char, 16> m0 = gatherMask(channel, 0), m1 = gatherMask(channel, 1),
                                        m2 = gatherMask(channel, 2);
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(p0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m0.data()))),
                                   _mm_shuffle_epi8(p1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m1.data())))),
                      _mm_shuffle_epi8(p2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m2.data()))));
}

// The 2 x 2 averages of one channel of sixteen pixels of two rows: eight 16-bit lanes.
inline __m128i average(__m128i upper, __m128i lower) {
  const __m128i low_byte = _mm_set1_epi16(0xff);
  const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(upper, low_byte), _mm_srli_epi16(upper, 8)),
                                    _mm_add_epi16(_mm_and_si128(lower, low_byte), _mm_srli_epi16(lower, 8)));
  return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(2)), 2);
}

// One gray row from two rows of the frame, eight pixels at a time while eight remain; returns
// how many it made.
__attribute__((target("ssse3"))) int grayRow(const uchar* top, const uchar* bottom, uchar* out, int width) {
  const __m128i first_second = _mm_set1_epi32(kFirstWeight | kSecondWeight << 16);
  const __m128i third_one = _mm_set1_epi32(kThirdWeight | 1 << 16);
  const __m128i half = _mm_set1_epi16(1 << (kGrayShift - 1));
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const auto load = [](const uchar* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const __m128i t0 = load(top + 6 * x), t1 = load(top + 6 * x + 16), t2 = load(top + 6 * x + 32);
    const __m128i b0 = load(bottom + 6 * x), b1 = load(bottom + 6 * x + 16), b2 = load(bottom + 6 * x + 32);
    const __m128i c0 = average(gather<0>(t0, t1, t2), gather<0>(b0, b1, b2));
    const __m128i c1 = average(gather<1>(t0, t1, t2), gather<1>(b0, b1, b2));
    const __m128i c2 = average(gather<2>(t0, t1, t2), gather<2>(b0, b1, b2));
    const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(c0, c1), first_second),
                                                    _mm_madd_epi16(_mm_unpacklo_epi16(c2, half), third_one)),
                                      kGrayShift);
    const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(c0, c1), first_second),
                                                    _mm_madd_epi16(_mm_unpackhi_epi16(c2, half), third_one)),
                                      kGrayShift);
    const __m128i gray16 = _mm_packs_epi32(lo, hi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(gray16, gray16));
  }
  return x;
}

}  // namespace

cv::Mat halfGray(const cv::Mat& frame) {
  CV_Assert(frame.type() == CV_8UC3 && frame.cols % 2 == 0 && frame.rows % 2 == 0);
  static const bool shuffles = __builtin_cpu_supports("ssse3");
  cv::Mat gray;
  if (!shuffles) {
    cv::Mat half;
    cv::resize(frame, half, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR_EXACT);
    cv::cvtColor(half, gray, cv::COLOR_BGR2GRAY);
    return gray;
  }
  gray.create(frame.rows / 2, frame.cols / 2, CV_8UC1);
  for (int y = 0; y < gray.rows; ++y) {
    const uchar* top = frame.ptr<uchar>(2 * y);
    const uchar* bottom = frame.ptr<uchar>(2 * y + 1);
    uchar* out = gray.ptr<uchar>(y);
    for (int x = grayRow(top, bottom, out, gray.cols); x < gray.cols; ++x) {
      int c[3];
      for (int k = 0; k < 3; ++k)
        c[k] = (top[6 * x + k] + top[6 * x + 3 + k] + bottom[6 * x + k] + bottom[6 * x + 3 + k] + 2) >> 2;
      out[x] = static_cast<uchar>(
          (c[0] * kFirstWeight + c[1] * kSecondWeight + c[2] * kThirdWeight + (1 << (kGrayShift - 1))) >> kGrayShift);
    }
  }
  return gray;
}

}  // namespace IMS
