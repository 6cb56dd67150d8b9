// The EXIF half of ImageUtils: user comments and the GPS block, read and written with exiv2.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // exiv2 0.27 hands images out in std::auto_ptr
#include <exiv2/exiv2.hpp>

#include "Utils/Console.h"
#include "Utils/Constants.h"
#include "Utils/ImageFiles.h"
#include "Utils/ImageUtils.h"
#include "Utils/JsonCoding.h"
#include "Utils/NumberText.h"
#include "platform/dispatch/DateFormat.h"
#include "platform/foundation/Files.h"

namespace vantelle {
namespace {

using image_files::onMain;

// The XMP toolkit that exiv2 uses on every JPEG must be set up once, before any thread uses it.
void initialiseExiv2() {
  static std::once_flag once;
  std::call_once(once, [] { Exiv2::XmpParser::initialize(); });
}

// The shortest text of a 32-bit ratio, written as the other numbers are ("1.0", "2.5").
std::string ratioText(float ratio) { return doubleText(floatJson(ratio).get<double>()); }

std::string userComment(const Exiv2::ExifData& exif) {
  const auto found = exif.findKey(Exiv2::ExifKey("Exif.Photo.UserComment"));
  if (found == exif.end()) return "";
  const auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&found->value());
  return comment ? comment->comment() : "";
}

void setUserComment(Exiv2::ExifData& exif, const std::string& text) {
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  exif["Exif.Photo.UserComment"] = std::string(ascii ? "charset=Ascii " : "charset=Unicode ") + text;
}

// The pieces of an earlier comment that follow its first ",", trimmed, empty ones left out.
std::vector<std::string> piecesAfterTheFirst(const std::string& comment) {
  std::vector<std::string> pieces;
  std::size_t start = comment.find(',');
  while (start != std::string::npos) {
    const std::size_t end = comment.find(',', start + 1);
    std::string piece = comment.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    const auto first = piece.find_first_not_of(" \t");
    if (first != std::string::npos) pieces.push_back(piece.substr(first, piece.find_last_not_of(" \t") - first + 1));
    start = end;
  }
  return pieces;
}

// `degrees` (without sign) as the three rationals of an EXIF GPS coordinate, to 1/10000 of a second.
Exiv2::URationalValue coordinate(double degrees) {
  const auto units = static_cast<std::uint64_t>(std::llround(std::fabs(degrees) * 3600 * 10000));
  Exiv2::URationalValue value;
  value.value_.emplace_back(static_cast<std::uint32_t>(units / 36000000), 1);
  value.value_.emplace_back(static_cast<std::uint32_t>(units / 600000 % 60), 1);
  value.value_.emplace_back(static_cast<std::uint32_t>(units % 600000), 10000);
  return value;
}

bool isUsable(const LocationInfo& fix) {
  return fix.hasFix() && std::isfinite(fix.latitude) && std::isfinite(fix.longitude) &&
         std::fabs(fix.latitude) <= 90 && std::fabs(fix.longitude) <= 180;
}

// Replaces the GPS block with the fix's position, an altitude of one metre and `now` (UTC).
void setGps(Exiv2::ExifData& exif, const LocationInfo& fix, platform::WallTime now) {
  for (auto it = exif.begin(); it != exif.end();) it = it->groupName() == "GPSInfo" ? exif.erase(it) : std::next(it);
  Exiv2::DataValue version(Exiv2::unsignedByte);
  version.read("2 2 0 0");
  exif["Exif.GPSInfo.GPSVersionID"] = version;
  exif["Exif.GPSInfo.GPSLatitudeRef"] = fix.latitude >= 0 ? "N" : "S";
  exif["Exif.GPSInfo.GPSLatitude"] = coordinate(fix.latitude);
  exif["Exif.GPSInfo.GPSLongitudeRef"] = fix.longitude >= 0 ? "E" : "W";
  exif["Exif.GPSInfo.GPSLongitude"] = coordinate(fix.longitude);
  Exiv2::DataValue seaLevel(Exiv2::unsignedByte);
  seaLevel.read("0");
  exif["Exif.GPSInfo.GPSAltitudeRef"] = seaLevel;
  exif["Exif.GPSInfo.GPSAltitude"] = Exiv2::URational(1, 1);

  using namespace std::chrono;
  const auto day = floor<days>(now);
  const auto millis = duration_cast<milliseconds>(now - day).count();
  Exiv2::URationalValue time;
  time.value_.emplace_back(static_cast<std::uint32_t>(millis / 3600000), 1);
  time.value_.emplace_back(static_cast<std::uint32_t>(millis / 60000 % 60), 1);
  time.value_.emplace_back(static_cast<std::uint32_t>(millis % 60000), 1000);
  exif["Exif.GPSInfo.GPSTimeStamp"] = time;
  exif["Exif.GPSInfo.GPSDateStamp"] = platform::formatDate(now, platform::TimeZone::utc(), "yyyy:MM:dd");
}

// Reads the JPEG at `path`, lets `change` edit its EXIF data, and puts the result in place of the
// file; on the "userInitiated" queue, completing on the main queue. Each failing step leaves the
// file as it was and prints its line.
void rewriteExif(std::string path, std::function<void(Exiv2::ExifData&, const platform::Clock&)> change,
                 ImageUtils::ExifCompletion completion) {
  auto queue = platform::globalQueue(platform::QualityOfService::userInitiated);
  // The task runs on the queue, so the queue's clock outlives it.
  queue->post([clock = &queue->clock(), path = std::move(path), change = std::move(change),
               completion = std::move(completion)] {
    const auto fail = [&](const std::string& line) {
      printLine(line);
      onMain([completion] { completion(false, std::nullopt); });
    };
    initialiseExiv2();
    std::string bytes;
    Exiv2::Image::AutoPtr image;
    try {
      if (path.empty() || platform::readFile(path, bytes)) throw Exiv2::Error(Exiv2::kerDataSourceOpenFailed, path);
      image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                        static_cast<long>(bytes.size()));
    } catch (const Exiv2::AnyError&) {
      return fail("Unable to create image source for " + path + " ...");
    }
    try {
      image->readMetadata();
    } catch (const Exiv2::AnyError&) {
      return fail("Unable to fetch image metadata for " + path + " ...");
    }
    change(image->exifData(), *clock);
    Exiv2::DataBuf data;
    try {
      image->writeMetadata();
      auto& io = image->io();
      io.seek(0, Exiv2::BasicIo::beg);
      data = io.read(static_cast<long>(io.size()));
    } catch (const Exiv2::AnyError&) {
      return fail("Unable to complete image destination for " + path + " ...");
    }
    if (const auto error = platform::replaceFile(
            path, std::string_view(reinterpret_cast<const char*>(data.pData_), static_cast<std::size_t>(data.size_)))) {
      return fail("Unable to save image: " + error.message());
    }
    onMain([completion, path] { completion(true, path); });
  });
}

}  // namespace

void ImageUtils::setZoomRatio2Exif(std::string path, ExifCompletion completion) {
  rewriteExif(
      std::move(path),
      [](Exiv2::ExifData& exif, const platform::Clock& clock) {
        setUserComment(exif, platform::formatDate(clock.wallNow(), clock.timeZone(), "yyyy-MM-dd HH:mm:ss") +
                                 ", zoomRatio: " + ratioText(Constants::zoomRatio()));
      },
      std::move(completion));
}

void ImageUtils::setLocation2Exif(std::string path, LocationInfo locationInfo, ExifCompletion completion) {
  rewriteExif(
      std::move(path),
      [fix = std::move(locationInfo)](Exiv2::ExifData& exif, const platform::Clock& clock) {
        // Without a real fix there is no position to record, only the comment that says so.
        if (isUsable(fix)) setGps(exif, fix, clock.wallNow());
        std::string comment = fix.timestamp + ", Provider: " + fix.provider + ", Accuracy: " + doubleText(fix.accuracy) + "m";
        for (const auto& piece : piecesAfterTheFirst(userComment(exif))) comment += ", " + piece;
        setUserComment(exif, comment);
      },
      std::move(completion));
}

}  // namespace vantelle

#pragma GCC diagnostic pop
