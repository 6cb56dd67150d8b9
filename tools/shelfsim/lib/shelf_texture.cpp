#include "shelf_texture.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

namespace shelfsim {
namespace {

// region += blotches about `cell` pixels across, of the given amplitude.
void addBlotches(cv::Mat region, int cell, double amplitude, bool coloured, cv::RNG& rng) {
  if (region.empty()) return;
  const cv::Size coarse(region.cols / cell + 2, region.rows / cell + 2);
  cv::Mat grid(coarse, coloured ? CV_8UC3 : CV_8UC1);
  rng.fill(grid, cv::RNG::UNIFORM, 0, 256);
  cv::Mat smooth;
  cv::resize(grid, smooth, region.size(), 0, 0, cv::INTER_CUBIC);
  if (!coloured) cv::cvtColor(smooth, smooth, cv::COLOR_GRAY2BGR);
  // region + (smooth - 128) * amplitude / 128
  cv::addWeighted(region, 1.0, smooth, amplitude / 128.0, -amplitude, region);
}

// Everything is drawn in millimetres and converted here, so layouts do not depend on the
// texture resolution. Every random draw is its own statement, so a seed paints the same
// shelf with any compiler (argument order is unspecified); the statements keep the order
// of the first published scenes, which other suites' expectations were measured on.
class Painter {
 public:
  Painter(cv::Mat& canvas, double pixels_per_mm, cv::RNG& rng, int facings, ShelfLayout* layout)
      : canvas_(canvas), ppmm_(pixels_per_mm), rng_(rng), facings_(facings), layout_(layout) {}

  void wall();
  void shelfRows();

 private:
  int px(double mm) const { return int(std::lround(mm * ppmm_)); }
  cv::Point pt(double x, double y) const { return {px(x), px(y)}; }
  cv::Rect rect(double x, double y, double w, double h) const {
    return cv::Rect(pt(x, y), pt(x + w, y + h)) & cv::Rect({}, canvas_.size());
  }
  cv::Scalar vividColour();
  cv::Scalar contrastTo(const cv::Scalar& c);
  std::string randomText(int min_len, int max_len, const char* alphabet);
  void noise(cv::Mat region, double cell_mm, double amplitude, bool coloured);
  void text(const std::string& s, cv::Rect box, cv::Scalar colour, int font);
  void product(double x, double y, double w, double h);
  void priceTag(double x, double y, double w, double h);
  void barcode(cv::Rect box);
  // Keeps a facing just painted (or copied) in the layout, as it looks now: later neighbours
  // may paint over its edges on the canvas, never on its layer.
  void keepFacing(cv::Rect texels, int product, int facing, const cv::Mat& look);
  // Copies of the facing at `face` to its right, up to facings_ - 1 of them while they fit
  // before `right_mm`; returns how far the last one ends, in mm.
  double repeat(cv::Rect face, double x, double w, double right_mm, int product);

  cv::Mat& canvas_;
  double ppmm_;
  cv::RNG& rng_;
  int facings_;
  ShelfLayout* layout_;
  int products_ = 0;
};

void Painter::keepFacing(cv::Rect texels, int product, int facing, const cv::Mat& look) {
  if (layout_ && texels.area() > 0) layout_->facings.push_back({texels, look, product, facing});
}

double Painter::repeat(cv::Rect face, double x, double w, double right_mm, int product) {
  const int copies = rng_.uniform(0, facings_);
  const double pitch = w + rng_.uniform(1.0, 5.0);
  if (face.area() == 0) return x + w;
  const cv::Mat look = canvas_(face).clone();
  keepFacing(face, product, 0, look);
  double end = x + w;
  for (int k = 1; k <= copies; ++k) {
    if (x + k * pitch + w > right_mm) break;
    // Whole texels apart, so every copy is the same texels exactly.
    const cv::Rect copy = face + cv::Point(px(k * pitch), 0);
    if ((copy & cv::Rect({}, canvas_.size())) != copy) break;
    look.copyTo(canvas_(copy));
    keepFacing(copy, product, k, look);
    end = x + k * pitch + w;
  }
  return end;
}

cv::Scalar Painter::vividColour() {
  const int value = rng_.uniform(80, 256);
  const int saturation = rng_.uniform(70, 256);
  const int hue = rng_.uniform(0, 180);
  cv::Mat hsv(1, 1, CV_8UC3, cv::Scalar(hue, saturation, value));
  cv::Mat bgr;
  cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
  const cv::Vec3b c = bgr.at<cv::Vec3b>(0, 0);
  return {double(c[0]), double(c[1]), double(c[2])};
}

cv::Scalar Painter::contrastTo(const cv::Scalar& c) {
  const double luma = 0.114 * c[0] + 0.587 * c[1] + 0.299 * c[2];
  const double v = luma > 128 ? rng_.uniform(0, 60) : rng_.uniform(200, 256);
  return {v, v, v};
}

std::string Painter::randomText(int min_len, int max_len, const char* alphabet) {
  const int n = rng_.uniform(min_len, max_len + 1);
  const int size = int(std::char_traits<char>::length(alphabet));
  std::string s;
  for (int i = 0; i < n; ++i) s += alphabet[rng_.uniform(0, size)];
  return s;
}

// Smooth random blotches about cell_mm across, added to the region: texture on every flat
// area. Kept in 8 bits throughout, where OpenCV's resampling and blending are fast.
void Painter::noise(cv::Mat region, double cell_mm, double amplitude, bool coloured) {
  addBlotches(region, std::max(1, px(cell_mm)), amplitude, coloured, rng_);
}

void Painter::text(const std::string& s, cv::Rect box, cv::Scalar colour, int font) {
  if (box.width < 4 || box.height < 4 || s.empty()) return;
  int baseline = 0;
  const cv::Size unit = cv::getTextSize(s, font, 1.0, 1, &baseline);
  const double scale = std::min(box.width / double(unit.width),
                                box.height / double(unit.height + baseline));
  const int thickness = std::max(1, int(scale * rng_.uniform(1.0, 2.5)));
  const cv::Size size = cv::getTextSize(s, font, scale, thickness, &baseline);
  const cv::Point origin(box.x + (box.width - size.width) / 2,
                         box.y + (box.height + size.height - baseline) / 2);
  cv::putText(canvas_, s, origin, font, scale, colour, thickness, cv::LINE_AA);
}

// A dark back wall: coloured blotches of about 60 mm over grey ones of about 6 mm.
void Painter::wall() {
  const int red = rng_.uniform(40, 90);
  const int green = rng_.uniform(40, 90);
  const int blue = rng_.uniform(40, 90);
  canvas_.setTo(cv::Scalar(blue, green, red));
  noise(canvas_, 60, 25, true);
  noise(canvas_, 6, 14, false);
}

void Painter::barcode(cv::Rect box) {
  for (int x = box.x; x < box.x + box.width;) {
    const int bar = rng_.uniform(1, 4) * std::max(1, px(0.4));
    if (rng_.uniform(0, 2))
      cv::rectangle(canvas_, cv::Rect(x, box.y, bar, box.height) & box, cv::Scalar::all(20),
                    cv::FILLED);
    x += bar;
  }
}

void Painter::priceTag(double x, double y, double w, double h) {
  const cv::Rect tag = rect(x, y, w, h);
  const bool yellow = rng_.uniform(0, 3) == 0;
  canvas_(tag).setTo(yellow ? cv::Scalar(40, 220, 250) : cv::Scalar(235, 240, 240));
  cv::rectangle(canvas_, tag, cv::Scalar::all(90), std::max(1, px(0.5)));
  const std::string cents = randomText(2, 2, "0123456789");
  const int units = rng_.uniform(0, 100);
  const std::string price = std::to_string(units) + "." + cents;
  text(price, rect(x + w * 0.05, y + h * 0.08, w * 0.6, h * 0.55), cv::Scalar(20, 20, 200),
       cv::FONT_HERSHEY_DUPLEX);
  const std::string code = randomText(5, 9, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
  text(code, rect(x + w * 0.05, y + h * 0.68, w * 0.55, h * 0.25), cv::Scalar::all(30),
       cv::FONT_HERSHEY_PLAIN);
  barcode(rect(x + w * 0.68, y + h * 0.15, w * 0.28, h * 0.7));
}

void Painter::product(double x, double y, double w, double h) {
  const cv::Rect face = rect(x, y, w, h);
  if (face.area() == 0) return;
  cv::Mat region = canvas_(face);

  // Base: a gradient between two colours, top to bottom or left to right.
  const cv::Scalar a = vividColour(), b = vividColour();
  const bool vertical = rng_.uniform(0, 2);
  const int steps = vertical ? face.height : face.width;
  for (int i = 0; i < steps; ++i) {
    const double s = steps > 1 ? i / double(steps - 1) : 0.0;
    const cv::Scalar c = a * (1 - s) + b * s;
    if (vertical) region.row(i).setTo(c);
    else region.col(i).setTo(c);
  }

  // Decorations: a band, blobs and polygons in random colours.
  if (rng_.uniform(0, 2)) {
    const double band_y = y + h * rng_.uniform(0.1, 0.7);
    const cv::Scalar band_colour = vividColour();
    const double band_h = h * rng_.uniform(0.08, 0.25);
    cv::rectangle(canvas_, rect(x, band_y, w, band_h), band_colour, cv::FILLED, cv::LINE_AA);
  }
  const int shapes = rng_.uniform(3, 8);
  for (int i = 0; i < shapes; ++i) {
    const double cy = y + h * rng_.uniform(0.1, 0.9);
    const double cx = x + w * rng_.uniform(0.1, 0.9);
    const cv::Point c = pt(cx, cy);
    const double r = std::min(w, h) * rng_.uniform(0.05, 0.3);
    const cv::Scalar colour = vividColour();
    switch (rng_.uniform(0, 3)) {
      case 0: {
        const double angle = rng_.uniform(0.0, 180.0);
        const cv::Size axes(px(r), px(r * rng_.uniform(0.4, 1.0)));
        cv::ellipse(canvas_, c, axes, angle, 0, 360, colour, cv::FILLED, cv::LINE_AA);
        break;
      }
      case 1: {
        std::vector<cv::Point> poly;
        const int corners = rng_.uniform(3, 7);
        for (int k = 0; k < corners; ++k) {
          const int dy = px(rng_.uniform(-r, r));
          const int dx = px(rng_.uniform(-r, r));
          poly.push_back(c + cv::Point(dx, dy));
        }
        cv::fillPoly(canvas_, std::vector<std::vector<cv::Point>>{poly}, colour, cv::LINE_AA);
        break;
      }
      default: {
        const int thickness = std::max(1, px(rng_.uniform(0.8, 3.0)));
        const int dy = px(rng_.uniform(-r, r));
        const int dx = px(rng_.uniform(-2 * r, 2 * r));
        const cv::Point end = c + cv::Point(dx, dy);
        cv::line(canvas_, c, end, colour, thickness, cv::LINE_AA);
      }
    }
  }
  noise(region, 4, 10, true);

  // Printed label: a brand name and a few lines of small print.
  static constexpr int kFonts[] = {cv::FONT_HERSHEY_SIMPLEX, cv::FONT_HERSHEY_DUPLEX,
                                   cv::FONT_HERSHEY_COMPLEX, cv::FONT_HERSHEY_TRIPLEX,
                                   cv::FONT_HERSHEY_SCRIPT_SIMPLEX};
  const cv::Scalar ink = contrastTo(a);
  const int brand_font = kFonts[rng_.uniform(0, 5)];
  const double brand_y = y + h * rng_.uniform(0.05, 0.35);
  const std::string brand = randomText(3, 8, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  text(brand, rect(x + w * 0.08, brand_y, w * 0.84, h * 0.2), ink, brand_font);
  const int lines = rng_.uniform(1, 4);
  for (int i = 0; i < lines; ++i) {
    const std::string line = randomText(6, 14, "abcdefghijklmnopqrstuvwxyz0123456789 %");
    text(line, rect(x + w * 0.1, y + h * (0.6 + 0.1 * i), w * 0.8, h * 0.07), ink,
         cv::FONT_HERSHEY_PLAIN);
  }
  cv::rectangle(canvas_, face, a * 0.5, std::max(1, px(0.8)));
}

void Painter::shelfRows() {
  const double width = canvas_.cols / ppmm_, height = canvas_.rows / ppmm_;
  double top = rng_.uniform(20.0, 60.0);
  while (true) {
    const double row = rng_.uniform(280.0, 420.0);
    if (top + row > height - 40) break;
    const double edge = rng_.uniform(35.0, 48.0);
    const double edge_top = top + row - edge;

    // Products stand on the shelf below them, each one different; with facings, each
    // printed up to that many times side by side.
    double x = rng_.uniform(5.0, 30.0);
    while (true) {
      const double w = rng_.uniform(50.0, 220.0);
      if (x + w > width - 5) break;
      const double h = (edge_top - top - 10) * rng_.uniform(0.45, 0.95);
      const int index = products_++;
      if (facings_ > 1) {
        // Its decorations stay on its face, so no neighbour spoils a repeat.
        const cv::Rect around = rect(x - w, edge_top - 2 * h, 3 * w, 3 * h);
        const cv::Mat before = canvas_(around).clone();
        product(x, edge_top - h, w, h);
        const cv::Rect face = rect(x, edge_top - h, w, h);
        const cv::Mat look = canvas_(face).clone();
        before.copyTo(canvas_(around));
        look.copyTo(canvas_(face));
      } else {
        product(x, edge_top - h, w, h);
      }
      if (facings_ > 1) {
        x = repeat(rect(x, edge_top - h, w, h), x, w, width - 5, index) + rng_.uniform(2.0, 15.0);
      } else {
        const cv::Rect face = rect(x, edge_top - h, w, h);
        if (layout_ && face.area() > 0) keepFacing(face, index, 0, canvas_(face).clone());
        x += w + rng_.uniform(2.0, 15.0);
      }
    }

    // The shelf edge: a lit strip with a price rail and tags.
    const cv::Scalar strip = cv::Scalar::all(rng_.uniform(170, 230));
    canvas_(rect(0, edge_top, width, edge)).setTo(strip);
    noise(canvas_(rect(0, edge_top, width, edge)), 5, 10, false);
    cv::line(canvas_, pt(0, edge_top + 2), pt(width, edge_top + 2), strip * 0.6,
             std::max(1, px(1.0)));
    double tag_x = rng_.uniform(5.0, 60.0);
    while (tag_x < width - 60) {
      const double tag_w = rng_.uniform(32.0, 55.0);
      const double tag_h = edge * rng_.uniform(0.6, 0.75);
      priceTag(tag_x, edge_top + edge * 0.18, tag_w, tag_h);
      tag_x += tag_w + rng_.uniform(25.0, 180.0);
    }
    const cv::Rect strip_texels = rect(0, edge_top, width, edge);
    if (layout_ && strip_texels.area() > 0)
      layout_->strips.push_back({strip_texels, canvas_(strip_texels).clone()});
    top += row;
  }
}

}  // namespace

void soften(cv::Mat& bgr) {
  // Soften the finest detail so no view, however it samples the texture, aliases; colour
  // more than brightness, as a camera's colour mosaic resolves it.
  cv::Mat ycrcb, planes[3];
  cv::cvtColor(bgr, ycrcb, cv::COLOR_BGR2YCrCb);
  cv::split(ycrcb, planes);
  cv::GaussianBlur(planes[0], planes[0], cv::Size(), 0.8);
  cv::GaussianBlur(planes[1], planes[1], cv::Size(), 1.5);
  cv::GaussianBlur(planes[2], planes[2], cv::Size(), 1.5);
  cv::merge(planes, 3, ycrcb);
  cv::cvtColor(ycrcb, bgr, cv::COLOR_YCrCb2BGR);
}

namespace {

cv::Mat paint(std::uint64_t seed, const SceneSpec& spec, ShelfLayout* layout) {
  const cv::Size size(int(std::lround(spec.width_mm * spec.pixels_per_mm)),
                      int(std::lround(spec.height_mm * spec.pixels_per_mm)));
  cv::Mat canvas(size, CV_8UC3);
  cv::RNG rng(seed);
  Painter painter(canvas, spec.pixels_per_mm, rng, spec.facings, layout);
  painter.wall();
  if (layout) layout->wall = canvas.clone();
  painter.shelfRows();
  return canvas;
}

}  // namespace

cv::Mat paintShelf(std::uint64_t seed, const SceneSpec& spec) {
  cv::Mat canvas = paint(seed, spec, nullptr);
  soften(canvas);
  return canvas;
}

ShelfLayout paintShelfLayout(std::uint64_t seed, const SceneSpec& spec) {
  ShelfLayout layout;
  paint(seed, spec, &layout);
  return layout;
}

}  // namespace shelfsim
