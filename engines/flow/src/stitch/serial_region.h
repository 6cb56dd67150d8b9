// Running a stage on the calling thread alone.
#pragma once

#include <type_traits>
#include <utility>

#include <opencv2/core/utility.hpp>

namespace lindqor {

// Runs `body` on the calling thread as a single-stripe OpenCV parallel region, so the OpenCV
// calls inside it run serially there instead of waking the whole worker pool. The per-frame and
// per-keyframe stages are too small to gain from the pool: waking it cost more CPU than the work
// itself. Network inference stays outside such regions: it does gain from the pool, and inside
// one it would run on a single thread. The process's thread setting is left as it is. OpenCV's nesting guard is process-wide:
// while such a stage runs, OpenCV calls on other threads run serially too (same results, briefly
// slower). Exceptions from `body` propagate.
template <typename Body>
auto runSerially(Body&& body) {
  using Result = decltype(body());
  if constexpr (std::is_void_v<Result>) {
    cv::parallel_for_(cv::Range(0, 1), [&](const cv::Range&) { body(); });
  } else {
    Result result{};
    cv::parallel_for_(cv::Range(0, 1), [&](const cv::Range&) { result = body(); });
    return result;
  }
}

}  // namespace lindqor
