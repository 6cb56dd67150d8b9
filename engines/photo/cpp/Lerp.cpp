#include "photo/cpp/Lerp.h"

namespace IMS {

const Lerp& Lerp::getInstance() {
  static const Lerp instance;
  return instance;
}

int Lerp::getStopIndex(float x, int which) const {
  const std::array<float, 3>& stops = which == 1 ? m_thick_stops : m_color_stops;
  for (size_t i = 0; i < stops.size(); ++i) {
    if (x >= stops[i]) return static_cast<int>(i);
  }
  return -1;
}

cv::Scalar Lerp::getScalarValue(float x, bool good) const {
  if (!good) return m_colors.back();
  const int i = getStopIndex(x, 0);
  if (i == 0) return m_colors.front();
  if (i < 0 || i >= static_cast<int>(m_colors.size())) return m_colors.back();
  const size_t k = static_cast<size_t>(i);
  const double t = (static_cast<double>(x) - m_color_stops[k - 1]) / (static_cast<double>(m_color_stops[k]) - m_color_stops[k - 1]);
  return m_colors[k - 1] + (m_colors[k] - m_colors[k - 1]) * t;
}

}  // namespace IMS
