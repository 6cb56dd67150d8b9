#include <gtest/gtest.h>

#include "TestConfig.h"
#include "video/cpp/src/Direction.h"
#include "video/cpp/src/PathPlanner.h"

namespace Retail {
namespace {

// Working size 180 x 320: path step 60, tolerance 10.
class PathPlannerTest : public testing::Test {
 protected:
  PathPlannerTest() {
    config = test::workingConfig();
    config.withGyroscope = true;
    EXPECT_EQ(config.verify(), 0);
    EXPECT_EQ(config.pathStep, 60);
  }

  // Passes a tracked frame centred at (x, y); returns it as the planner wrote it.
  Frame& track(int x, int y) {
    frame.reset();
    frame.center = {x, y};
    planner.update(frame);
    return frame;
  }

  // Passes a shot centred at (x, y) in the given path cell.
  void shoot(int x, int y, int row = 0, int col = 0) {
    frame.reset();
    frame.center = {x, y};
    frame.isKeyFrame = true;
    frame.row = row;
    frame.col = col;
    planner.update(frame);
  }

  StitchConfig config;
  PathPlanner planner{config};
  Frame frame{config, false};
};

TEST_F(PathPlannerTest, FreeModeStepsFromTheLastShot) {
  planner.reset();
  EXPECT_EQ(track(100, 150).direction, NONE);  // no shot yet: no direction
  EXPECT_EQ(planner.currentDirection(), NONE);
  shoot(90, 160);
  EXPECT_EQ(track(120, 170).direction, RIGHT);
  EXPECT_EQ(planner.targetCenter(), cv::Point(150, 160));
  EXPECT_EQ(track(90, 100).direction, UP);
  EXPECT_EQ(planner.targetCenter(), cv::Point(90, 100));
  EXPECT_EQ(track(60, 160).direction, LEFT);
  EXPECT_EQ(planner.targetCenter(), cv::Point(30, 160));
  EXPECT_EQ(track(90, 200).direction, DOWN);
  EXPECT_EQ(planner.targetCenter(), cv::Point(90, 220));
  EXPECT_EQ(track(110, 180).direction, RIGHT);  // equal offsets count as horizontal
  EXPECT_EQ(track(70, 140).direction, LEFT);
  EXPECT_EQ(frame.row, 0);
  EXPECT_EQ(frame.col, 0);
  EXPECT_EQ(planner.currentCenter(), cv::Point(90, 160));
}

TEST_F(PathPlannerTest, ManualShotShortensTheStepBetweenTenAndNinetyPercent) {
  planner.reset();
  shoot(90, 160);
  track(93, 160);  // 5 % of a step
  planner.customize();
  EXPECT_EQ(planner.targetCenter(), cv::Point(150, 160));
  track(120, 160);  // 50 %
  EXPECT_EQ(planner.currentDistance(), 30);
  planner.customize();
  EXPECT_EQ(planner.targetCenter(), cv::Point(120, 160));
  track(90, 130);  // another direction keeps the full step
  EXPECT_EQ(planner.targetCenter(), cv::Point(90, 100));
  shoot(120, 160);  // a shot ends the request
  track(150, 160);
  EXPECT_EQ(planner.targetCenter(), cv::Point(180, 160));
}

TEST_F(PathPlannerTest, CorridorIncludesItsBounds) {
  planner.reset();
  shoot(90, 160);
  track(130, 170);  // right: corridor x 80..160, y 150..170
  EXPECT_TRUE(planner.isInsideRoi());
  track(130, 171);
  EXPECT_FALSE(planner.isInsideRoi());
  track(160, 150);
  EXPECT_TRUE(planner.isInsideRoi());
  track(161, 150);
  EXPECT_FALSE(planner.isInsideRoi());
}

TEST_F(PathPlannerTest, GridModeSnakesAndTheFirstRowFixesTheRowLength) {
  config.useFreeMode = false;
  planner.reset();
  track(90, 160);
  shoot(90, 160, 0, 0);
  Frame& right = track(130, 165);
  EXPECT_EQ(right.direction, RIGHT);
  EXPECT_EQ(right.row, 0);
  EXPECT_EQ(right.col, 1);
  EXPECT_EQ(planner.targetCenter(), cv::Point(150, 160));
  shoot(150, 160, 0, 1);
  shoot(210, 160, 0, 2);
  // Further down than right: the first row ends here.
  Frame& down = track(215, 200);
  EXPECT_EQ(down.direction, DOWN);
  EXPECT_EQ(down.row, 1);
  EXPECT_EQ(down.col, 2);
  EXPECT_EQ(planner.targetCenter(), cv::Point(210, 220));
  shoot(210, 220, 1, 2);
  EXPECT_EQ(track(180, 220).direction, LEFT);  // odd rows run left
  shoot(150, 220, 1, 1);
  shoot(90, 220, 1, 0);
  EXPECT_EQ(track(90, 250).direction, DOWN);
  shoot(90, 280, 2, 0);
  EXPECT_EQ(track(120, 280).direction, RIGHT);
  shoot(150, 280, 2, 1);
  shoot(210, 280, 2, 2);
  EXPECT_EQ(track(240, 280).direction, DOWN);  // row 2 stops at the first row's length
  // Deleting back into the first row opens its end again.
  shoot(150, 160, 0, 1);
  EXPECT_EQ(track(200, 165).direction, RIGHT);
}

TEST_F(PathPlannerTest, GridManualShotEndsTheFirstRow) {
  config.useFreeMode = false;
  planner.reset();
  track(90, 160);
  shoot(90, 160, 0, 0);
  shoot(150, 160, 0, 1);
  track(180, 160);  // half a step right of cell (0, 1)
  planner.customize();
  EXPECT_EQ(planner.targetCenter(), cv::Point(180, 160));  // capped at the row length 90
  shoot(180, 160, 0, 2);
  EXPECT_EQ(planner.currentCenter(), cv::Point(180, 160));
  EXPECT_EQ(track(185, 165).direction, DOWN);
}

}  // namespace
}  // namespace Retail
