#pragma once

#include <string_view>

#include <QImage>

namespace vantelle {

// The PNG image named `name` among the framework's resources (Bundle::module()); a null image
// when there is none or it cannot be read.
QImage bundleImage(std::string_view name);

}  // namespace vantelle
