#pragma once

#include <list>
#include <vector>

#include <opencv2/core.hpp>

namespace Retail {

// A rectangle of the quadtree that spreads one level's keypoints over the image.
struct ExtractorNode {
  std::vector<cv::KeyPoint> keys;          // candidate keypoints inside the rectangle
  cv::Point topLeft;                       // corner, level pixels relative to the border
  cv::Point topRight;                      // corner
  cv::Point bottomLeft;                    // corner
  cv::Point bottomRight;                   // corner
  std::list<ExtractorNode>::iterator position; // where the node sits in the node list
  bool noMore = false;                     // exactly one key: never split

  // Splits the rectangle into its four quarters and hands each key to the quarter holding it.
  void DivideNode(ExtractorNode& tl, ExtractorNode& tr, ExtractorNode& bl, ExtractorNode& br) const;
};

// Finds up to `features` well-spread FAST corners on a small image pyramid and computes a steered
// 256-bit BRIEF descriptor for each. Not thread-safe: detect rewrites the pyramid.
class OrbExtractor {
 public:
  OrbExtractor(int features, float scaleFactor, int levels, int iniThFAST, int minThFAST);

  // True when every pyramid level of an image of this size has room for the cell grid.
  static bool supportsSize(cv::Size size, float scaleFactor, int levels);

  // Keypoints of a one-channel 8-bit image in level-0 pixels; when descriptors is wanted, it must
  // be a preallocated matrix of 32-byte rows and receives row k for point k.
  void detect(const cv::Mat& image, std::vector<cv::Point2d>& points, cv::OutputArray descriptors);

  // Rebuilds the pyramid from image.
  void ComputePyramid(const cv::Mat& image);
  // Per level: FAST on overlapping cells, quadtree spreading, orientation; level pixel coordinates.
  void ComputeKeyPointsOctTree(std::vector<std::vector<cv::KeyPoint>>& allKeypoints) const;
  // Keeps the strongest key of each quadtree node, splitting nodes until about N exist; keys and
  // result are relative to (minX, minY).
  void DistributeOctTree(const std::vector<cv::KeyPoint>& toDistribute,
                         std::vector<cv::KeyPoint>& result, int minX, int maxX, int minY, int maxY,
                         int N) const;

  const int features;                     // points wanted per image
  const float scaleFactor;                // scale ratio between consecutive levels
  const int levels;                       // pyramid levels
  const int iniThFAST;                    // FAST threshold tried first in every cell
  const int minThFAST;                    // FAST threshold of a cell where the first try found nothing
  const std::vector<float> scaleFactors;  // level-0 pixels per level pixel, per level
  const std::vector<float> invScaleFactors; // level pixels per level-0 pixel, per level
  const std::vector<int> featuresPerLevel;  // point budget per level
  const std::vector<cv::Point> pattern;   // descriptor sampling pattern, 256 pairs
  const std::vector<int> umax;            // half-width of each row of the radius-15 orientation patch
  std::vector<cv::Mat> pyramid;           // the current image per level
};

}  // namespace Retail
