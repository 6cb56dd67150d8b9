// Settings for runs under ThreadSanitizer, which sees the synchronisation of instrumented code
// only.
#if defined(__SANITIZE_THREAD__)

#include <opencv2/core/utility.hpp>

// GDAL, which OpenCV asks about every image file, takes two locks of its own in both orders
// within single calls on one thread; that is the library's affair, not a deadlock of ours.
extern "C" const char* __tsan_default_suppressions() { return "deadlock:libgdal.so\n"; }

namespace {

// OpenCV's thread pool (TBB) hands loop bodies to its threads through synchronisation this
// build cannot see, so every parallel loop would be reported as a race: run them in turn.
const bool kSequentialOpenCv = [] {
  cv::setNumThreads(0);
  return true;
}();

}  // namespace

#endif
