#include "JpegFiles.h"

#include <sstream>
#include <stdexcept>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // exiv2 0.27 hands images out in std::auto_ptr
#include <exiv2/exiv2.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "foundation/TempFolder.h"

namespace sdk2_test {

cv::Mat testPicture(int width, int height) {
  cv::Mat image(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.at<cv::Vec3b>(y, x) = cv::Vec3b(x * 255 / width, y * 255 / height, (x + y) % 256);
    }
  }
  for (int i = 0; i < 6; ++i) {
    cv::rectangle(image, cv::Rect(i * width / 7, height / 4, width / 10 + 1, height / 2 + 1),
                  cv::Scalar(40 * i, 255 - 40 * i, 128), cv::FILLED);
  }
  return image;
}

void writeJpeg(const std::filesystem::path& file, const cv::Mat& image, int quality) {
  if (!cv::imwrite(file.string(), image, {cv::IMWRITE_JPEG_QUALITY, quality})) {
    throw std::runtime_error("cannot write " + file.string());
  }
}

std::vector<std::uint8_t> quantisationTable(const std::filesystem::path& file) {
  const std::string bytes = platform::test::readText(file);
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  std::size_t i = 2;  // after the start-of-image marker
  while (i + 4 <= bytes.size() && at(i) == 0xff) {
    const std::uint8_t marker = at(i + 1);
    const std::size_t length = at(i + 2) << 8 | at(i + 3);
    if (marker == 0xdb && i + 5 + 64 <= bytes.size()) return {bytes.begin() + i + 5, bytes.begin() + i + 5 + 64};
    if (marker == 0xda) break;  // the image data starts; no table before it
    i += 2 + length;
  }
  return {};
}

std::vector<std::uint8_t> quantisationTableFor(int quality) {
  platform::test::TempFolder folder;
  writeJpeg(folder / "reference.jpg", testPicture(16, 16), quality);
  return quantisationTable(folder / "reference.jpg");
}

std::optional<std::map<std::string, std::string>> exifEntries(const std::filesystem::path& file) {
  try {
    auto image = Exiv2::ImageFactory::open(file.string());
    image->readMetadata();
    std::map<std::string, std::string> entries;
    for (const auto& datum : image->exifData()) {
      const auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&datum.value());
      entries[datum.key()] = comment ? comment->comment() : datum.value().toString();
    }
    return entries;
  } catch (const Exiv2::AnyError&) {
    return std::nullopt;
  }
}

void setExifEntry(const std::filesystem::path& file, const std::string& key, const std::string& value) {
  auto image = Exiv2::ImageFactory::open(file.string());
  image->readMetadata();
  image->exifData()[key] = value;
  image->writeMetadata();
}

double degrees(const std::string& rationals) {
  std::istringstream in(rationals);
  double result = 0, scale = 1;
  for (int i = 0; i < 3; ++i) {
    long numerator = 0, denominator = 1;
    char slash = 0;
    in >> numerator >> slash >> denominator;
    result += static_cast<double>(numerator) / denominator / scale;
    scale *= 60;
  }
  return result;
}

}  // namespace sdk2_test

#pragma GCC diagnostic pop
