#include <algorithm>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "photo/cpp/Polygon.h"

namespace {

using IMS::Polygon;

Polygon polygon(std::initializer_list<cv::Point> points) {
  Polygon p;
  for (const cv::Point& point : points) p.append(point);
  return p;
}

// The vertices starting from the smallest one, so that equal cycles compare equal.
std::vector<cv::Point> cycle(const Polygon& p) {
  std::vector<cv::Point> v(p.pts.begin(), p.pts.begin() + p.n);
  const auto lowest = std::min_element(v.begin(), v.end(), [](cv::Point a, cv::Point b) {
    return a.x != b.x ? a.x < b.x : a.y < b.y;
  });
  std::rotate(v.begin(), lowest, v.end());
  return v;
}

struct SegmentCase {
  cv::Point2f p0, p1, p2, p3;
  bool hit;
  cv::Point2f at;
};

TEST(Segments, IntersectAsTheEdgeTestDefines) {
  const SegmentCase cases[] = {
      {{0, 0}, {10, 0}, {10, -5}, {10, 5}, true, {10, 0}},   // touching an endpoint counts
      {{0, 0}, {10, 10}, {0, 10}, {10, 0}, true, {5, 5}},    // a plain crossing
      {{0, 0}, {10, 0}, {10, 0}, {20, 5}, true, {10, 0}},    // sharing an endpoint
      {{0, 0}, {4, 0}, {5, -1}, {5, 1}, false, {}},          // the lines cross beyond the first segment
      {{0, 0}, {10, 0}, {0, 1}, {10, 1}, false, {}},         // parallel
      {{0, 0}, {10, 0}, {5, 0}, {15, 0}, false, {}},         // collinear overlap has no single point
  };
  for (const SegmentCase& c : cases) {
    cv::Point2f out(-99, -99);
    EXPECT_EQ(IMS::segementIntersection(c.p0, c.p1, c.p2, c.p3, out), c.hit) << c.p0 << c.p1 << c.p2 << c.p3;
    if (c.hit) {
      EXPECT_EQ(out, c.at) << c.p0 << c.p1 << c.p2 << c.p3;
    }
  }
}

TEST(Segments, IntegerFormTruncatesTowardZero) {
  cv::Point out;
  ASSERT_TRUE(IMS::segementIntersection(cv::Point(0, 0), cv::Point(3, 3), cv::Point(0, 3), cv::Point(3, 0), out));
  EXPECT_EQ(out, cv::Point(1, 1));  // 1.5, 1.5
  ASSERT_TRUE(IMS::segementIntersection(cv::Point(-3, -3), cv::Point(0, 0), cv::Point(-3, 0), cv::Point(0, -3), out));
  EXPECT_EQ(out, cv::Point(-1, -1));  // -1.5, -1.5
}

TEST(PointInPolygon, EvenOddRuleWithItsBoundaryConvention) {
  const cv::Point square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const std::pair<cv::Point, bool> cases[] = {
      {{5, 5}, true},   {{15, 5}, false}, {{-1, 5}, false},
      {{10, 5}, true},  // the right edge is inside,
      {{0, 5}, false},  // the left one is not,
      {{5, 10}, true},  // the top is inside,
      {{5, 0}, false},  // the bottom is not
  };
  for (const auto& [p, inside] : cases) EXPECT_EQ(IMS::pointInPolygon(p, square, 4), inside) << p;
  EXPECT_TRUE(polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}).pointIsInPolygon({5, 5}));

  const cv::Point2f triangle[] = {{0, 0}, {10, 0}, {0, 10}};
  EXPECT_TRUE(IMS::pointInPolygon(cv::Point2f(2, 2), triangle, 3));
  EXPECT_FALSE(IMS::pointInPolygon(cv::Point2f(6, 6), triangle, 3));
}

TEST(PolygonMeasures, AreaCentreDistanceAndOrder) {
  EXPECT_FLOAT_EQ(polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}).area(), 100);
  EXPECT_FLOAT_EQ(polygon({{0, 0}, {4, 0}, {0, 3}}).area(), 6);
  EXPECT_FLOAT_EQ(polygon({{0, 0}, {0, 3}, {4, 0}}).area(), 6);  // either orientation
  EXPECT_FLOAT_EQ(Polygon().area(), 0);

  EXPECT_EQ(polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}).getCenter(), cv::Point(5, 5));
  EXPECT_EQ(polygon({{0, 0}, {1, 0}, {1, 1}}).getCenter(), cv::Point(0, 0));  // 2/3 truncated
  EXPECT_EQ(Polygon().getCenter(), cv::Point(0, 0));

  EXPECT_FLOAT_EQ(IMS::distPoint(cv::Point(0, 0), cv::Point(3, 4)), 5);
  EXPECT_FLOAT_EQ(IMS::distPoint(cv::Point2f(1, 1), cv::Point2f(4, 5)), 5);

  Polygon shuffled = polygon({{10, 10}, {0, 10}, {10, 0}, {0, 0}});
  shuffled.pointsOrdered();
  EXPECT_EQ(std::vector<cv::Point>(shuffled.pts.begin(), shuffled.pts.begin() + 4),
            (std::vector<cv::Point>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
}

TEST(PolygonMeasures, HoldsAtMostFivePoints) {
  Polygon p = polygon({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
  EXPECT_FALSE(p.append({5, 0}));
  EXPECT_EQ(p.n, 5);
}

TEST(PolygonIntersection, OverlapOfTwoSquares) {
  Polygon out;
  IMS::intersectPolygon(polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), polygon({{5, 5}, {15, 5}, {15, 15}, {5, 15}}), out);
  EXPECT_EQ(cycle(out), (std::vector<cv::Point>{{5, 5}, {10, 5}, {10, 10}, {5, 10}}));
}

struct ClipCase {
  const char* what;
  Polygon subject;
  std::vector<cv::Point> expected;  // as a cycle from its smallest vertex
};

TEST(PolygonClipping, SutherlandHodgmanAgainstARectangle) {
  const Polygon clip = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  const ClipCase cases[] = {
      {"inside", polygon({{2, 2}, {8, 2}, {5, 8}}), {{2, 2}, {8, 2}, {5, 8}}},
      {"outside", polygon({{20, 20}, {30, 20}, {25, 30}}), {}},
      {"overlapping", polygon({{5, 5}, {15, 5}, {15, 15}, {5, 15}}), {{5, 5}, {10, 5}, {10, 10}, {5, 10}}},
      {"corner cut off", polygon({{-2, -2}, {14, -2}, {-2, 14}}), {{0, 0}, {10, 0}, {10, 2}, {2, 10}, {0, 10}}},
      {"same", clip, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
  };
  for (const ClipCase& c : cases) {
    Polygon out = polygon({{99, 99}});
    IMS::intersectPolygonSHPC(c.subject, clip, out);
    EXPECT_EQ(cycle(out), c.expected) << c.what;
  }
}

TEST(PolygonClipping, KeepsTheFirstFiveVerticesOfALargerResult) {
  // A diamond over the square: the exact overlap is an octagon.
  const Polygon diamond = polygon({{5, -2}, {12, 5}, {5, 12}, {-2, 5}});
  const Polygon square = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  Polygon out;
  IMS::intersectPolygonSHPC(&diamond, &square, &out);
  EXPECT_EQ(out.n, 5);
  for (int i = 0; i < out.n; ++i) {
    EXPECT_TRUE(out[i].x >= 0 && out[i].x <= 10 && out[i].y >= 0 && out[i].y <= 10) << out[i];
  }
}

TEST(PolygonClipping, DegenerateInputsGiveNothing) {
  Polygon out = polygon({{1, 1}});
  IMS::intersectPolygonSHPC(Polygon(), polygon({{0, 0}, {10, 0}, {10, 10}}), out);
  EXPECT_EQ(out.n, 0);
  out = polygon({{1, 1}});
  IMS::intersectPolygonSHPC(polygon({{0, 0}, {10, 0}, {10, 10}}), polygon({{0, 0}, {10, 0}}), out);
  EXPECT_EQ(out.n, 0);
}

}  // namespace
