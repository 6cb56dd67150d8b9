#include "shelfsim/occluder.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "shelfsim/error.h"

namespace shelfsim {
namespace {

// Smooth coloured blotches about `cell` texels across, of the given amplitude, over `image`.
void addBlotches(cv::Mat& image, int cell, double amplitude, cv::RNG& rng) {
  cv::Mat grid(image.rows / cell + 2, image.cols / cell + 2, CV_8UC3);
  rng.fill(grid, cv::RNG::UNIFORM, 0, 256);
  cv::Mat smooth;
  cv::resize(grid, smooth, image.size(), 0, 0, cv::INTER_CUBIC);
  cv::addWeighted(image, 1.0, smooth, amplitude / 128.0, -amplitude, image);
}

}  // namespace

Occluder passerBy(const CameraPath& path, const CameraSpec& camera, Crossing crossing,
                  std::uint64_t seed) {
  if (crossing.empty()) throw Error("a passer-by needs a crossing that ends after it starts");
  const Pose from = path.at(crossing.from_s), to = path.at(crossing.to_s);
  const double f = focalLength(camera);
  Occluder o;
  o.depth_mm = 0.5 * from.distance_mm;
  // Half the view's width and height where the passer-by walks, at both ends of the crossing.
  const double half_w0 = 0.5 * camera.width / f * (from.distance_mm - o.depth_mm);
  const double half_w1 = 0.5 * camera.width / f * (to.distance_mm - o.depth_mm);
  const double half_h = 0.5 * camera.height / f * (from.distance_mm - o.depth_mm);
  o.width_mm = 2 * half_w0 / 3;
  o.height_mm = 3 * half_h;
  o.top_mm = from.y_mm - 0.7 * half_h;
  // A tenth of the view's width beyond its edges: out of view even with hand shake.
  o.x_from_mm = from.x_mm + 1.1 * half_w0 + 0.5 * o.width_mm;
  o.x_to_mm = to.x_mm - 1.1 * half_w1 - 0.5 * o.width_mm;
  o.crossing = crossing;
  o.seed = seed;
  return o;
}

OccluderView::OccluderView(const Occluder& occluder, double texels_per_mm)
    : occluder_(occluder), texels_per_mm_(texels_per_mm) {
  if (!(occluder.depth_mm > 0) || !(occluder.width_mm > 0) || !(occluder.height_mm > 0) ||
      !(texels_per_mm > 0))
    throw Error("an occluder needs a positive depth, width, height and resolution");
  const int w = std::max(8, int(std::lround(occluder.width_mm * texels_per_mm)));
  const int h = std::max(8, int(std::lround(occluder.height_mm * texels_per_mm)));
  if (double(w) * h > 1e8) throw Error("the occluder is too large for its resolution");

  // The silhouette: a head, a neck, and a body with rounded shoulders down to the bottom.
  const double r = 0.19 * w;                 // head radius
  const double shoulder_y = 2.5 * r;         // where the shoulders start
  const double round = 0.16 * w;             // the shoulders' radius
  cv::Mat shape = cv::Mat::zeros(h, w, CV_8UC1);
  constexpr int kShift = 4;
  auto fixed = [](double v) { return int(std::lround(v * (1 << kShift))); };
  auto disc = [&](double x, double y, double radius) {
    cv::circle(shape, {fixed(x), fixed(y)}, fixed(radius), cv::Scalar(255), cv::FILLED,
               cv::LINE_AA, kShift);
  };
  auto box = [&](double x0, double y0, double x1, double y1) {
    cv::rectangle(shape, {fixed(x0), fixed(y0)}, {fixed(x1), fixed(y1)}, cv::Scalar(255),
                  cv::FILLED, cv::LINE_AA, kShift);
  };
  disc(0.5 * w, r, r);
  box(0.5 * w - 0.45 * r, 1.5 * r, 0.5 * w + 0.45 * r, shoulder_y + 1);
  disc(round, shoulder_y + round, round);
  disc(w - round, shoulder_y + round, round);
  box(round, shoulder_y, w - round, h);
  box(0, shoulder_y + round, w, h);
  shape.convertTo(shape_, CV_32F, 1.0 / 255);

  // Clothes with a pattern of their own (stripes and blotches), a plain face, dark hair.
  cv::RNG rng(occluder.seed ^ 0x5061737365ull);  // "Passe": apart from the scene's streams
  texture_.create(h, w, CV_8UC3);
  const cv::Scalar cloth(rng.uniform(40, 220), rng.uniform(40, 220), rng.uniform(40, 220));
  texture_.setTo(cloth);
  const int stripe = std::max(2, w / 9);
  for (int y = int(shoulder_y); y < h; y += 2 * stripe)
    texture_(cv::Range(y, std::min(h, y + stripe)), cv::Range::all()) *= 0.6;
  addBlotches(texture_, std::max(2, w / 10), 60, rng);
  const cv::Rect head(0, 0, w, int(std::ceil(shoulder_y)));
  texture_(head).setTo(cv::Scalar(150, 175, 215));
  cv::ellipse(texture_, cv::Point(w / 2, int(r)), cv::Size(int(r), int(r)), 0, 180, 360,
              cv::Scalar(30, 35, 45), cv::FILLED);
}

bool OccluderView::present(double t_s) const {
  return !occluder_.crossing.empty() && t_s >= occluder_.crossing.from_s &&
         t_s <= occluder_.crossing.to_s;
}

cv::Matx33d OccluderView::frameFromOccluder(const CameraSpec& camera, const Pose& pose) const {
  Pose nearer = pose;
  nearer.distance_mm -= occluder_.depth_mm;
  return frameFromScene(camera, nearer);
}

cv::Matx33d OccluderView::frameFromTexture(const CameraSpec& camera, const Pose& pose,
                                           double t_s) const {
  const Crossing& c = occluder_.crossing;
  const double s = (t_s - c.from_s) / (c.to_s - c.from_s);
  const double centre = occluder_.x_from_mm + (occluder_.x_to_mm - occluder_.x_from_mm) * s;
  const double k = 1 / texels_per_mm_;
  const cv::Matx33d occluder_from_texture(k, 0, centre - 0.5 * occluder_.width_mm,
                                          0, k, occluder_.top_mm, 0, 0, 1);
  return frameFromOccluder(camera, pose) * occluder_from_texture;
}

cv::Mat OccluderView::alpha(const cv::Matx33d& frame_from_texture, cv::Size size) const {
  cv::Mat a;
  cv::warpPerspective(shape_, a, cv::Mat(frame_from_texture), size, cv::INTER_LINEAR,
                      cv::BORDER_CONSTANT, cv::Scalar(0));
  return a;
}

void OccluderView::draw(cv::Mat& frame, const CameraSpec& camera, const Pose& pose,
                        double t_s) const {
  // Nothing to draw while nobody is there or the camera is not in front of the occluder.
  if (!present(t_s) || !(pose.distance_mm > occluder_.depth_mm)) return;
  const cv::Matx33d frame_from_texture = frameFromTexture(camera, pose, t_s);
  const cv::Mat a = alpha(frame_from_texture, frame.size());
  cv::Mat look;
  cv::warpPerspective(texture_, look, cv::Mat(frame_from_texture), frame.size(),
                      cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  // frame = frame + (look - frame) * alpha, pixel by pixel.
  for (int y = 0; y < frame.rows; ++y) {
    const float* ay = a.ptr<float>(y);
    const cv::Vec3b* ly = look.ptr<cv::Vec3b>(y);
    cv::Vec3b* fy = frame.ptr<cv::Vec3b>(y);
    for (int x = 0; x < frame.cols; ++x) {
      if (ay[x] <= 0) continue;
      for (int c = 0; c < 3; ++c)
        fy[x][c] = cv::saturate_cast<uchar>(fy[x][c] + (ly[x][c] - fy[x][c]) * ay[x]);
    }
  }
}

cv::Mat OccluderView::mask(const CameraSpec& camera, const Pose& pose, double t_s) const {
  const cv::Size size(camera.width, camera.height);
  if (!present(t_s) || !(pose.distance_mm > occluder_.depth_mm))
    return cv::Mat::zeros(size, CV_8UC1);
  cv::Mat m;
  cv::compare(alpha(frameFromTexture(camera, pose, t_s), size), 0, m, cv::CMP_GT);
  return m;
}

}  // namespace shelfsim
