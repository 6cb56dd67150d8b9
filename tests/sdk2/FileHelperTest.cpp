#include <cstddef>
#include <filesystem>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "Utils/FileHelper.h"
#include "VirtualQueues.h"
#include "foundation/TempFolder.h"

namespace vantelle {
namespace {

using platform::test::writeText;
namespace fs = std::filesystem;

class FileHelperTest : public sdk2_test::VirtualQueuesTest {
 protected:
  platform::test::TempFolder folder;
};

TEST_F(FileHelperTest, RemoveFileSaysWhetherSomethingWasRemoved) {
  writeText(folder / "a.jpg", "a");
  std::optional<bool> existing, missing;
  FileHelper::removeFile((folder / "a.jpg").string(), [&](bool removed) { existing = removed; });
  FileHelper::removeFile((folder / "b.jpg").string(), [&](bool removed) { missing = removed; });
  EXPECT_FALSE(existing) << "completions come on the main queue";
  queues->drain();
  EXPECT_EQ(existing, true);
  EXPECT_EQ(missing, false);
  EXPECT_FALSE(fs::exists(folder / "a.jpg"));
}

TEST_F(FileHelperTest, RemoveFilesCountsRemovedAndFailed) {
  writeText(folder / "a.jpg", "a");
  writeText(folder / "c.mp4", "c");
  const struct {
    std::vector<std::string> paths;
    std::pair<std::size_t, std::size_t> counts;
  } cases[] = {
      {{}, {0, 0}},
      {{(folder / "a.jpg").string(), (folder / "b.jpg").string()}, {1, 1}},
      {{(folder / "c.mp4").string(), (folder / "c.mp4").string(), ""}, {1, 2}},
  };
  for (const auto& c : cases) {
    std::optional<std::pair<std::size_t, std::size_t>> counts;
    FileHelper::removeFiles(c.paths, [&](std::size_t removed, std::size_t failed) { counts.emplace(removed, failed); });
    queues->drain();
    EXPECT_EQ(counts, c.counts);
  }
}

TEST_F(FileHelperTest, ClearAndRemoveFolderTakesTheContentWithIt) {
  const fs::path capture = folder / "capture";
  fs::create_directories(capture / "keyframes");
  writeText(capture / "keyframes" / "keyframe_1.jpg", "k");
  writeText(capture / "video_recording.mp4", "v");
  fs::create_directory_symlink(folder.path(), capture / "link");  // removed, never followed
  std::optional<bool> gone, missing;
  FileHelper::clearAndRemoveFolder(capture.string(), [&](bool result) { gone = result; });
  FileHelper::clearAndRemoveFolder((folder / "none").string(), [&](bool result) { missing = result; });
  queues->drain();
  EXPECT_EQ(gone, true);
  EXPECT_EQ(missing, true);
  EXPECT_FALSE(fs::exists(capture));
  EXPECT_TRUE(fs::exists(folder.path()));
}

}  // namespace
}  // namespace vantelle
