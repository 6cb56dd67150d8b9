#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace cvml {

// Replaces `image` by its letterboxed form of exactly `size`: scaled by one
// factor r (capped at 1 unless `scale_up`, or fitted per axis when `stretch`)
// and bordered with `border_value`; an odd border puts the extra pixel at the
// bottom or right. `ratio` becomes {r, r}, `pad` the total border widths
// {dw, dh} in output pixels. Throws cv::Exception on an empty image.
void letter_box(std::vector<float>& ratio, std::vector<float>& pad, cv::Mat& image, cv::Size& size,
                int border_value, bool stretch, bool scale_up);

}  // namespace cvml
