// The video task's files: the stitching-information wrapper and task folders; and the packed NV12
// frames the engine reads.
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "StitchModules/Managers/VideoTaskFiles.h"
#include "foundation/TempFolder.h"
#include "platform/media/PixelConversion.h"

namespace vantelle {
namespace {

namespace fs = std::filesystem;

// Checks how a video task's output is written: the JSON text around the stitching info, the folder
// it goes into and the packed frame bytes. Each test calls free functions and compares exact
// results, so a single changed byte in the wrapper or the packing fails. The folder tests work on
// a real temporary directory and depend on call order, since each call leaves a folder that the
// next one meets.
TEST(StitchingInfoText, WrapsTheInfoAsAJsonString) {
  struct Case {
    std::string info;
    std::string wrapped;
  };
  const std::string sixQuotes = R"({"id":"vw","n":[1, 2, 3]})";  // 25 characters, 6 of them quotes
  ASSERT_EQ(sixQuotes.size(), 25u);
  // Quotes, backslashes and control characters are escaped. A slash and bytes from 0x80 up pass
  // unchanged, even 0xff, which is never valid UTF-8.
  const Case cases[] = {
      {sixQuotes, R"({"stitchingInfoVersion": 1,"info":"{\"id\":\"vw\",\"n\":[1, 2, 3]}"})"},
      {"no quotes at all", R"({"stitchingInfoVersion": 1,"info":"no quotes at all"})"},
      {"", R"({"stitchingInfoVersion": 1,"info":""})"},
      {"a\\b\nc\td\x01", R"({"stitchingInfoVersion": 1,"info":"a\\b\nc\td\u0001"})"},
      {"\xe4\xb8\xad/\xff", "{\"stitchingInfoVersion\": 1,\"info\":\"\xe4\xb8\xad/\xff\"}"},
  };
  for (const Case& c : cases) EXPECT_EQ(stitchingInfoText(c.info), c.wrapped) << c.info;
  const std::string wrapped = stitchingInfoText(sixQuotes);
  // Each of the 6 quotes gains one backslash: 37 characters of empty wrapper + 25 + 6 = 68.
  EXPECT_EQ(wrapped.size(), std::string(R"({"stitchingInfoVersion": 1,"info":""})").size() + 25 + 6);
  EXPECT_EQ(nlohmann::json::parse(wrapped)["info"], sixQuotes) << "reads back as the file's text";
}

TEST(TaskFolder, IsMadeExclusivelyWithASuffixOnlyWhenTheNameIsTaken) {
  const platform::test::TempFolder temp;
  const fs::path parent = temp / "images";
  EXPECT_EQ(createTaskFolder(parent, "0310155959"), parent / "0310155959");
  EXPECT_EQ(createTaskFolder(parent, "0310155959"), parent / "0310155959_1");
  EXPECT_EQ(createTaskFolder(parent, "0310155959"), parent / "0310155959_2");
  // The suffix belongs to a taken name, so a new name starts without one.
  EXPECT_EQ(createTaskFolder(parent, "0310160000"), parent / "0310160000");
  EXPECT_TRUE(fs::is_directory(parent / "0310155959_2"));

  platform::test::writeText(temp / "file", "x");
  EXPECT_FALSE(createTaskFolder(temp / "file", "0310155959")) << "no folder inside a file";
}

// The name is month, day, hour, minute and second. This instant is the last second of the year, so
// a zone ahead of GMT would already give 0101. As the year is left out, names can recur.
TEST(TaskFolder, IsNamedByGmtWhateverTheZone) {
  // 2024-12-31 23:59:59 GMT.
  EXPECT_EQ(taskFolderName(platform::WallTime(std::chrono::seconds(1735689599))), "1231235959");
}

TEST(PackNv12, CopiesEachPlaneByItsStrideAndRefusesWhatItCannotPack) {
  platform::SampleBuffer frame = platform::makeSampleBuffer(platform::PixelFormat::nv12, 6, 4, {0, 30}, 16);
  ASSERT_EQ(frame.planes[0].bytesPerRow, 16u);
  // Each byte tells its origin: 23 is row 2, x 3. The 10 bytes of padding per row must not reach
  // the output.
  for (int row = 0; row < 4; ++row)
    for (int x = 0; x < 6; ++x) frame.planes[0].data[row * 16 + x] = static_cast<std::uint8_t>(10 * row + x);
  // The chroma plane has half the rows but the same 6 bytes per row, as U and V alternate.
  for (int row = 0; row < 2; ++row)
    for (int x = 0; x < 6; ++x) frame.planes[1].data[row * 16 + x] = static_cast<std::uint8_t>(100 + 10 * row + x);
  std::vector<std::uint8_t> packed(platform::packedNv12Size(6, 4));
  ASSERT_EQ(packed.size(), 36u);
  ASSERT_TRUE(platform::packNv12(frame, packed));
  const std::vector<std::uint8_t> expected = {0,   1,   2,   3,   4,   5,   10,  11,  12,  13,  14,  15,
                                              20,  21,  22,  23,  24,  25,  30,  31,  32,  33,  34,  35,
                                              100, 101, 102, 103, 104, 105, 110, 111, 112, 113, 114, 115};
  EXPECT_EQ(packed, expected);

  // The buffer starts filled with 7, a value the packed frame doesn't contain, so a partial write
  // before the refusal would show.
  const auto refused = [&](auto change, std::size_t size) {
    platform::SampleBuffer other = frame;
    change(other);
    std::vector<std::uint8_t> out(size, 7);
    const bool packedIt = platform::packNv12(other, out);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 7; })) << "nothing written";
    return !packedIt;
  };
  EXPECT_TRUE(refused([](platform::SampleBuffer&) {}, 35)) << "a buffer of another size";
  EXPECT_TRUE(refused([](platform::SampleBuffer& f) { f.pixelFormat = platform::PixelFormat::bgra; }, 36));
  // The buffer size fits the odd width, so the width alone causes the refusal.
  EXPECT_TRUE(refused([](platform::SampleBuffer& f) { f.width = 5; }, platform::packedNv12Size(5, 4)));
  EXPECT_TRUE(refused([](platform::SampleBuffer& f) { f.height = 3; }, platform::packedNv12Size(6, 3)));
  EXPECT_TRUE(refused([](platform::SampleBuffer& f) { f.planes[1].data = nullptr; }, 36));
  // A stride of 4 can't hold the 6 bytes of a row.
  EXPECT_TRUE(refused([](platform::SampleBuffer& f) { f.planes[0].bytesPerRow = 4; }, 36));
}

}  // namespace
}  // namespace vantelle
