#pragma once

#include <string>

#include <QImage>

namespace vantelle {

// The image in the file at `path`, turned upright by its EXIF orientation, as the platform's
// image-from-file loader reads it; a null image when there is none or it cannot be read.
QImage imageFromFile(const std::string& path);

}  // namespace vantelle
