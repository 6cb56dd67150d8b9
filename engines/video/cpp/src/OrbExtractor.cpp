#include "OrbExtractor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "OrbBitPattern.h"

namespace Retail {
namespace {

constexpr int kBorder = 16;         // keypoints keep 19 px from the edge: 16 plus FAST's 3
constexpr int kCellSize = 30;       // nominal FAST cell
constexpr int kCellOverlap = 6;     // neighbouring cells overlap so corners at a seam are seen
constexpr int kPatchRadius = 15;    // orientation patch
constexpr int kDescriptorBytes = 32;

// How the FAST cells of a level split one axis.
struct CellAxis {
  int count;  // cells along the axis
  int size;   // cell length, pixels
};

CellAxis cellAxis(int length) {
  const float span = static_cast<float>(length - 2 * kBorder);
  const int count = static_cast<int>(span / kCellSize);
  const int size = count > 0 ? static_cast<int>(std::ceil(span / count)) : 0;
  return {count, size};
}

// The last cell must start far enough inside the border to leave FAST room to work.
bool axisSupported(int length) {
  const CellAxis axis = cellAxis(length);
  return axis.count >= 1 && kBorder + (axis.count - 1) * axis.size < length - kBorder - kCellOverlap;
}

// Number of initial quadtree nodes: one per roughly square column of the box.
int initialNodeCount(int boxWidth, int boxHeight) {
  return static_cast<int>(std::round(static_cast<float>(boxWidth) / static_cast<float>(boxHeight)));
}

std::vector<float> makeScaleFactors(float scaleFactor, int levels) {
  CV_Assert(levels >= 1 && scaleFactor > 1);
  std::vector<float> factors(levels, 1.0f);
  for (int i = 1; i < levels; ++i) {
    factors[i] = factors[i - 1] * scaleFactor;
  }
  return factors;
}

std::vector<float> inverted(const std::vector<float>& values) {
  std::vector<float> result;
  for (float v : values) {
    result.push_back(1.0f / v);
  }
  return result;
}

cv::Size levelSize(cv::Size size, float invScale) {
  return {cvRound(static_cast<float>(size.width) * invScale),
          cvRound(static_cast<float>(size.height) * invScale)};
}

std::vector<int> makeFeaturesPerLevel(int features, float scaleFactor, int levels) {
  CV_Assert(features >= 0);
  const float factor = 1.0f / scaleFactor;
  float perLevel = features * (1 - factor) /
                   (1 - static_cast<float>(std::pow(static_cast<double>(factor), levels)));
  std::vector<int> budgets(levels, 0);
  int sum = 0;
  for (int level = 0; level < levels - 1; ++level) {
    budgets[level] = cvRound(perLevel);
    sum += budgets[level];
    perLevel *= factor;
  }
  budgets[levels - 1] = std::max(features - sum, 0);
  return budgets;
}

std::vector<cv::Point> makePattern() {
  std::vector<cv::Point> points;
  for (std::size_t i = 0; i < kOrbBitPattern31.size(); i += 2) {
    points.emplace_back(kOrbBitPattern31[i], kOrbBitPattern31[i + 1]);
  }
  return points;
}

// Half-widths of a circular patch, made symmetric in x and y.
std::vector<int> makeUmax() {
  std::vector<int> umax(kPatchRadius + 1);
  const int vmax = cvFloor(kPatchRadius * std::sqrt(2.0) / 2 + 1);
  const int vmin = cvCeil(kPatchRadius * std::sqrt(2.0) / 2);
  const double radiusSquared = kPatchRadius * kPatchRadius;
  for (int v = 0; v <= vmax; ++v) {
    umax[v] = cvRound(std::sqrt(radiusSquared - v * v));
  }
  for (int v = kPatchRadius, k = 0; v >= vmin; --v) {
    while (umax[k] == umax[k + 1]) {
      ++k;
    }
    umax[v] = k;
    ++k;
  }
  return umax;
}

// Intensity-centroid direction of the patch around p, degrees in [0, 360).
float orientation(const cv::Mat& image, const cv::Point2f& p, const std::vector<int>& umax) {
  const uchar* center = &image.at<uchar>(cvRound(p.y), cvRound(p.x));
  const int step = static_cast<int>(image.step1());
  int m01 = 0;
  int m10 = 0;
  for (int u = -kPatchRadius; u <= kPatchRadius; ++u) {
    m10 += u * center[u];
  }
  for (int v = 1; v <= kPatchRadius; ++v) {
    int rowSum = 0;
    const int d = umax[v];
    for (int u = -d; u <= d; ++u) {
      const int below = center[u + v * step];
      const int above = center[u - v * step];
      rowSum += below - above;
      m10 += u * (below + above);
    }
    m01 += v * rowSum;
  }
  return cv::fastAtan2(static_cast<float>(m01), static_cast<float>(m10));
}

// Steered BRIEF: bit k of byte b compares the pattern pair 8b + k rotated by the key's angle.
void describe(const cv::KeyPoint& key, const cv::Mat& blurred, const std::vector<cv::Point>& pattern,
              uchar* descriptor) {
  const float angle = key.angle * 0.017453292f;
  const float s = std::sin(angle);
  const float c = std::cos(angle);
  const float xc = static_cast<float>(cvRound(key.pt.x));
  const float yc = static_cast<float>(cvRound(key.pt.y));
  const std::size_t step = blurred.step[0];
  // All sample positions first, then the comparisons: two short loops without branches.
  std::array<std::ptrdiff_t, 2 * 8 * kDescriptorBytes> offsets;
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    const float x = static_cast<float>(pattern[k].x);
    const float y = static_cast<float>(pattern[k].y);
    offsets[k] = static_cast<std::ptrdiff_t>(cvRound(yc + x * s + y * c)) * static_cast<std::ptrdiff_t>(step) +
                 cvRound(xc + x * c - y * s);
  }
  const uchar* image = blurred.data;
  for (int byte = 0; byte < kDescriptorBytes; ++byte) {
    const std::ptrdiff_t* pairs = &offsets[16 * byte];
    unsigned value = 0;
    for (int bit = 0; bit < 8; ++bit) {
      value |= static_cast<unsigned>(image[pairs[2 * bit]] < image[pairs[2 * bit + 1]]) << bit;
    }
    descriptor[byte] = static_cast<uchar>(value);
  }
}

}  // namespace

void ExtractorNode::DivideNode(ExtractorNode& tl, ExtractorNode& tr, ExtractorNode& bl,
                               ExtractorNode& br) const {
  const int halfX = static_cast<int>(std::ceil(static_cast<float>(topRight.x - topLeft.x) / 2));
  const int halfY = static_cast<int>(std::ceil(static_cast<float>(bottomRight.y - topLeft.y) / 2));

  tl.topLeft = topLeft;
  tl.topRight = {topLeft.x + halfX, topLeft.y};
  tl.bottomLeft = {topLeft.x, topLeft.y + halfY};
  tl.bottomRight = {topLeft.x + halfX, topLeft.y + halfY};

  tr.topLeft = tl.topRight;
  tr.topRight = topRight;
  tr.bottomLeft = tl.bottomRight;
  tr.bottomRight = {topRight.x, topLeft.y + halfY};

  bl.topLeft = tl.bottomLeft;
  bl.topRight = tl.bottomRight;
  bl.bottomLeft = bottomLeft;
  bl.bottomRight = {tl.bottomRight.x, bottomLeft.y};

  br.topLeft = bl.topRight;
  br.topRight = tr.bottomRight;
  br.bottomLeft = bl.bottomRight;
  br.bottomRight = bottomRight;

  for (ExtractorNode* child : {&tl, &tr, &bl, &br}) {
    child->keys.reserve(keys.size());
  }
  for (const cv::KeyPoint& key : keys) {
    const bool left = key.pt.x < tl.topRight.x;
    const bool top = key.pt.y < tl.bottomRight.y;
    (left ? (top ? tl : bl) : (top ? tr : br)).keys.push_back(key);
  }
  for (ExtractorNode* child : {&tl, &tr, &bl, &br}) {
    child->noMore = child->keys.size() == 1;
  }
}

OrbExtractor::OrbExtractor(int features_, float scaleFactor_, int levels_, int iniThFAST_,
                           int minThFAST_)
    : features(features_),
      scaleFactor(scaleFactor_),
      levels(levels_),
      iniThFAST(iniThFAST_),
      minThFAST(minThFAST_),
      scaleFactors(makeScaleFactors(scaleFactor_, levels_)),
      invScaleFactors(inverted(scaleFactors)),
      featuresPerLevel(makeFeaturesPerLevel(features_, scaleFactor_, levels_)),
      pattern(makePattern()),
      umax(makeUmax()),
      pyramid(levels_) {}

bool OrbExtractor::supportsSize(cv::Size size, float scaleFactor, int levels) {
  if (levels < 1 || !(scaleFactor > 1)) {
    return false;
  }
  for (float invScale : inverted(makeScaleFactors(scaleFactor, levels))) {
    const cv::Size level = levelSize(size, invScale);
    if (!axisSupported(level.width) || !axisSupported(level.height) ||
        initialNodeCount(level.width - 2 * kBorder, level.height - 2 * kBorder) < 1) {
      return false;
    }
  }
  return true;
}

void OrbExtractor::detect(const cv::Mat& image, std::vector<cv::Point2d>& points,
                          cv::OutputArray descriptors) {
  CV_Assert(!image.empty() && image.type() == CV_8UC1);
  CV_Assert(supportsSize(image.size(), scaleFactor, levels));
  points.clear();
  ComputePyramid(image);
  std::vector<std::vector<cv::KeyPoint>> allKeypoints;
  ComputeKeyPointsOctTree(allKeypoints);

  const bool wanted = descriptors.needed();
  cv::Mat descriptorRows;
  if (wanted) {
    descriptorRows = descriptors.getMat();
    CV_Assert(descriptorRows.type() == CV_8UC1 && descriptorRows.cols == kDescriptorBytes);
  }
  for (int level = 0; level < levels; ++level) {
    std::vector<cv::KeyPoint>& keys = allKeypoints[level];
    const std::size_t allowed = static_cast<std::size_t>(features) - points.size();
    if (keys.size() > allowed) {
      keys.resize(allowed);
    }
    if (keys.empty()) {
      continue;
    }
    if (wanted) {
      const int first = static_cast<int>(points.size());
      const int count = static_cast<int>(keys.size());
      CV_Assert(descriptorRows.rows >= first + count);
      cv::Mat& blurred = pyramid[level];
      cv::GaussianBlur(blurred, blurred, cv::Size(7, 7), 2, 2, cv::BORDER_REFLECT_101);
      cv::Mat rows = descriptorRows.rowRange(first, first + count);
      rows.setTo(0);
      for (int j = 0; j < count; ++j) {
        describe(keys[j], blurred, pattern, rows.ptr<uchar>(j));
      }
    }
    const float scale = scaleFactors[level];
    for (const cv::KeyPoint& key : keys) {
      points.emplace_back(static_cast<double>(key.pt.x * scale), static_cast<double>(key.pt.y * scale));
    }
  }
}

void OrbExtractor::ComputePyramid(const cv::Mat& image) {
  for (int level = 0; level < levels; ++level) {
    pyramid[level].create(levelSize(image.size(), invScaleFactors[level]), image.type());
    if (level == 0) {
      image.copyTo(pyramid[0]);
    } else {
      cv::resize(pyramid[level - 1], pyramid[level], pyramid[level].size(), 0, 0, cv::INTER_LINEAR);
    }
  }
}

void OrbExtractor::ComputeKeyPointsOctTree(std::vector<std::vector<cv::KeyPoint>>& allKeypoints) const {
  allKeypoints.resize(levels);
  for (int level = 0; level < levels; ++level) {
    const cv::Mat& image = pyramid[level];
    const int maxBorderX = image.cols - kBorder;
    const int maxBorderY = image.rows - kBorder;
    const CellAxis columns = cellAxis(image.cols);
    const CellAxis rows = cellAxis(image.rows);

    std::vector<cv::KeyPoint> candidates;
    candidates.reserve(static_cast<std::size_t>(features) * 10);
    std::vector<cv::KeyPoint> cellKeys;
    for (int i = 0; i < rows.count; ++i) {
      const int iniY = kBorder + i * rows.size;
      const int maxY = std::min(iniY + rows.size + kCellOverlap, maxBorderY);
      for (int j = 0; j < columns.count; ++j) {
        const int iniX = kBorder + j * columns.size;
        const int maxX = std::min(iniX + columns.size + kCellOverlap, maxBorderX);
        const cv::Mat cell = image(cv::Range(iniY, maxY), cv::Range(iniX, maxX));
        cv::FAST(cell, cellKeys, iniThFAST, true);
        if (cellKeys.empty()) {
          cv::FAST(cell, cellKeys, minThFAST, true);
        }
        for (cv::KeyPoint& key : cellKeys) {
          key.pt.x += static_cast<float>(j * columns.size);
          key.pt.y += static_cast<float>(i * rows.size);
          candidates.push_back(key);
        }
      }
    }

    std::vector<cv::KeyPoint>& keys = allKeypoints[level];
    DistributeOctTree(candidates, keys, kBorder, maxBorderX, kBorder, maxBorderY,
                      featuresPerLevel[level]);
    for (cv::KeyPoint& key : keys) {
      key.pt.x += kBorder;
      key.pt.y += kBorder;
    }
  }
  for (int level = 0; level < levels; ++level) {
    for (cv::KeyPoint& key : allKeypoints[level]) {
      key.angle = orientation(pyramid[level], key.pt, umax);
    }
  }
}

void OrbExtractor::DistributeOctTree(const std::vector<cv::KeyPoint>& toDistribute,
                                     std::vector<cv::KeyPoint>& result, int minX, int maxX, int minY,
                                     int maxY, int N) const {
  const int boxWidth = maxX - minX;
  const int boxHeight = maxY - minY;
  CV_Assert(boxWidth > 0 && boxHeight > 0);
  const int nIni = initialNodeCount(boxWidth, boxHeight);
  CV_Assert(nIni >= 1);
  const float hX = static_cast<float>(boxWidth) / static_cast<float>(nIni);

  std::list<ExtractorNode> nodes;
  std::vector<ExtractorNode*> initialNodes(nIni);
  for (int i = 0; i < nIni; ++i) {
    ExtractorNode& node = nodes.emplace_back();
    node.topLeft = {static_cast<int>(hX * static_cast<float>(i)), 0};
    node.topRight = {static_cast<int>(hX * static_cast<float>(i + 1)), 0};
    node.bottomLeft = {node.topLeft.x, boxHeight};
    node.bottomRight = {node.topRight.x, boxHeight};
    node.keys.reserve(toDistribute.size());
    initialNodes[i] = &node;
  }
  for (const cv::KeyPoint& key : toDistribute) {
    const int column = std::clamp(static_cast<int>(key.pt.x / hX), 0, nIni - 1);
    initialNodes[column]->keys.push_back(key);
  }
  for (auto it = nodes.begin(); it != nodes.end();) {
    if (it->keys.empty()) {
      it = nodes.erase(it);
    } else {
      it->noMore = it->keys.size() == 1;
      ++it;
    }
  }

  // Nodes with more than one key made by the latest split, with their key counts.
  std::vector<std::pair<std::size_t, ExtractorNode*>> expandable;
  const auto split = [&](ExtractorNode& parent) {
    ExtractorNode children[4];
    parent.DivideNode(children[0], children[1], children[2], children[3]);
    for (ExtractorNode& child : children) {
      if (child.keys.empty()) {
        continue;
      }
      nodes.push_front(std::move(child));
      ExtractorNode& inserted = nodes.front();
      inserted.position = nodes.begin();
      if (inserted.keys.size() > 1) {
        expandable.emplace_back(inserted.keys.size(), &inserted);
      }
    }
  };
  const auto enough = [&] { return static_cast<int>(nodes.size()) >= N; };

  bool finished = false;
  while (!finished) {
    const std::size_t previousSize = nodes.size();
    expandable.clear();
    // Children go to the front, so this pass visits only the nodes that existed before it.
    for (auto it = nodes.begin(); it != nodes.end();) {
      if (it->noMore) {
        ++it;
        continue;
      }
      split(*it);
      it = nodes.erase(it);
    }
    if (enough() || nodes.size() == previousSize) {
      finished = true;
    } else if (static_cast<int>(nodes.size() + 3 * expandable.size()) > N) {
      // Close to the budget: split the most crowded nodes first and stop as soon as it is met.
      while (!finished) {
        const std::size_t sizeBefore = nodes.size();
        auto candidates = std::move(expandable);
        expandable.clear();
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
          ExtractorNode& parent = *it->second;
          split(parent);
          nodes.erase(parent.position);
          if (enough()) {
            break;
          }
        }
        finished = enough() || nodes.size() == sizeBefore;
      }
    }
  }

  result.clear();
  result.reserve(features);
  for (const ExtractorNode& node : nodes) {
    const cv::KeyPoint* best = &node.keys.front();
    for (const cv::KeyPoint& key : node.keys) {
      if (key.response > best->response) {
        best = &key;
      }
    }
    result.push_back(*best);
  }
}

}  // namespace Retail
