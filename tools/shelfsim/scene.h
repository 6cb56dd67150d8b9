#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace shelfsim {

// A stretch of plain shelf back with no texture at all, across the scene's full height.
struct BlankBand {
  double x_mm = 0.0;      // left edge
  double width_mm = 0.0;  // 0 for none

  bool empty() const { return !(width_mm > 0); }
};

// Size and texture resolution of a generated shelf scene.
struct SceneSpec {
  double width_mm = 3000.0;     // along the shelf
  double height_mm = 1600.0;    // floor to top
  double pixels_per_mm = 2.0;   // texture resolution; keep above the frames' pixels per mm
};

// A flat scene (a shelf front or a photo) with a pre-filtered texture pyramid, so any view
// of it renders without aliasing. Scene point (x, y) mm sits at texture pixel
// (x, y) * pixels_per_mm.
class Scene {
 public:
  // A deterministic shelf: rows with shelf edges, unique product boxes with printed labels,
  // price tags, and `band` painted over them. Throws Error for a non-positive size or
  // resolution, or a band that is not inside the scene.
  static Scene shelf(std::uint64_t seed, const SceneSpec& spec = {}, const BlankBand& band = {});

  // A photo read from a file (any format OpenCV reads) as the scene, width_mm wide.
  // Throws Error when the file cannot be read or width_mm is not positive.
  static Scene photo(const std::string& file, double width_mm);

  // A BGR image as the scene, width_mm wide. Throws Error for an empty or non-BGR image.
  static Scene fromImage(const cv::Mat& bgr, double width_mm, std::string source = "image");

  double widthMm() const { return width_mm_; }
  double heightMm() const { return height_mm_; }
  double pixelsPerMm() const { return pixels_per_mm_; }
  // "shelf" for generated scenes, "photo" for images.
  const std::string& kind() const { return kind_; }
  // Seed of a generated shelf, or the photo's file name.
  const std::string& source() const { return source_; }
  // The plain stretch of a generated shelf; empty when it has none.
  const BlankBand& blankBand() const { return blank_band_; }

  // 255 where a view through frame_from_scene shows the blank band, else 0.
  cv::Mat blankMask(const cv::Matx33d& frame_from_scene, cv::Size size) const;

  // The full-resolution texture, BGR.
  const cv::Mat& texture() const { return pyramid_.front(); }

  // The view of the scene through frame_from_scene, BGR 8-bit; black outside the scene.
  cv::Mat render(const cv::Matx33d& frame_from_scene, cv::Size size) const;

 private:
  Scene(cv::Mat texture, double pixels_per_mm, std::string kind, std::string source);
  // Levels 1 and up from level 0.
  void buildPyramid();

  std::vector<cv::Mat> pyramid_;  // level k has 2^-k of the texture's resolution
  double pixels_per_mm_;
  double width_mm_;
  double height_mm_;
  std::string kind_;
  std::string source_;
  BlankBand blank_band_;
};

}  // namespace shelfsim
