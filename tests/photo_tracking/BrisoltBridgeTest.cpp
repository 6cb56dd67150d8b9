#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "Sequence.h"
#include "photo/bridge/BrisoltBridge.h"
#include "photo/cpp/ImagesStitch.h"
#include "photo/cpp/StitchResultCode.h"

namespace {

using IMS::BrisoltBridge;
using IMS::PixelBufferView;
using IMS::PreviewResult;
using photo_test::pose;
using photo_tracking_test::Sequence;

// Keeps every answer.
struct Recorder : IMS::ImageStitchMangerDelegate {
  void didGetNewPreviewImage(const PreviewResult& result) override { results.push_back(result); }
  std::vector<PreviewResult> results;
};

PixelBufferView view(const cv::Mat& bgra) { return {bgra.data, bgra.cols, bgra.rows, bgra.step[0]}; }

// A long pan: five shots at 60 % overlap fit into it.
const Sequence& longPan() {
  static const Sequence seq(pose(300, 450), pose(1100, 450, -3, 0, 0, 500), 70);
  return seq;
}

// A bridge with a recorder as its delegate.
struct Bridge {
  Bridge() { bridge.setDelegate(recorder); }
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  BrisoltBridge bridge;

  // Hands over frame `k` of `seq`; the answer, when the delegate received one.
  const PreviewResult* handle(const Sequence& seq, int k, int action) {
    const size_t before = recorder->results.size();
    const cv::Mat bgra = seq.bgra(k);
    code = bridge.handleSampleBuffer(view(bgra), action);
    return recorder->results.size() > before ? &recorder->results.back() : nullptr;
  }
  int code = 0;
};

const std::string kResetText = "SDK LOG:UnitImage is Reset.\n";

TEST(BrisoltBridge, RunsAFiveShotSeriesAsTheDelegateTableSays) {
  const Sequence& seq = longPan();
  Bridge b;
  struct Take {
    int frame;                     // in the sequence
    int index;                     // the bridge's frame count for it
    std::vector<float> homography;  // as the delegate received it
  };
  std::vector<Take> takes;

  // The first frame resets whatever is asked.
  const PreviewResult* r = b.handle(seq, 0, IMS::TRACK);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->isUnitImage, IMS::RESET);
  EXPECT_FALSE(r->frameImage);
  EXPECT_FALSE(r->previewImage);
  EXPECT_EQ(r->logString, kResetText);
  EXPECT_EQ(r->bestPOV, -1);
  EXPECT_EQ(r->currentImageFrameIndex, -1);

  // Takes whenever the hint says less than 60 % of the last shot is left; retakes the fourth shot
  // once and walks back to take it again.
  bool take_next = true;
  bool retaken = false;
  for (int k = 1; k < seq.size() && takes.size() < 5; ++k) {
    if (!take_next) {
      r = b.handle(seq, k, IMS::TRACK);
      ASSERT_EQ(b.code, IMS::kStitchOk) << k;
      ASSERT_TRUE(r);
      EXPECT_EQ(r->isUnitImage, IMS::TRACK);
      EXPECT_FALSE(r->frameImage);
      EXPECT_FALSE(r->previewImage);
      EXPECT_FALSE(r->logString);
      EXPECT_EQ(r->currentImageFrameIndex, -1);
      EXPECT_TRUE(r->homography.empty());
      EXPECT_GE(r->bestPOV, 0);
      take_next = r->isValidHintLines == 1 && r->currentHintOverlap < 60;
      continue;
    }
    r = b.handle(seq, k, IMS::SNAP);
    ASSERT_EQ(b.code, IMS::kStitchOk) << k;
    ASSERT_TRUE(r);
    EXPECT_EQ(r->isUnitImage, IMS::SNAP);
    ASSERT_TRUE(r->frameImage);
    EXPECT_EQ(cv::norm(*r->frameImage, seq.bgra(k), cv::NORM_INF), 0) << "the frame as handed over";
    ASSERT_TRUE(r->previewImage);
    EXPECT_EQ(r->previewImage->type(), CV_8UC3);
    const int index = b.bridge.currentFrameIndex() - 1;
    EXPECT_EQ(r->currentImageFrameIndex, index) << "the bridge's frame count";
    ASSERT_EQ(r->homography.size(), 9u);
    EXPECT_EQ(r->pixelCor.size() % 4, 0u);
    EXPECT_EQ(r->pixelCor.empty(), takes.empty()) << "the first shot has no correspondences";
    ASSERT_TRUE(r->logString);
    EXPECT_EQ(r->logString->rfind("SDK LOG:UnitImage is Snap.\nCurrent snap frames size:" + std::to_string(takes.size() + 1), 0), 0u);
    takes.push_back({k, index, r->homography});
    take_next = false;

    if (takes.size() == 4 && !retaken) {
      r = b.handle(seq, k, IMS::DELETE_LAST);
      ASSERT_EQ(b.code, IMS::kStitchOk);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->isUnitImage, IMS::DELETE_LAST);
      EXPECT_FALSE(r->frameImage);
      EXPECT_TRUE(r->previewImage);
      EXPECT_EQ(r->isValidHintLines, 0);
      EXPECT_TRUE(r->homography.empty());
      EXPECT_EQ(r->logString->rfind("SDK LOG:UnitImage is Delete Last Image.\nCurrent snap frames size:3,", 0), 0u);
      retaken = true;
      k = takes[2].frame;  // back to where the third shot was taken
      takes.pop_back();
    }
  }
  ASSERT_EQ(takes.size(), 5u);
  ASSERT_TRUE(retaken);

  r = b.handle(seq, takes.back().frame, IMS::COMPLETE);
  ASSERT_EQ(b.code, IMS::kStitchOk);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->isUnitImage, IMS::COMPLETE);
  EXPECT_TRUE(r->previewImage);
  ASSERT_TRUE(r->logString);
  Json::Value info;
  ASSERT_TRUE(Json::Reader().parse(*r->logString, info));
  const Json::Value& pairs = info["pair"];
  ASSERT_EQ(pairs.size(), 4u);
  for (Json::ArrayIndex i = 0; i < pairs.size(); ++i) {
    EXPECT_EQ(pairs[i]["image1Index"].asInt(), static_cast<int>(i));
    EXPECT_EQ(pairs[i]["image2Index"].asInt(), static_cast<int>(i) + 1);
    EXPECT_EQ(pairs[i]["image1UUID"].asString(), "") << "the bridge names no shot";
    ASSERT_EQ(pairs[i]["homography"].size(), 9u);
    for (Json::ArrayIndex j = 0; j < 9; ++j) {
      EXPECT_EQ(static_cast<float>(pairs[i]["homography"][j].asDouble()), takes[i + 1].homography[j]) << i << " " << j;
    }
  }
  const int best = info["bestPov"].asInt();
  ASSERT_TRUE(best >= 0 && best < 5);
  EXPECT_EQ(r->bestPOV, takes[static_cast<size_t>(best)].index);
}

TEST(BrisoltBridge, EveryNewBridgeStartsWithAReset) {
  const Sequence& seq = longPan();
  for (const int asked : {IMS::TRACK, IMS::SNAP, IMS::DELETE_LAST, IMS::COMPLETE}) {
    Bridge b;
    const PreviewResult* r = b.handle(seq, 3, asked);
    ASSERT_TRUE(r) << asked;
    EXPECT_EQ(r->isUnitImage, IMS::RESET) << asked;
    EXPECT_EQ(r->frameImage.has_value(), asked == IMS::SNAP) << "the frame image follows the action asked";
    EXPECT_FALSE(r->previewImage);
    EXPECT_EQ(r->logString, kResetText);
    EXPECT_EQ(IMS::ImagesStitch::getInstance()->tracker(), nullptr) << "the previous series is gone";
    // The second frame does what is asked.
    r = b.handle(seq, 4, IMS::SNAP);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->isUnitImage, IMS::SNAP);
    EXPECT_EQ(r->currentImageFrameIndex, 1);
  }
}

TEST(BrisoltBridge, AnswersOnlySuccessesAndOnlyALiveDelegate) {
  const Sequence& seq = longPan();
  {
    // Without a delegate a take still reaches the engine.
    BrisoltBridge bridge;
    const cv::Mat frame = seq.bgra(0);
    EXPECT_EQ(bridge.handleSampleBuffer(view(frame), IMS::TRACK), IMS::kStitchOk);
    EXPECT_EQ(bridge.handleSampleBuffer(view(frame), IMS::SNAP), IMS::kStitchOk);
    ASSERT_NE(IMS::ImagesStitch::getInstance()->tracker(), nullptr);
    EXPECT_EQ(IMS::ImagesStitch::getInstance()->tracker()->pano()->getFramesSize(), 1);
  }
  Bridge b;
  b.handle(seq, 0, IMS::TRACK);
  b.handle(seq, 1, IMS::SNAP);
  const size_t answers = b.recorder->results.size();
  const cv::Mat lost = cv::Mat(640, 360, CV_8UC4, cv::Scalar(90, 90, 90, 255));
  EXPECT_EQ(b.bridge.handleSampleBuffer(view(lost), IMS::TRACK), IMS::kStitchTrackingLost);
  EXPECT_EQ(b.bridge.handleSampleBuffer(view(lost), 7), IMS::kStitchUnknownAction);
  EXPECT_EQ(b.recorder->results.size(), answers) << "failures are not delivered";

  const std::weak_ptr<Recorder> gone = b.recorder;
  b.recorder.reset();
  ASSERT_TRUE(gone.expired());
  const cv::Mat next = seq.bgra(2);
  EXPECT_EQ(b.bridge.handleSampleBuffer(view(next), IMS::TRACK), IMS::kStitchOk) << "nobody to answer, nothing to fail";
}

TEST(BrisoltBridge, RefusesBuffersItCannotReadWithoutCountingThem) {
  const cv::Mat frame = longPan().bgra(0);
  const cv::Mat wide(4, 8193, CV_8UC4, cv::Scalar::all(0));
  const cv::Mat narrow(640, 10, CV_8UC4, cv::Scalar::all(0));
  struct Case {
    std::string name;
    PixelBufferView buffer;
  };
  const Case cases[] = {
      {"no pixels", {nullptr, 360, 640, 1440}},
      {"no width", {frame.data, 0, 640, 1440}},
      {"negative height", {frame.data, 360, -1, 1440}},
      {"rows shorter than the width", {frame.data, 360, 640, 1439}},
      {"wider than 8192", view(wide)},
      {"narrower than the engine reads", view(narrow)},
  };
  Bridge b;
  for (const Case& c : cases) {
    EXPECT_EQ(b.bridge.handleSampleBuffer(c.buffer, IMS::SNAP), IMS::kStitchBadFrame) << c.name;
    EXPECT_EQ(b.bridge.currentFrameIndex(), 0) << c.name;
  }
  EXPECT_TRUE(b.recorder->results.empty());
  EXPECT_EQ(b.bridge.handleSampleBuffer(view(frame), IMS::SNAP), IMS::kStitchOk);
  ASSERT_EQ(b.recorder->results.size(), 1u);
  EXPECT_EQ(b.recorder->results[0].isUnitImage, IMS::RESET) << "the first readable frame still resets";
}

TEST(BrisoltBridge, ReadsRowsThroughTheBuffersStride) {
  const Sequence& seq = longPan();
  std::vector<std::vector<PreviewResult>> runs;
  for (const int padding : {0, 64}) {
    Bridge b;
    for (int k = 0; k < 8; ++k) {
      const cv::Mat packed = seq.bgra(k);
      cv::Mat padded(packed.rows, packed.cols + padding / 4, CV_8UC4, cv::Scalar(0, 0, 255, 255));
      packed.copyTo(padded(cv::Rect(0, 0, packed.cols, packed.rows)));
      const PixelBufferView buffer{padded.data, packed.cols, packed.rows, padded.step[0]};
      ASSERT_EQ(b.bridge.handleSampleBuffer(buffer, k == 1 ? IMS::SNAP : IMS::TRACK), IMS::kStitchOk) << padding;
    }
    runs.push_back(b.recorder->results);
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  ASSERT_TRUE(runs[1][1].frameImage);
  EXPECT_EQ(cv::norm(*runs[1][1].frameImage, seq.bgra(1), cv::NORM_INF), 0);
  for (size_t i = 0; i < runs[0].size(); ++i) {
    EXPECT_EQ(runs[0][i].isValidHintLines, runs[1][i].isValidHintLines) << i;
    EXPECT_EQ(runs[0][i].currentHintP3x, runs[1][i].currentHintP3x) << i;
    EXPECT_EQ(runs[0][i].currentHintOverlap, runs[1][i].currentHintOverlap) << i;
  }
}

TEST(BrisoltBridgeLegacy, ResetsFirstThenTakesEveryTenthFrame) {
  const Sequence& seq = longPan();
  Bridge b;
  for (int k = 0; k < 25; ++k) {
    const cv::Mat frame = seq.bgra(k);
    b.bridge.handleSampleBuffer(view(frame));
  }
  EXPECT_EQ(b.bridge.currentFrameIndex(), 25);
  EXPECT_TRUE(b.recorder->results.empty()) << "the older entry delivers nothing";
  const IMS::Tracker* tracker = IMS::ImagesStitch::getInstance()->tracker();
  ASSERT_NE(tracker, nullptr);
  std::vector<int> shots;
  for (const IMS::PanoFrame* shot : tracker->pano()->getFrames()) shots.push_back(shot->m_index);
  EXPECT_EQ(shots, (std::vector<int>{10, 20}));
  EXPECT_EQ(tracker->currentFrames().back()->m_index, 24) << "the frames after the last take were tracked";
}

}  // namespace
