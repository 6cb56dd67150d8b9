#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "JpegFiles.h"
#include "Utils/Constants.h"
#include "Utils/ImageUtils.h"
#include "VirtualQueues.h"
#include "foundation/TempFolder.h"

namespace vantelle {
namespace {

using sdk2_test::exifEntries;

const LocationInfo kSydney{-33.8688, 151.2093, 12.5, "2024-05-01 10:00:00", "GPS"};

class ImageExifTest : public sdk2_test::VirtualQueuesTest {
 protected:
  platform::test::TempFolder folder;
  std::string photo = (folder / "photo.jpg").string();

  void SetUp() override {
    sdk2_test::writeJpeg(photo, sdk2_test::testPicture(64, 48), 90);
    Constants::setZoomRatio(2.5f);
    queues->advance(std::chrono::milliseconds{3723500});  // 1970-01-01 01:02:03.5 UTC
  }
  void TearDown() override { Constants::setZoomRatio(1.0f); }

  // Runs one EXIF rewrite to its end; true when it reported success with the file's path.
  template <class Rewrite>
  bool rewrite(Rewrite operation, const std::string& path) {
    std::optional<std::pair<bool, std::optional<std::string>>> reported;
    operation([&](bool success, std::optional<std::string> written) { reported.emplace(success, written); });
    queues->drain();
    EXPECT_TRUE(reported.has_value());
    if (!reported) return false;
    EXPECT_EQ(reported->second.has_value(), reported->first) << "a path exactly on success";
    return reported->first && reported->second == path;
  }
  bool zoom(const std::string& path) {
    return rewrite([&](auto done) { ImageUtils::setZoomRatio2Exif(path, done); }, path);
  }
  bool locate(const std::string& path, const LocationInfo& fix) {
    return rewrite([&](auto done) { ImageUtils::setLocation2Exif(path, fix, done); }, path);
  }
};

TEST_F(ImageExifTest, ZoomThenLocationGivesOneCommentAndAGpsBlock) {
  const cv::Mat pixels = cv::imread(photo);
  ASSERT_TRUE(zoom(photo));
  EXPECT_EQ(exifEntries(photo)->at("Exif.Photo.UserComment"), "1970-01-01 01:02:03, zoomRatio: 2.5");
  ASSERT_TRUE(locate(photo, kSydney));

  const auto exif = exifEntries(photo);
  ASSERT_TRUE(exif);
  EXPECT_EQ(exif->at("Exif.Photo.UserComment"), "2024-05-01 10:00:00, Provider: GPS, Accuracy: 12.5m, zoomRatio: 2.5");
  EXPECT_EQ(exif->at("Exif.GPSInfo.GPSVersionID"), "2 2 0 0");
  EXPECT_EQ(exif->at("Exif.GPSInfo.GPSLatitudeRef"), "S");
  EXPECT_NEAR(sdk2_test::degrees(exif->at("Exif.GPSInfo.GPSLatitude")), 33.8688, 1e-7);
  EXPECT_EQ(exif->at("Exif.GPSInfo.GPSLongitudeRef"), "E");
  EXPECT_NEAR(sdk2_test::degrees(exif->at("Exif.GPSInfo.GPSLongitude")), 151.2093, 1e-7);
  EXPECT_EQ(exif->at("Exif.GPSInfo.GPSAltitudeRef"), "0");
  EXPECT_EQ(exif->at("Exif.GPSInfo.GPSAltitude"), "1/1");
  EXPECT_EQ(exif->at("Exif.GPSInfo.GPSTimeStamp"), "1/1 2/1 3500/1000");
  EXPECT_EQ(exif->at("Exif.GPSInfo.GPSDateStamp"), "1970:01:01");

  const cv::Mat after = cv::imread(photo);
  EXPECT_EQ(cv::norm(pixels, after, cv::NORM_INF), 0) << "only the metadata changes";
}

TEST_F(ImageExifTest, HemispheresAndReplacedBlocks) {
  sdk2_test::setExifEntry(photo, "Exif.GPSInfo.GPSSpeed", "5/1");
  ASSERT_TRUE(locate(photo, {0.0, -0.5, 30, "2024-05-01 10:00:00", "Mix"}));
  const auto exif = exifEntries(photo);
  EXPECT_EQ(exif->at("Exif.GPSInfo.GPSLatitudeRef"), "N") << "a latitude of 0 is north";
  EXPECT_EQ(exif->at("Exif.GPSInfo.GPSLongitudeRef"), "W");
  EXPECT_NEAR(sdk2_test::degrees(exif->at("Exif.GPSInfo.GPSLongitude")), 0.5, 1e-9);
  EXPECT_FALSE(exif->contains("Exif.GPSInfo.GPSSpeed")) << "the block is replaced as a whole";
  EXPECT_EQ(exif->at("Exif.Photo.UserComment"), "2024-05-01 10:00:00, Provider: Mix, Accuracy: 30.0m");
}

TEST_F(ImageExifTest, EarlierCommentsKeepWhatFollowsTheirFirstComma) {
  const struct {
    const char* earlier;
    const char* comment;
  } cases[] = {
      {"charset=Ascii a note without commas", "2024-05-01 10:00:00, Provider: GPS, Accuracy: 12.5m"},
      {"charset=Ascii time, \tzoomRatio: 1.0 ,, tail\t", "2024-05-01 10:00:00, Provider: GPS, Accuracy: 12.5m, zoomRatio: 1.0, tail"},
  };
  for (const auto& c : cases) {
    sdk2_test::writeJpeg(photo, sdk2_test::testPicture(64, 48), 90);
    sdk2_test::setExifEntry(photo, "Exif.Photo.UserComment", c.earlier);
    ASSERT_TRUE(locate(photo, kSydney));
    EXPECT_EQ(exifEntries(photo)->at("Exif.Photo.UserComment"), c.comment) << c.earlier;
  }
}

TEST_F(ImageExifTest, WithoutAFixOnlyTheCommentIsWritten) {
  ASSERT_TRUE(locate(photo, LocationInfo{}));
  const auto exif = exifEntries(photo);
  EXPECT_EQ(exif->at("Exif.Photo.UserComment"), "0, Provider: Unknown, Accuracy: 0.0m");
  for (const auto& [key, value] : *exif) EXPECT_EQ(key.rfind("Exif.GPSInfo.", 0), std::string::npos) << key;
}

TEST_F(ImageExifTest, ARealCameraPhotoKeepsItsOtherMetadata) {
  const std::filesystem::path source = VANTELLE_SHARED_DATA_DIR "/real/facades_spw_parallax_pairs/pair18_l.jpg";
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "no real photographs beside the repository";
  std::filesystem::copy_file(source, photo, std::filesystem::copy_options::overwrite_existing);
  const auto before = exifEntries(photo);
  ASSERT_TRUE(before && before->contains("Exif.Image.Model"));
  ASSERT_TRUE(zoom(photo));
  ASSERT_TRUE(locate(photo, kSydney));
  const auto after = exifEntries(photo);
  EXPECT_EQ(after->at("Exif.Image.Model"), before->at("Exif.Image.Model"));
  EXPECT_EQ(after->at("Exif.Photo.UserComment"), "2024-05-01 10:00:00, Provider: GPS, Accuracy: 12.5m, zoomRatio: 2.5");
  EXPECT_EQ(after->at("Exif.GPSInfo.GPSLatitudeRef"), "S");
}

TEST_F(ImageExifTest, FilesThatAreNotImagesFailAndStayAsTheyWere) {
  platform::test::writeText(folder / "notes.jpg", "not a picture");
  for (const std::string& path : {(folder / "notes.jpg").string(), (folder / "none.jpg").string(), std::string()}) {
    EXPECT_FALSE(zoom(path)) << path;
    EXPECT_FALSE(locate(path, kSydney)) << path;
  }
  EXPECT_EQ(platform::test::readText(folder / "notes.jpg"), "not a picture");
  EXPECT_FALSE(std::filesystem::exists(folder / "none.jpg"));
}

}  // namespace
}  // namespace vantelle
