// The shelfsim command: a failure, whichever library raised it, ends with status 1 and a message.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

namespace {

namespace fs = std::filesystem;

// Runs the command with `arguments` (quoted by the caller), its output discarded; the exit status
// as the shell reports it (128 + the signal's number for a crash).
int run(const std::string& arguments) {
  const int status = std::system((std::string(SHELFSIM_COMMAND) + " " + arguments + " >/dev/null 2>&1").c_str());
  return WEXITSTATUS(status);
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

TEST(Command, ReportsALibraryFailureWithStatusOne) {
  const fs::path folder = fs::path(::testing::TempDir()) / "shelfsim_cli";
  fs::remove_all(folder);
  fs::create_directories(folder);
  // A file name that is no UTF-8 text cannot be written into the JSON ground truth.
  const fs::path photo = folder / "shelf\xFF.png";
  ASSERT_TRUE(cv::imwrite(photo.string(), cv::Mat(64, 64, CV_8UC3, cv::Scalar(40, 90, 160))));
  EXPECT_EQ(run("--out " + quoted(folder / "out") + " --frames 2 --width 32 --height 32 --scene-photo " +
                quoted(photo)),
            1);
  fs::remove_all(folder);
}

TEST(Command, TakesABlankBandAndAPasserByAndRefusesMalformedOnes) {
  const fs::path folder = fs::path(::testing::TempDir()) / "shelfsim_cli_hard";
  fs::remove_all(folder);
  const std::string small = " --frames 3 --width 90 --height 160 --out ";
  EXPECT_EQ(run("--blank-band 1000,400 --passer-by 0,0.05" + small + quoted(folder / "ok")), 0);
  EXPECT_TRUE(fs::exists(folder / "ok" / "truth.json"));
  for (const char* bad : {"--blank-band 1000", "--blank-band 1000,0", "--blank-band a,400",
                          "--passer-by 0.5,0.5", "--passer-by 1,x"})
    EXPECT_EQ(run(std::string(bad) + small + quoted(folder / "bad")), 2) << bad;
  EXPECT_EQ(run("--blank-band 2900,400" + small + quoted(folder / "outside")), 1);
  fs::remove_all(folder);
}

TEST(Command, PrintsEachFrameWrittenWhenAskedTo) {
  const fs::path folder = fs::path(::testing::TempDir()) / "shelfsim_cli_progress";
  fs::remove_all(folder);
  const std::string command = std::string(SHELFSIM_COMMAND) + " --progress --frames 3 --width 90 --height 160 --out " +
                              quoted(folder) + " 2>&1";
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string output;
  for (char buffer[256]; std::fgets(buffer, sizeof buffer, pipe.get());) output += buffer;
  EXPECT_EQ(output.substr(0, output.find("shelfsim: 3 png")),
            "shelfsim: frame 1 of 3\nshelfsim: frame 2 of 3\nshelfsim: frame 3 of 3\n");
  EXPECT_TRUE(fs::exists(folder / "truth.json"));
  fs::remove_all(folder);
}

TEST(Command, TakesDepthFacingsAndTheNewPathsAndRefusesMalformedOnes) {
  const fs::path folder = fs::path(::testing::TempDir()) / "shelfsim_cli_depth";
  fs::remove_all(folder);
  const std::string small = " --frames 2 --width 90 --height 160 --texels-per-mm 0.3 --out ";
  EXPECT_EQ(run("--depth 30,400,450 --facings 3 --path walk --distance 1000" + small + quoted(folder / "walk")), 0);
  EXPECT_TRUE(fs::exists(folder / "walk" / "truth.json"));
  EXPECT_EQ(run("--depth 30,400 --path robot --scene-mm 3000,2400" + small + quoted(folder / "robot")), 0);
  for (const char* bad : {"--depth 400,30", "--depth 30", "--depth 30,400,300", "--facings 13",
                          "--distance 0", "--scene-mm 3000"})
    EXPECT_EQ(run(std::string(bad) + small + quoted(folder / "bad")), 2) << bad;
  // Possible flags, impossible together: the wall's view from 3 m does not fit the shelf.
  EXPECT_EQ(run("--depth 30,400 --distance 3000" + small + quoted(folder / "far")), 1);
  fs::remove_all(folder);
}

}  // namespace
