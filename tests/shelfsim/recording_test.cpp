// Recording folders: what they hold, that they repeat byte for byte, and what they refuse.
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "mp4_reader.h"
#include "shelfsim/error.h"
#include "shelfsim/nv12.h"
#include "shelfsim/recording.h"
#include "small_world.h"

namespace shelfsim {
namespace {

namespace fs = std::filesystem;

Simulation smallSimulation(std::uint64_t seed = 3) {
  const CameraSpec camera = testing::smallCamera();
  const Scene& scene = testing::smallShelf();
  return Simulation(scene, camera,
                    presetPath(PathKind::StopAndGo, scene.widthMm(), scene.heightMm(), camera,
                               5 / camera.fps, seed),
                    6, seed);
}

// A fresh folder under the test temp dir, named after the running test.
fs::path freshFolder(const std::string& suffix = "") {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name() + suffix;
  for (char& c : name)
    if (c == '/') c = '_';
  const fs::path folder = fs::path(::testing::TempDir()) / "shelfsim" / name;
  fs::remove_all(folder);
  return folder;
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file under the folder with its bytes, in path order.
std::vector<std::pair<std::string, std::string>> contents(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files.emplace_back(fs::relative(entry.path(), folder).string(), readFile(entry.path()));
  std::sort(files.begin(), files.end());
  return files;
}

class EveryFormat : public ::testing::TestWithParam<RecordingFormat> {};

TEST_P(EveryFormat, SameSpecWritesTheSameBytes) {
  const fs::path first = freshFolder("_1"), second = freshFolder("_2");
  writeRecording(smallSimulation(), first, GetParam());
  writeRecording(smallSimulation(), second, GetParam());
  const auto a = contents(first), b = contents(second);
  ASSERT_GE(a.size(), 3u);
  EXPECT_TRUE(a == b);
}

// Each frame is told once as it is written, the count growing by one, before the truth that marks the
// recording complete.
TEST_P(EveryFormat, TellsEachFrameWrittenOnce) {
  const fs::path folder = freshFolder();
  std::vector<std::pair<int, int>> told;
  bool truthBefore = false;
  writeRecording(smallSimulation(), folder, GetParam(), [&](int written, int frames) {
    told.emplace_back(written, frames);
    truthBefore = truthBefore || fs::exists(folder / "truth.json");
  });
  std::vector<std::pair<int, int>> expected;
  for (int i = 1; i <= 6; ++i) expected.emplace_back(i, 6);
  EXPECT_EQ(told, expected);
  EXPECT_FALSE(truthBefore);
}

TEST_P(EveryFormat, TruthDescribesTheFramesOnDisk) {
  const RecordingFormat format = GetParam();
  const Simulation sim = smallSimulation();
  const fs::path folder = freshFolder();
  writeRecording(sim, folder, format);
  const auto truth = nlohmann::json::parse(readFile(folder / "truth.json"));

  EXPECT_EQ(truth["frames_format"], recordingFormatName(format));
  EXPECT_EQ(truth["camera"]["focal_px"].get<double>(), focalLength(sim.camera()));
  ASSERT_EQ(truth["frames"].size(), std::size_t(sim.frameCount()));
  testing::DecodedVideo video;
  if (format == RecordingFormat::Mp4) {
    video = testing::readMp4(folder / truth["video"].get<std::string>());
    ASSERT_EQ(video.frames.size(), std::size_t(sim.frameCount()));
  }

  for (int i = 0; i < sim.frameCount(); ++i) {
    const auto& entry = truth["frames"][i];
    const Frame frame = sim.frame(i);
    EXPECT_EQ(entry["t_s"].get<double>(), frame.t_s);
    for (int k = 0; k < 9; ++k)  // shortest round-trip text: exact
      EXPECT_EQ(entry["frame_from_scene"][k].get<double>(), frame.frame_from_scene.val[k]);
    const cv::Mat expected = sim.render(frame);
    switch (format) {
      case RecordingFormat::Png:
        EXPECT_EQ(cv::norm(cv::imread((folder / entry["file"].get<std::string>()).string()),
                           expected, cv::NORM_INF), 0.0);
        break;
      case RecordingFormat::Nv12: {
        const cv::Mat nv12 = nv12FromBgr(expected);
        EXPECT_EQ(readFile(folder / entry["file"].get<std::string>()),
                  std::string(reinterpret_cast<const char*>(nv12.data), nv12.total()));
        break;
      }
      case RecordingFormat::Mp4:
        EXPECT_GE(cv::PSNR(video.frames[i], expected), 30.0) << "frame " << i;
        EXPECT_NEAR(video.times_s[i], frame.t_s, 1e-3);
        break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat,
                         ::testing::Values(RecordingFormat::Png, RecordingFormat::Nv12,
                                           RecordingFormat::Mp4),
                         [](const auto& info) {
                           return std::string(recordingFormatName(info.param));
                         });

std::vector<double> csvNumbers(const std::string& line) {
  std::vector<double> values;
  std::istringstream in(line);
  for (std::string cell; std::getline(in, cell, ',');) {
    double v = 0;
    std::from_chars(cell.data(), cell.data() + cell.size(), v);
    values.push_back(v);
  }
  return values;
}

TEST(MotionCsv, RowsAreTheSamplesInTheDocumentedColumns) {
  const Simulation sim = smallSimulation();
  const std::vector<MotionSample> samples = sim.motion();
  ASSERT_EQ(samples.size(), 17u);  // 100 Hz up to the last frame at 5/30 s
  EXPECT_EQ(sim.motionSampleCount(), 17);
  EXPECT_NEAR(samples.back().t_s, 0.16, 1e-12);

  std::istringstream csv(motionCsv(samples));
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line,
            "t_s,gravity_x,gravity_y,gravity_z,"
            "user_acceleration_x,user_acceleration_y,user_acceleration_z,"
            "rotation_rate_x,rotation_rate_y,rotation_rate_z,"
            "m11,m12,m13,m21,m22,m23,m31,m32,m33,yaw,pitch,roll");
  for (const MotionSample& s : samples) {
    ASSERT_TRUE(std::getline(csv, line));
    std::vector<double> expected{s.t_s};
    for (const cv::Vec3d& v : {s.gravity_g, s.user_acceleration_g, s.rotation_rate})
      expected.insert(expected.end(), v.val, v.val + 3);
    expected.insert(expected.end(), s.attitude.val, s.attitude.val + 9);
    expected.insert(expected.end(), {s.yaw, s.pitch, s.roll});
    EXPECT_EQ(csvNumbers(line), expected);
  }
  EXPECT_FALSE(std::getline(csv, line));
}

TEST(Recording, SeedsGiveDifferentScenesAndShake) {
  const Simulation a = smallSimulation(3), b = smallSimulation(4);
  EXPECT_NE(a.frame(2).frame_from_scene, b.frame(2).frame_from_scene);
  EXPECT_GT(cv::norm(Scene::shelf(3, {600, 400, 1.0}).texture(),
                     Scene::shelf(4, {600, 400, 1.0}).texture(), cv::NORM_L1),
            0.0);
}

TEST(Recording, RefusesToOverwriteAndLeavesWhatIsThere) {
  const fs::path folder = freshFolder();
  fs::create_directories(folder);
  std::ofstream(folder / "keep.txt") << "precious";
  EXPECT_THROW(writeRecording(smallSimulation(), folder, RecordingFormat::Png), Error);
  EXPECT_EQ(readFile(folder / "keep.txt"), "precious");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  const fs::path file = folder / "keep.txt";
  EXPECT_THROW(writeRecording(smallSimulation(), file, RecordingFormat::Png), Error);
  EXPECT_EQ(readFile(file), "precious");
}

TEST(Recording, TruthHoldsTheBlankBandThePasserByAndWhatEachFrameShowsOfThem) {
  SimulationSpec spec;
  spec.seed = 3;
  spec.scene = {1400.0, 900.0, 1.5};
  spec.blank_band = {500.0, 300.0};
  spec.camera = testing::smallCamera();
  spec.frames = 8;
  spec.passer_by = {0.05, 0.2};
  const Simulation sim(spec);
  const fs::path folder = freshFolder();
  writeRecording(sim, folder, RecordingFormat::Png);
  const auto truth = nlohmann::json::parse(readFile(folder / "truth.json"));

  EXPECT_EQ(truth["scene"]["blank_band"]["x_mm"].get<double>(), 500.0);
  EXPECT_EQ(truth["scene"]["blank_band"]["width_mm"].get<double>(), 300.0);
  const Occluder& occluder = *sim.occluder();
  EXPECT_EQ(truth["occluder"]["depth_mm"].get<double>(), occluder.depth_mm);
  EXPECT_EQ(truth["occluder"]["x_from_mm"].get<double>(), occluder.x_from_mm);
  EXPECT_EQ(truth["occluder"]["to_s"].get<double>(), 0.2);
  double most_occluded = 0;
  for (int i = 0; i < sim.frameCount(); ++i) {
    const Frame frame = sim.frame(i);
    const auto& entry = truth["frames"][i];
    const double occluded = entry["occluded_share"].get<double>();
    EXPECT_EQ(occluded, cv::countNonZero(sim.occluderMask(frame)) / double(640 * 360));
    EXPECT_EQ(entry["blank_share"].get<double>(),
              cv::countNonZero(sim.blankMask(frame)) / double(640 * 360));
    most_occluded = std::max(most_occluded, occluded);
  }
  EXPECT_GT(most_occluded, 0.1);
}

TEST(Recording, TruthOfAShelfInDepthHoldsItsLayersAndEachFramesPlanes) {
  SimulationSpec spec;
  spec.seed = 3;
  spec.scene = testing::deepShelfSpec();
  spec.camera = testing::smallCamera();
  spec.distance_mm = 1100;
  spec.path = PathKind::Walk;
  spec.frames = 3;
  const Simulation sim(spec);
  const fs::path folder = freshFolder();
  writeRecording(sim, folder, RecordingFormat::Png);
  const auto truth = nlohmann::json::parse(readFile(folder / "truth.json"));
  // Readers of flat recordings find what they always found.
  EXPECT_EQ(truth["version"], 1);
  EXPECT_EQ(truth["scene"]["facings"], 3);
  EXPECT_EQ(truth["scene"]["depth"]["wall_mm"].get<double>(), kShelfDepth.wall_mm);
  const std::vector<Layer>& layers = sim.scene().layers();
  ASSERT_EQ(truth["scene"]["layers"].size(), layers.size());
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const auto& entry = truth["scene"]["layers"][i];
    EXPECT_EQ(entry["depth_mm"].get<double>(), layers[i].depth_mm);
    EXPECT_EQ(entry["rect_mm"][2].get<double>(), layers[i].rect_mm.width);
    EXPECT_EQ(entry["kind"], i == 0 ? "wall" : layers[i].kind == LayerKind::Front ? "front" : "product");
  }
  for (int i = 0; i < sim.frameCount(); ++i) {
    const auto& entry = truth["frames"][i];
    cv::Matx33d front;
    for (int k = 0; k < 9; ++k) front.val[k] = entry["frame_from_scene"][k].get<double>();
    EXPECT_EQ(front, sim.frame(i).frame_from_scene);
    // A plane d mm back: d times the step added to the third column.
    for (double d : {40.0, 450.0}) {
      cv::Matx33d plane = front;
      for (int r = 0; r < 3; ++r) plane(r, 2) += d * entry["depth_step"][r].get<double>();
      plane *= 1.0 / plane(2, 2);
      EXPECT_LT(cv::norm(plane - frameFromPlane(sim.camera(), sim.frame(i).pose, d)), 1e-9 * cv::norm(plane));
    }
  }
}

TEST(Recording, BadSpecsAreRefusedWithAReason) {
  auto refusal = [](SimulationSpec spec) -> std::string {
    try {
      Simulation{spec};
    } catch (const Error& e) {
      return e.what();
    }
    return "accepted";
  };
  SimulationSpec odd;
  odd.camera.width = 361;
  SimulationSpec no_frames;
  no_frames.frames = 0;
  SimulationSpec no_photo;
  no_photo.scene_photo = "/no/such/photo.png";
  SimulationSpec flat;
  flat.scene.height_mm = 0;
  EXPECT_NE(refusal(odd).find("even"), std::string::npos);
  EXPECT_NE(refusal(no_frames).find("frame"), std::string::npos);
  EXPECT_NE(refusal(no_photo).find("/no/such/photo.png"), std::string::npos);
  EXPECT_NE(refusal(flat).find("scene"), std::string::npos);
}

}  // namespace
}  // namespace shelfsim
