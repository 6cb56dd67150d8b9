#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "photo/cpp/PanoFrame.h"

namespace IMS {

// The shots of a photo series and their panorama. Each shot carries a homography into the first
// shot's pixels; the panorama is drawn in the frame of one shot (the point of view), the one in
// which all shots fit into the smallest box. Adding a shot draws only that shot when the point of
// view stays; any other change draws all shots again.
class Pano {
 public:
  // A panorama whose first shot is `img` with the identity as both homographies.
  Pano(const cv::Mat& img, int index, std::string name);

  // Appends a shot and renders. `global` maps it into the last shot's pixels and is rewritten to
  // map it into the first shot's. Takes over `pixelCor` (array new, may be null) in every case.
  // On a non-zero code the shot is removed again and the point of view is what it was before; on
  // an exception the panorama and `global` are left as they were.
  int add(const cv::Mat& img, cv::Mat& global, const cv::Mat& relative, const cv::Mat& mask, int index,
          int* pixelCor, int count, std::string name);

  // Renders all shots into the panorama: 0, or kStitchStrangePolygon (panorama emptied),
  // kStitchBoxArea, kStitchShotArea, kStitchTooLarge (panorama kept). With `reuse_canvas`, a canvas
  // that holds every shot but the last in the same point of view gets only the last one drawn: the
  // same picture, to within a grey level, in a fraction of the time.
  int render(bool reuse_canvas = false);

  // Chooses the point of view: the shot in whose frame the box around all shots has the smallest
  // area; ties keep the earlier shot; position 0 when no shot qualifies.
  void bestPOV();

  // Whether `img` projected by `M` is a quadrilateral too odd to draw next to `bestImg`: sharp or
  // uneven corners, crossing or collapsed sides, not convex, no area or ten times `bestImg`'s area.
  static bool isStrangPolygon(const cv::Mat& M, const cv::Mat& img, const cv::Mat& bestImg);

  // Deletes the last shot; returns whether there was one.
  bool backOne();

  // Deletes all shots.
  void clear();

  // The last rendering: 8-bit, 3 channels (red, green, blue as the shots), at most 2000 pixels on
  // its longer side; empty without shots.
  const cv::Mat& getPanorama() const { return m_panorama; }

  // The shots, oldest first; the panorama keeps them.
  std::vector<const PanoFrame*> getFrames() const;

  // Number of shots.
  int getFramesSize() const { return static_cast<int>(m_frames.size()); }

  // Frame index of the point-of-view shot; -1 before the first render and without shots.
  int getBestIndex() const { return m_pov.index; }

  // Position of the point-of-view shot in the list; -1 before the first render and without shots.
  int getBestListIndex() const { return m_pov.list_index; }

 private:
  // The shot whose frame holds the panorama, and where all shots fall in that frame.
  struct PointOfView {
    cv::Matx33d pov_from_first = cv::Matx33d::eye();  // inverse of that shot's global homography
    int index = -1;                                    // its frame index
    int list_index = -1;                               // its position in m_frames
    cv::Rect bbox;                                     // all shots' corners in its frame; empty when unusable
  };

  // All shots drawn at full size in a point of view, every outline but the last shot's drawn too.
  struct Canvas {
    cv::Mat pixels;     // the box with kMargin pixels around it
    cv::Rect box;       // the box, in the point of view's pixels
    int pov = -1;       // list position of the point-of-view shot; -1 for no canvas
    size_t shots = 0;   // how many shots, from the first, it holds
  };

  // Box around all shots' corners in the frame `pov_from_first` maps into; empty when a corner
  // is no usable pixel position there.
  std::optional<cv::Rect> boxInView(const cv::Matx33d& pov_from_first) const;

  // Warps shot `i` onto the canvas (transparent border: later shots cover earlier ones).
  void drawShot(Canvas& canvas, size_t i) const;

  // Draws the outline of shot `i` in the point of view onto `image`, whose pixel (0, 0) is the
  // point of view's pixel `image_origin`.
  void drawOutline(cv::Mat& image, size_t i, cv::Point image_origin, const cv::Scalar& colour) const;

  // Writes the log line of a rejected box.
  void logBoxRejected(const char* reason) const;

  std::vector<std::unique_ptr<PanoFrame>> m_frames;  // the shots, oldest first
  PointOfView m_pov;                                 // chosen by the last render
  cv::Mat m_panorama;                                // the last rendering; empty when there is none
  Canvas m_canvas;                                   // of the last successful rendering
};

}  // namespace IMS
