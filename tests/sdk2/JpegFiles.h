#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace sdk2_test {

// A picture with some structure (gradients and boxes), so that JPEG has work to do.
cv::Mat testPicture(int width, int height);

// Writes `image` as a JPEG of `quality` to `file`.
void writeJpeg(const std::filesystem::path& file, const cv::Mat& image, int quality);

// The first quantisation table of a JPEG file (64 values in file order); empty when there is none.
std::vector<std::uint8_t> quantisationTable(const std::filesystem::path& file);

// The quantisation table our JPEG encoder uses at `quality`.
std::vector<std::uint8_t> quantisationTableFor(int quality);

// The EXIF entries of a file as exiv2 prints them, by key ("Exif.Photo.UserComment" as its comment
// text); none when the file has no readable metadata.
std::optional<std::map<std::string, std::string>> exifEntries(const std::filesystem::path& file);

// Sets the EXIF entry `key` of a JPEG file to `value` (read as exiv2 reads texts for its type).
void setExifEntry(const std::filesystem::path& file, const std::string& key, const std::string& value);

// The decimal degrees an EXIF GPS coordinate entry ("d/1 m/1 s/10000") stands for.
double degrees(const std::string& rationals);

}  // namespace sdk2_test
