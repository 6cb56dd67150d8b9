#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "video/cpp/src/Frame.h"
#include "video/cpp/src/HomographyOptimizor.h"
#include "video/cpp/src/LMSolver.h"
#include "video/cpp/src/PoseOptimizor.h"
#include "video/cpp/src/Utils.h"

namespace Retail {
namespace {

// Rosenbrock's valley as residuals (10 (y - x^2), 1 - x): the solver crawls along a curved valley
// to (1, 1).
class Rosenbrock : public LMSolver::Callback {
 public:
  bool compute(cv::InputArray param, cv::OutputArray err, cv::OutputArray J) const override {
    const cv::Mat p = param.getMat();
    const double x = p.at<double>(0), y = p.at<double>(1);
    cv::Mat(cv::Matx21d(10 * (y - x * x), 1 - x)).copyTo(err);
    if (J.needed()) {
      cv::Mat(cv::Matx22d(-20 * x, 10, -1, 0)).copyTo(J);
    }
    return true;
  }
};

// Exponential decay 2 exp(-t / 2) sampled at t = 0, 0.5, ..., 3.5, fitted as a exp(b t).
class Decay : public LMSolver::Callback {
 public:
  bool compute(cv::InputArray param, cv::OutputArray err, cv::OutputArray J) const override {
    const cv::Mat p = param.getMat();
    const double a = p.at<double>(0), b = p.at<double>(1);
    cv::Mat residuals(8, 1, CV_64F), jacobian(8, 2, CV_64F);
    for (int i = 0; i < 8; ++i) {
      const double t = 0.5 * i;
      const double model = std::exp(b * t);
      residuals.at<double>(i) = a * model - 2 * std::exp(-0.5 * t);
      jacobian.at<double>(i, 0) = model;
      jacobian.at<double>(i, 1) = a * t * model;
    }
    residuals.copyTo(err);
    if (J.needed()) {
      jacobian.copyTo(J);
    }
    return true;
  }
};

class Failing : public LMSolver::Callback {
 public:
  bool compute(cv::InputArray, cv::OutputArray, cv::OutputArray) const override { return false; }
};

TEST(LMSolver, ConvergesBeforeTheLimit) {
  cv::Mat params = (cv::Mat_<double>(2, 1) << 1, 0);
  const int iterations = LMSolver::create(std::make_shared<Decay>(), 100)->run(params);
  EXPECT_GT(iterations, 0);
  EXPECT_LT(iterations, 100);
  EXPECT_NEAR(params.at<double>(0), 2, 1e-6);
  EXPECT_NEAR(params.at<double>(1), -0.5, 1e-6);

  // A row of floats comes back as a row of floats.
  cv::Mat row = (cv::Mat_<float>(1, 2) << 1.f, 0.f);
  EXPECT_GT(LMSolver::create(std::make_shared<Decay>(), 100, 1e-6)->run(row), 0);
  EXPECT_EQ(row.type(), CV_32F);
  EXPECT_EQ(row.size(), cv::Size(2, 1));
  EXPECT_NEAR(row.at<float>(1), -0.5, 1e-5);
}

TEST(LMSolver, SlowProblemStopsAtTheIterationLimit) {
  const cv::Mat start = (cv::Mat_<double>(2, 1) << -1.2, 1);
  cv::Mat params = start.clone();
  EXPECT_EQ(LMSolver::create(std::make_shared<Rosenbrock>(), 3)->run(params), -3);
  EXPECT_NE(cv::norm(params, start), 0);  // holds the last accepted estimate
  const double before = 100 * std::pow(1 - 1.44, 2) + std::pow(2.2, 2);
  const double x = params.at<double>(0), y = params.at<double>(1);
  EXPECT_LT(100 * std::pow(y - x * x, 2) + std::pow(1 - x, 2), before);
}

TEST(LMSolver, FailingCallbackLeavesParametersUnchanged) {
  cv::Mat params = (cv::Mat_<double>(2, 1) << 3, 4);
  EXPECT_EQ(LMSolver::create(std::make_shared<Failing>(), 10)->run(params), -1);
  EXPECT_EQ(params.at<double>(0), 3);
  EXPECT_EQ(params.at<double>(1), 4);
}

TEST(LMSolver, PreconditionsRaiseTheirCondition) {
  const auto solver = LMSolver::create(std::make_shared<Rosenbrock>(), 10);
  EXPECT_EQ(solver->getMaxIters(), 10);
  try {
    solver->setMaxIters(0);
    FAIL() << "no error";
  } catch (const cv::Exception& e) {
    EXPECT_EQ(e.err, "iters > 0");
  }
  EXPECT_EQ(solver->getMaxIters(), 10);
  cv::Mat matrix(2, 2, CV_64F, cv::Scalar(0));
  EXPECT_THROW(solver->run(matrix), cv::Exception);
  cv::Mat integers(2, 1, CV_32S, cv::Scalar(0));
  EXPECT_THROW(solver->run(integers), cv::Exception);
  cv::Mat params(2, 1, CV_64F, cv::Scalar(0));
  EXPECT_THROW(LMSolver::create(nullptr, 10)->run(params), cv::Exception);
}

// Point pairs of a frame at `truth` against a reference at plane_from_reference.
PointPairs pairsFor(const Pose& truth, const cv::Matx33d& plane_from_reference, const Camera& camera) {
  const cv::Matx33d reference_from_image =
      plane_from_reference.inv() * Utils::findAbsoluteHomography(truth, camera, Pose{});
  PointPairs pairs;
  for (int y = 20; y < 320; y += 50) {
    for (int x = 15; x < 180; x += 40) {
      const cv::Vec3d q = reference_from_image * cv::Vec3d(x, y, 1);
      pairs.push_back({{double(x), double(y)}, {q[0] / q[2], q[1] / q[2]}});
    }
  }
  return pairs;
}

class PoseOptimizorTest : public testing::Test {
 protected:
  PoseOptimizorTest() {
    truth.mData = {0.04, 0.1, -0.05, 0.12, -0.08, 0.03};
    reference.mData = {0.0, 0.1, -0.05, 0.05, 0.0, 0.0};
    plane_from_reference = Utils::findAbsoluteHomography(reference, camera, Pose{});
    pairs = pairsFor(truth, plane_from_reference, camera);
    initial = truth;
    initial.mData[0] = 0;
    initial.mData[3] = 0.05;
    initial.mData[4] = 0;
    initial.mData[5] = 0;
  }

  int optimize(Pose& result, bool fixYaw, bool fixDistance) {
    return PoseOptimizor::optimize(initial, result, {&plane_from_reference}, {&pairs}, camera, Pose{},
                                   fixYaw, fixDistance);
  }

  Camera camera{180, 320};
  Pose truth, reference, initial;
  cv::Matx33d plane_from_reference;
  PointPairs pairs;
};

TEST_F(PoseOptimizorTest, RecoversAKnownPose) {
  Pose result;
  const int iterations = optimize(result, false, false);
  EXPECT_GT(iterations, 0);
  EXPECT_LT(iterations, 100);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(result.mData[i], truth.mData[i], 1e-6) << i;
  }
}

TEST_F(PoseOptimizorTest, FixedComponentsKeepTheirInitialValues) {
  Pose result;
  optimize(result, true, false);
  EXPECT_EQ(result.r()[0], initial.r()[0]);
  EXPECT_NE(result.t()[2], initial.t()[2]);
  optimize(result, true, true);
  EXPECT_EQ(result.r()[0], initial.r()[0]);
  EXPECT_EQ(result.t()[2], initial.t()[2]);
  EXPECT_NE(result.t()[0], initial.t()[0]);
  EXPECT_EQ(result.r()[1], initial.r()[1]);
  EXPECT_EQ(result.r()[2], initial.r()[2]);

  const std::vector<const cv::Matx33d*> references{&plane_from_reference};
  const std::vector<const PointPairs*> lists{&pairs};
  EXPECT_EQ(PoseOptimizor(initial, references, lists, camera, Pose{}, false, false).paramNum(), 4);
  EXPECT_EQ(PoseOptimizor(initial, references, lists, camera, Pose{}, true, false).paramNum(), 3);
  EXPECT_EQ(PoseOptimizor(initial, references, lists, camera, Pose{}, true, true).paramNum(), 2);
}

TEST_F(PoseOptimizorTest, TwoReferencesAgreeOnOnePose) {
  Pose other;
  other.mData = {0.02, 0.1, -0.05, 0.3, 0.1, 0.02};
  const cv::Matx33d plane_from_other = Utils::findAbsoluteHomography(other, camera, Pose{});
  const PointPairs otherPairs = pairsFor(truth, plane_from_other, camera);
  Pose result;
  PoseOptimizor::optimize(initial, result, {&plane_from_reference, &plane_from_other},
                          {&pairs, &otherPairs}, camera, Pose{}, false, false);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(result.mData[i], truth.mData[i], 1e-6) << i;
  }
}

TEST_F(PoseOptimizorTest, BadInputsStop) {
  const PointPairs none;
  Pose result;
  EXPECT_THROW(PoseOptimizor::optimize(initial, result, {}, {}, camera, Pose{}, false, false),
               cv::Exception);
  EXPECT_THROW(PoseOptimizor::optimize(initial, result, {&plane_from_reference}, {&pairs, &pairs},
                                       camera, Pose{}, false, false),
               cv::Exception);
  EXPECT_THROW(PoseOptimizor::optimize(initial, result, {&plane_from_reference}, {&none}, camera,
                                       Pose{}, false, false),
               cv::Exception);
}

TEST(HomographyOptimizor, AdjustsFramesToTheirReferences) {
  StitchConfig config;
  config.width = 180;
  config.height = 320;
  const Camera camera(180, 320);
  Frame anchor(config, false);   // not adjusted: keeps its homography
  Frame moving(config, false);
  anchor.homography = cv::Matx33d::eye();
  const cv::Matx33d truth(1.02, 0.01, 12, -0.02, 0.99, -7, 1e-5, -2e-5, 1);
  for (int y = 10; y < 320; y += 45) {
    for (int x = 10; x < 180; x += 35) {
      const cv::Vec3d q = truth * cv::Vec3d(x, y, 1);
      moving.references[&anchor].push_back({{double(x), double(y)}, {q[0] / q[2], q[1] / q[2]}});
    }
  }
  moving.homography = cv::Matx33d(1, 0, 5, 0, 1, 0, 0, 0, 1);
  std::map<const Frame*, cv::Matx33d> result{{&anchor, cv::Matx33d::zeros()}};
  const int iterations = HomographyOptimizor::optimize({&moving}, result);
  EXPECT_GT(iterations, 0);
  ASSERT_EQ(result.size(), 1u);
  ASSERT_EQ(result.count(&moving), 1u);
  EXPECT_LT(cv::norm(result[&moving] - truth), 1e-6);

  EXPECT_THROW(HomographyOptimizor::optimize({}, result), cv::Exception);
  EXPECT_THROW(HomographyOptimizor::optimize({&anchor}, result), cv::Exception);  // no references
}

}  // namespace
}  // namespace Retail
