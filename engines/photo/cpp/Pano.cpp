#include "photo/cpp/Pano.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <opencv2/imgproc.hpp>

#include "photo/cpp/LogInfo.h"
#include "photo/cpp/StitchResultCode.h"

namespace IMS {
namespace {

// Beyond this magnitude a corner is no usable pixel position (floats stop counting whole pixels).
constexpr double kMaxCoordinate = 1 << 24;
// A point of view qualifies only with a box area below this.
constexpr int64_t kNoViewArea = 1'000'000'000;
// The box must stay below 36,864,000 pixels before anything is drawn.
constexpr int64_t kMaxBoxArea = 36'863'999;
// Limits of the full-size rendering.
constexpr int kMaxSide = 20000;
constexpr int64_t kMaxRenderArea = 16'000'000;
// The handed-out panorama's longer side.
constexpr float kMaxOutputSide = 2000;
// The canvas keeps this many pixels around the box, so that no outline is cut off where the box
// later grows.
constexpr int kMargin = 2;
// A shot may cover at most this many times the point-of-view shot's area.
constexpr int64_t kMaxAreaRatio = 10;

const cv::Scalar kLastShotOutline(0, 255, 0);
const cv::Scalar kEarlierShotOutline(222, 222, 222);

// `m` (3x3, any real type) in double precision.
cv::Matx33d asMatx(const cv::Mat& m) {
  CV_Assert(m.rows == 3 && m.cols == 3 && m.channels() == 1);
  cv::Matx33d out;
  cv::Mat wrapper(3, 3, CV_64F, out.val);
  m.convertTo(wrapper, CV_64F);
  return out;
}

bool usableCoordinate(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate; }

// `p` mapped by `H`; empty when the image is no usable pixel position.
std::optional<cv::Point2d> mapPoint(const cv::Matx33d& H, cv::Point2d p) {
  const cv::Vec3d v = H * cv::Vec3d(p.x, p.y, 1);
  const cv::Point2d q(v[0] / v[2], v[1] / v[2]);
  if (!usableCoordinate(q.x) || !usableCoordinate(q.y)) return std::nullopt;
  return q;
}

}  // namespace

Pano::Pano(const cv::Mat& img, int index, std::string name) {
  cv::Mat identity = cv::Mat::eye(3, 3, CV_32F);
  add(img, identity, identity, cv::Mat::zeros(1, 1, CV_8UC1), index, nullptr, 0, std::move(name));
}

int Pano::add(const cv::Mat& img, cv::Mat& global, const cv::Mat& relative, const cv::Mat& mask, int index,
              int* pixelCor, int count, std::string name) {
  std::unique_ptr<int[]> correspondences(pixelCor);
  const cv::Mat first_from_shot =
      m_frames.empty() ? global : cv::Mat(asMatx(m_frames.back()->m_global_homo) * asMatx(global));
  // A rejected shot leaves the panorama as it was, so its point of view must not change either.
  const PointOfView before = m_pov;
  m_frames.push_back(std::make_unique<PanoFrame>(img, first_from_shot, relative, mask, index,
                                                 std::move(correspondences), count, std::move(name)));
  int result = kStitchOk;
  try {
    result = render(true);
  } catch (...) {
    m_frames.pop_back();
    m_pov = before;
    throw;
  }
  global = m_frames.back()->m_global_homo.clone();
  if (result != kStitchOk) {
    m_frames.pop_back();
    m_pov = before;
  }
  return result;
}

std::optional<cv::Rect> Pano::boxInView(const cv::Matx33d& pov_from_first) const {
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = min_x;
  double max_x = -min_x;
  double max_y = -min_x;
  for (const auto& frame : m_frames) {
    const cv::Matx33d pov_from_shot = pov_from_first * asMatx(frame->m_global_homo);
    for (const cv::Point2f& corner : frame->m_box_corners) {
      const std::optional<cv::Point2d> p = mapPoint(pov_from_shot, corner);
      if (!p) return std::nullopt;
      min_x = std::min(min_x, p->x);
      min_y = std::min(min_y, p->y);
      max_x = std::max(max_x, p->x);
      max_y = std::max(max_y, p->y);
    }
  }
  const int x = static_cast<int>(std::floor(min_x));
  const int y = static_cast<int>(std::floor(min_y));
  return cv::Rect(x, y, static_cast<int>(std::floor(max_x)) - x + 1, static_cast<int>(std::floor(max_y)) - y + 1);
}

void Pano::bestPOV() {
  if (m_frames.empty()) {
    m_pov = PointOfView();
    return;
  }
  int64_t best_area = kNoViewArea;
  bool found = false;
  for (size_t i = 0; i < m_frames.size(); ++i) {
    bool invertible = false;
    const cv::Matx33d pov_from_first = asMatx(m_frames[i]->m_global_homo).inv(cv::DECOMP_LU, &invertible);
    if (!invertible) continue;
    const std::optional<cv::Rect> box = boxInView(pov_from_first);
    if (!box) continue;
    const int64_t area = int64_t{box->width} * box->height;
    if (area > 0 && area < best_area) {
      m_pov = {pov_from_first, m_frames[i]->m_index, static_cast<int>(i), *box};
      best_area = area;
      found = true;
    }
  }
  if (found) return;

  // No shot can hold the others: fall back to the first; render rejects its box when it has none.
  PointOfView fallback;
  fallback.index = m_frames.front()->m_index;
  fallback.list_index = 0;
  bool invertible = false;
  const cv::Matx33d pov_from_first = asMatx(m_frames.front()->m_global_homo).inv(cv::DECOMP_LU, &invertible);
  if (invertible) {
    fallback.pov_from_first = pov_from_first;
    fallback.bbox = boxInView(pov_from_first).value_or(cv::Rect());
  }
  m_pov = fallback;
}

int Pano::render(bool reuse_canvas) {
  if (m_frames.empty()) {
    m_panorama.release();
    m_pov = PointOfView();
    m_canvas = Canvas();
    return kStitchOk;
  }
  bestPOV();

  const cv::Mat& first_img = m_frames.front()->m_shot_img;
  const int64_t shot_area = int64_t{first_img.rows} * first_img.cols * static_cast<int64_t>(m_frames.size());
  if (shot_area < 1 || shot_area > std::numeric_limits<int32_t>::max()) return kStitchShotArea;

  const cv::Rect box = m_pov.bbox;
  const int64_t box_area = int64_t{box.width} * box.height;
  if (box_area < 1 || box_area > kMaxBoxArea) {
    logBoxRejected("large num_f:");
    return kStitchBoxArea;
  }
  if (box_area >= 4 * shot_area) {
    logBoxRejected("whole num_f:");
    return kStitchBoxArea;
  }

  // Every check runs before the canvas exists, so a rejected render allocates nothing.
  const cv::Matx33d canvas_from_pov(1, 0, -box.x, 0, 1, -box.y, 0, 0, 1);
  const cv::Mat& pov_img = m_frames[static_cast<size_t>(m_pov.list_index)]->m_shot_img;
  std::vector<cv::Mat> canvas_from_shot;
  canvas_from_shot.reserve(m_frames.size());
  for (size_t i = 0; i < m_frames.size(); ++i) {
    const PanoFrame& frame = *m_frames[i];
    canvas_from_shot.emplace_back(canvas_from_pov * m_pov.pov_from_first * asMatx(frame.m_global_homo));
    if (static_cast<int>(i) != m_pov.list_index && isStrangPolygon(canvas_from_shot.back(), frame.m_shot_img, pov_img)) {
      m_panorama.release();
      return kStitchStrangePolygon;
    }
  }
  if (box.width > kMaxSide || box.height > kMaxSide || box_area > kMaxRenderArea) return kStitchTooLarge;

  // A canvas holding every shot but the newest, in the same point of view, only needs the newest
  // drawn: earlier shots stay where they were, whatever the box grew to.
  const bool reuse = reuse_canvas && m_canvas.pov == m_pov.list_index && m_canvas.shots + 1 == m_frames.size();
  Canvas canvas;
  canvas.pixels = cv::Mat::zeros(box.height + 2 * kMargin, box.width + 2 * kMargin, CV_8UC3);
  canvas.box = box;
  canvas.pov = m_pov.list_index;
  canvas.shots = m_frames.size();
  size_t next = 0;
  if (reuse) {
    const cv::Rect from(m_canvas.box.x - box.x, m_canvas.box.y - box.y, m_canvas.pixels.cols, m_canvas.pixels.rows);
    m_canvas.pixels.copyTo(canvas.pixels(from));
    next = m_frames.size() - 1;
    drawOutline(canvas.pixels, next - 1, box.tl() - cv::Point(kMargin, kMargin), kEarlierShotOutline);
  }
  for (size_t i = next; i < m_frames.size(); ++i) {
    drawShot(canvas, i);
    if (i + 1 < m_frames.size()) drawOutline(canvas.pixels, i, box.tl() - cv::Point(kMargin, kMargin), kEarlierShotOutline);
  }
  m_canvas = canvas;

  cv::Mat panorama = canvas.pixels(cv::Rect(kMargin, kMargin, box.width, box.height)).clone();
  drawOutline(panorama, m_frames.size() - 1, box.tl(), kLastShotOutline);
  const float scale = std::min(kMaxOutputSide / static_cast<float>(panorama.cols),
                               kMaxOutputSide / static_cast<float>(panorama.rows));
  if (scale < 1) cv::resize(panorama, panorama, cv::Size(), scale, scale, cv::INTER_LINEAR_EXACT);
  m_panorama = panorama;
  return kStitchOk;
}

void Pano::drawShot(Canvas& canvas, size_t i) const {
  const PanoFrame& frame = *m_frames[i];
  const cv::Matx33d pov_from_shot = m_pov.pov_from_first * asMatx(frame.m_global_homo);
  // The shot is warped into the rectangle around its own corners, in coordinates of that
  // rectangle: the same pixels whatever canvas the rectangle lies in.
  double min_x = std::numeric_limits<double>::infinity(), min_y = min_x, max_x = -min_x, max_y = -min_x;
  for (const cv::Point2f& corner : frame.m_box_corners) {
    const cv::Point2d p = *mapPoint(pov_from_shot, corner);  // the box check found them usable
    min_x = std::min(min_x, p.x), min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x), max_y = std::max(max_y, p.y);
  }
  const cv::Point origin(static_cast<int>(std::floor(min_x)), static_cast<int>(std::floor(min_y)));
  const cv::Rect patch(origin, cv::Point(static_cast<int>(std::floor(max_x)) + 1, static_cast<int>(std::floor(max_y)) + 1));
  const cv::Rect in_canvas = (patch - canvas.box.tl() + cv::Point(kMargin, kMargin)) & cv::Rect({}, canvas.pixels.size());
  if (in_canvas.empty()) return;
  const cv::Point patch_origin = in_canvas.tl() + canvas.box.tl() - cv::Point(kMargin, kMargin);
  const cv::Matx33d patch_from_pov(1, 0, -patch_origin.x, 0, 1, -patch_origin.y, 0, 0, 1);
  cv::Mat target = canvas.pixels(in_canvas);
  cv::warpPerspective(frame.m_shot_img, target, cv::Mat(patch_from_pov * pov_from_shot), target.size(), cv::INTER_LINEAR,
                      cv::BORDER_TRANSPARENT);
}

void Pano::drawOutline(cv::Mat& image, size_t i, cv::Point image_origin, const cv::Scalar& colour) const {
  const PanoFrame& frame = *m_frames[i];
  const cv::Matx33d pov_from_shot = m_pov.pov_from_first * asMatx(frame.m_global_homo);
  std::vector<cv::Point> outline;
  for (const cv::Point2f& corner : frame.m_box_corners) {
    const cv::Point2d p = *mapPoint(pov_from_shot, corner);
    outline.emplace_back(static_cast<int>(std::floor(p.x)) - image_origin.x, static_cast<int>(std::floor(p.y)) - image_origin.y);
  }
  cv::polylines(image, outline, true, colour, 1, cv::LINE_AA, 0);
}

bool Pano::isStrangPolygon(const cv::Mat& M, const cv::Mat& img, const cv::Mat& bestImg) {
  if (M.empty() || img.empty() || bestImg.empty()) return true;
  const cv::Matx33d H = asMatx(M);

  // The outer corners (cols and rows, not cols - 1), rounded up to whole pixels.
  const double w = img.cols;
  const double h = img.rows;
  const std::array<cv::Point2d, 4> corners = {{{0, 0}, {w, 0}, {w, h}, {0, h}}};
  std::array<cv::Point2d, 4> P;
  for (size_t k = 0; k < 4; ++k) {
    const cv::Vec3d v = H * cv::Vec3d(corners[k].x, corners[k].y, 1);
    const double x = std::ceil(v[0] / (v[2] + 1e-6));
    const double y = std::ceil(v[1] / (v[2] + 1e-6));
    if (!usableCoordinate(x) || !usableCoordinate(y)) return true;
    P[k] = {x, y};
  }

  // Corner angles in whole degrees: one sharp corner is allowed, two are not; nor very uneven ones.
  int sharp = 0;
  int min_angle = std::numeric_limits<int>::max();
  int max_angle = std::numeric_limits<int>::min();
  for (size_t k = 0; k < 4; ++k) {
    const cv::Point2d a = P[(k + 3) % 4] - P[k];
    const cv::Point2d b = P[(k + 1) % 4] - P[k];
    const double lengths = std::hypot(a.x, a.y) * std::hypot(b.x, b.y);
    if (lengths == 0) return true;
    // Rounding can push the cosine of a straight or null angle just past +-1.
    const double cosine = std::clamp(a.dot(b) / lengths, -1.0, 1.0);
    // 3.1415925, not pi: the approximation decides which borderline angles round up.
    const int angle = static_cast<int>(std::acos(cosine) * 180 / 3.1415925 + 0.5);
    if (angle <= 30 && ++sharp >= 2) return true;
    min_angle = std::min(min_angle, angle);
    max_angle = std::max(max_angle, angle);
  }
  if (max_angle - min_angle > 109) return true;

  // Sides P1-P2 and P3-P0 crossing each other.
  const double E = (P[2].x - P[1].x) * (P[0].y - P[3].y) - (P[0].x - P[3].x) * (P[2].y - P[1].y);
  if (std::fabs(E) >= 1e-8) {
    const double s = ((P[2].x - P[1].x) * (P[0].y - P[1].y) - (P[0].x - P[1].x) * (P[2].y - P[1].y)) / E;
    const double t = ((P[0].x - P[1].x) * (P[0].y - P[3].y) - (P[0].y - P[1].y) * (P[0].x - P[3].x)) / E;
    if (s >= 0 && s <= 1 && t >= 0 && t <= 1) return true;
  }

  // Convex: each diagonal separates the two other corners.
  const auto cross = [](cv::Point2d a, cv::Point2d b) { return a.x * b.y - a.y * b.x; };
  const bool convex = cross(P[2] - P[1], P[3] - P[1]) * cross(P[3] - P[1], P[0] - P[1]) > 0 &&
                      cross(P[0] - P[2], P[1] - P[2]) * cross(P[3] - P[2], P[0] - P[2]) > 0;
  if (!convex) return true;

  std::vector<cv::Point> quad;
  for (const cv::Point2d& p : P) quad.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
  const double area = cv::contourArea(quad);
  return area <= 0 || area >= static_cast<double>(kMaxAreaRatio * bestImg.rows * int64_t{bestImg.cols});
}

bool Pano::backOne() {
  if (m_frames.empty()) return false;
  m_frames.pop_back();
  m_canvas = Canvas();
  return true;
}

void Pano::clear() {
  m_frames.clear();
  m_canvas = Canvas();
}

std::vector<const PanoFrame*> Pano::getFrames() const {
  std::vector<const PanoFrame*> frames;
  frames.reserve(m_frames.size());
  for (const auto& frame : m_frames) frames.push_back(frame.get());
  return frames;
}

void Pano::logBoxRejected(const char* reason) const {
  LogInfo& log = *LogInfo::getInstance();
  const cv::Mat& first_img = m_frames.front()->m_shot_img;
  log << log.getTime() << " SDK_LOG " << reason << m_frames.size() << " img w/h" << first_img.cols << "/"
      << first_img.rows << " pano_w/h:" << m_pov.bbox.width << "/" << m_pov.bbox.height;
  log.logNewLine();
}

}  // namespace IMS
