#include "View/BundleImage.h"

#include "Utils/Bundle.h"

namespace vantelle {

QImage bundleImage(std::string_view name) {
  const auto path = Bundle::module().path(name, "png");
  if (!path) return {};
  return QImage(QString::fromStdString(path->string()));
}

}  // namespace vantelle
