#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <opencv2/imgcodecs.hpp>

#include "JpegFiles.h"
#include "Utils/ImageUtils.h"
#include "VirtualQueues.h"
#include "foundation/TempFolder.h"
#include "platform/foundation/Paths.h"

namespace vantelle {
namespace {

namespace fs = std::filesystem;
using platform::test::folderEntries;
using platform::test::readText;
using platform::test::writeText;
using sdk2_test::quantisationTable;
using sdk2_test::quantisationTableFor;

class ImageUtilsTest : public sdk2_test::VirtualQueuesTest {
 protected:
  platform::test::TempFolder folder;

  std::string jpeg(const std::string& name, int width, int height, int quality = 95) {
    const fs::path file = folder / name;
    sdk2_test::writeJpeg(file, sdk2_test::testPicture(width, height), quality);
    return file.string();
  }

  // Runs compress of a file to its end; the path it reported.
  std::optional<std::string> compressed(const std::string& path, std::int64_t quality, bool replace) {
    std::optional<std::string> reported;
    ImageUtils::compress(path, quality, replace, [&](std::string result) { reported = std::move(result); });
    queues->drain();
    return reported;
  }
};

TEST_F(ImageUtilsTest, FileNamesStayInTheImageFolder) {
  const fs::path imageFolder = platform::Paths::shared().caches() / "com.quennet.vantelleSDK";
  EXPECT_EQ(ImageUtils::withDirectory("6F1C.jpg"), (imageFolder / "6F1C.jpg").string());
  EXPECT_TRUE(fs::is_directory(imageFolder));
  for (const char* name : {"", ".", "..", "../x.jpg", "a/b.jpg", "/etc/passwd"}) {
    EXPECT_EQ(ImageUtils::withDirectory(name), std::nullopt) << '"' << name << '"';
  }

  const struct {
    const char* path;
    const char* suffix;
    const char* result;
  } cases[] = {
      {"/x/shots/IMG1.jpg", "comp", "/x/shots/IMG1_comp.jpg"},
      {"/x/shots/IMG1.jpg", "", "/x/shots/IMG1.jpg"},
      {"/x/shots/photo", "comp", "/x/shots/photo_comp."},
      {"/x/a.b/pano.final.jpg", "comp", "/x/a.b/pano.final_comp.jpg"},
      {"IMG1.jpg", "comp", "IMG1_comp.jpg"},
      {"", "comp", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ImageUtils::copyWithSuffix(c.path, c.suffix), c.result) << c.path;
}

TEST_F(ImageUtilsTest, DeleteAndMove) {
  writeText(folder / "a.jpg", "a");
  writeText(folder / "b.jpg", "b");
  EXPECT_TRUE(ImageUtils::deleteFile((folder / "missing.jpg").string()));
  EXPECT_FALSE(ImageUtils::deleteFile(""));
  EXPECT_TRUE(ImageUtils::deleteFile((folder / "b.jpg").string()));
  EXPECT_FALSE(fs::exists(folder / "b.jpg"));

  const std::string a = (folder / "a.jpg").string(), c = (folder / "c.jpg").string();
  writeText(c, "old");
  EXPECT_TRUE(ImageUtils::move(a, a));
  EXPECT_EQ(readText(a), "a");
  EXPECT_TRUE(ImageUtils::move(a, c)) << "onto an existing file";
  EXPECT_EQ(readText(c), "a");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(ImageUtils::move(a, c)) << "source gone";
  EXPECT_FALSE(ImageUtils::move("", c));
  EXPECT_FALSE(ImageUtils::move(c, (folder / "no" / "d.jpg").string()));
  EXPECT_EQ(readText(c), "a") << "a failed move keeps the file";
}

TEST_F(ImageUtilsTest, CompressionQualityFollowsTheLongerSide) {
  const struct {
    int width, height;
    std::int64_t quality;
    int expected;
  } cases[] = {
      {1921, 8, 100, 60},  // automatic: longer side above 1920
      {8, 1921, 100, 60},
      {1920, 8, 100, 70},  // exactly 1920 is not above it
      {64, 48, 100, 70},
      {64, 48, 35, 35},
      {64, 48, 0, 0},
  };
  for (const auto& c : cases) {
    const std::string path = jpeg("photo.jpg", c.width, c.height);
    EXPECT_EQ(compressed(path, c.quality, true), path);
    EXPECT_EQ(quantisationTable(path), quantisationTableFor(c.expected)) << c.width << "x" << c.height << " q" << c.quality;
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"photo.jpg"});
  }
}

TEST_F(ImageUtilsTest, CompressionWithoutReplaceKeepsBothFiles) {
  const std::string path = jpeg("IMG1.jpg", 64, 48);
  const std::string original = readText(path);
  EXPECT_EQ(compressed(path, 40, false), (folder / "IMG1_comp.jpg").string());
  EXPECT_EQ(readText(path), original);
  EXPECT_EQ(quantisationTable(folder / "IMG1_comp.jpg"), quantisationTableFor(40));
}

TEST_F(ImageUtilsTest, RewritingAPhotoKeepsWhoMayReadIt) {
  const mode_t previous = ::umask(077);  // a file made now would be its owner's only
  const fs::perms hostPhoto = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  const std::string path = jpeg("host.jpg", 64, 48);
  fs::permissions(path, hostPhoto);

  EXPECT_EQ(compressed(path, 50, true), path);
  EXPECT_EQ(fs::status(path).permissions(), hostPhoto) << "after compress";
  bool rewritten = false;
  ImageUtils::setZoomRatio2Exif(path, [&](bool success, std::optional<std::string>) { rewritten = success; });
  queues->drain();
  EXPECT_TRUE(rewritten);
  EXPECT_EQ(fs::status(path).permissions(), hostPhoto) << "after the EXIF rewrite";

  const std::string moved = jpeg("moved.jpg", 64, 48);
  EXPECT_TRUE(ImageUtils::move(moved, path));
  EXPECT_EQ(fs::status(path).permissions(), hostPhoto) << "after a move onto it";
  ::umask(previous);
}

TEST_F(ImageUtilsTest, FilesThatCannotBeCompressedAreReportedAtOnceAndUntouched) {
  const std::string photo = jpeg("photo.jpg", 64, 48);
  writeText(folder / "notes.jpg", "not a picture");
  const std::string original = readText(photo);
  const struct {
    std::string path;
    std::int64_t quality;
  } cases[] = {{photo, 101}, {photo, -1}, {"", 50}, {(folder / "notes.jpg").string(), 50}, {(folder / "none.jpg").string(), 50}};
  for (const auto& c : cases) {
    std::optional<std::string> reported;
    ImageUtils::compress(c.path, c.quality, true, [&](std::string result) { reported = std::move(result); });
    EXPECT_EQ(reported, c.path) << "q" << c.quality << " " << c.path;
  }
  EXPECT_EQ(queues->pendingCount(), 0u);
  EXPECT_EQ(readText(photo), original);
  EXPECT_EQ(folderEntries(folder.path()), (std::vector<std::string>{"notes.jpg", "photo.jpg"}));
}

TEST_F(ImageUtilsTest, AnImageIsSavedThenRecompressedInPlace) {
  std::optional<std::string> saved, refused;
  ImageUtils::compress(sdk2_test::testPicture(64, 48), "pano.jpg", 100, [&](std::string path) { saved = path; });
  ImageUtils::compress(sdk2_test::testPicture(64, 48), "../pano.jpg", 100, [&](std::string path) { refused = path; });
  queues->drain();
  ASSERT_EQ(saved, ImageUtils::withDirectory("pano.jpg"));
  EXPECT_EQ(quantisationTable(*saved), quantisationTableFor(70));
  EXPECT_EQ(refused, "");

  std::optional<std::optional<std::string>> written;
  ImageUtils::saveImageWithCompressionQuality(sdk2_test::testPicture(64, 48), (folder / "q.jpg").string(), 150,
                                              [&](std::optional<std::string> path) { written = path; });
  queues->drain();
  EXPECT_EQ(written, std::optional<std::string>((folder / "q.jpg").string()));
  EXPECT_EQ(quantisationTable(folder / "q.jpg"), quantisationTableFor(100)) << "the quality is clamped";

  ImageUtils::saveImageWithCompressionQuality(sdk2_test::testPicture(64, 48), ImageUtils::FileName{"q.jpg"}, 30,
                                              [&](std::optional<std::string> path) { written = path; });
  queues->drain();
  EXPECT_EQ(written, std::optional<std::string>(ImageUtils::withDirectory("q.jpg")));
  EXPECT_EQ(quantisationTable(*ImageUtils::withDirectory("q.jpg")), quantisationTableFor(30));

  for (auto save : {+[](ImageUtils::PathCompletion done, const std::string& folderPath) {
                      ImageUtils::save(sdk2_test::testPicture(64, 48), folderPath + "/none/x.jpg", done);
                    },
                    +[](ImageUtils::PathCompletion done, const std::string&) {
                      ImageUtils::saveImageWithCompressionQuality(sdk2_test::testPicture(64, 48),
                                                                  ImageUtils::FileName{"../x.jpg"}, 50, done);
                    }}) {
    written.reset();
    save([&](std::optional<std::string> path) { written = path; }, folder.path().string());
    queues->drain();
    EXPECT_EQ(written, std::make_optional(std::optional<std::string>())) << "called, without a path";
  }
}

TEST(WatermarkFormatter, FormatsOnePieceOfALine) {
  const std::map<std::string, std::string> colonNewLine{{"item", ": "}, {"items", "\n"}};
  const std::map<std::string, std::string> colonOnly{{"item", ":"}};
  const nlohmann::json labelled = {{"storeName", {{"label", "Store"}, {"value", "Hillside"}}}};
  const nlohmann::json unlabelled = {{"storeName", {{"value", "Hillside"}}}};
  const struct {
    std::map<std::string, std::string> separator;
    nlohmann::json data;
    bool isLast;
    const char* piece;
  } cases[] = {
      {colonNewLine, labelled, false, "Store: Hillside\n"},
      {colonNewLine, labelled, true, "Store: Hillside"},
      {colonOnly, labelled, false, "Store:Hillside  "},
      {colonOnly, unlabelled, true, "Hillside"},
      {{}, labelled, true, "StoreHillside"},
      {colonOnly, {{"storeName", {{"label", "Store"}}}}, true, "Store:"},
      {colonOnly, {{"storeName", {{"label", 3}, {"value", "x"}}}}, false, "  "},  // not all texts
      {colonOnly, {{"storeName", "Hillside"}}, true, ""},
      {colonOnly, nlohmann::json::object(), false, "  "},
  };
  for (const auto& c : cases) EXPECT_EQ(ImageUtils::watermarkFormatter(c.separator, c.data, c.isLast), c.piece) << c.data;
}

}  // namespace
}  // namespace vantelle
