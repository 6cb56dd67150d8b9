// The keyframes of one run, handed from the frame thread to the worker without a lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "flow/src/stitch/frame.h"

namespace lindqor {

// Room for every keyframe of a run is reserved before the first one arrives, so appending
// never moves an entry; an entry is complete before the count that covers it is published
// (release), and the worker reads only entries below the count it loaded (acquire).
class KeyframeList {
 public:
  // Reserves room for `capacity` keyframes; call before the first append.
  void reserve(size_t capacity) { frames_.reserve(capacity); }
  // Room reserved.
  size_t capacity() const { return frames_.capacity(); }

  // Frame thread: appends `frame` and publishes it. Requires published() < capacity().
  void append(Frame frame) {
    frames_.push_back(std::move(frame));
    published_.store(frames_.size(), std::memory_order_release);
  }

  // Keyframes that may be read.
  size_t published() const { return published_.load(std::memory_order_acquire); }

  // Keyframe i, i < published().
  Frame& operator[](size_t i) { return frames_.data()[i]; }

  // Empties the list; only while no worker runs and the frame thread is locked out.
  void clear() {
    frames_.clear();
    published_.store(0, std::memory_order_release);
  }

 private:
  std::vector<Frame> frames_;          // capacity fixed per run
  std::atomic<size_t> published_{0};   // entries complete and visible to the worker
};

}  // namespace lindqor
