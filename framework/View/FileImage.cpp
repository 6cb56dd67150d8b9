/*
 * Decodes an image file with QImageReader, whose auto-transform is off by default and so must be
 * set before read().
 */
#include "View/FileImage.h"

#include <QImageReader>

namespace vantelle {

QImage imageFromFile(const std::string& path) {
  if (path.empty()) return {};
  QImageReader reader(QString::fromStdString(path));
  reader.setAutoTransform(true);
  return reader.read();
}

}  // namespace vantelle
