#pragma once

#include <optional>
#include <string_view>

namespace vantelle {

// The zoom choices of the flow capture's control column; the raw values are the case indices.
enum class ZoomType { ultraWide = 0, wide = 1, telephoto = 2 };

// The zoom factor a choice stands for: 0.5, 1.0 or 2.0.
constexpr double zoomFactor(ZoomType type) {
  switch (type) {
    case ZoomType::ultraWide: return 0.5;
    case ZoomType::wide: return 1.0;
    case ZoomType::telephoto: return 2.0;
  }
  return 1.0;
}

// The choice whose raw value is `raw`; none for any other number.
constexpr std::optional<ZoomType> zoomType(int raw) {
  if (raw < 0 || raw > 2) return std::nullopt;
  return static_cast<ZoomType>(raw);
}

// The resource names of a choice's button images, normal and selected.
struct ZoomImages {
  std::string_view normal;
  std::string_view selected;
};
constexpr ZoomImages zoomImages(ZoomType type) {
  switch (type) {
    case ZoomType::ultraWide: return {"focus05_normal", "focus05_select"};
    case ZoomType::wide: return {"focus1_normal", "focus1_select"};
    case ZoomType::telephoto: return {"focus25_normal", "focus25_select"};
  }
  return {"focus1_normal", "focus1_select"};
}

}  // namespace vantelle
