#include "photo/cpp/JWB/CvUtil.h"

#include <json/json.h>

namespace IMS::JWB::CvUtil {

void convertPoint2fToPoint2i(const std::vector<cv::Point2f>& in, std::vector<cv::Point>& out) {
  out.clear();
  for (const cv::Point2f& p : in) out.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
}

void convertPoint2iToPoint2f(const std::vector<cv::Point>& in, std::vector<cv::Point2f>& out) {
  out.clear();
  for (const cv::Point& p : in) out.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
}

bool convertVecPoint2fToOnePoint2i(const std::vector<cv::Point2f>& in, cv::Point& out, float factor) {
  if (in.empty()) return false;
  out = {static_cast<int>(in.front().x * factor), static_cast<int>(in.front().y * factor)};
  return true;
}

std::string generateStitchingInfo(const std::vector<const PanoFrame*>& frames, int bestPov) {
  if (frames.size() == 1) return "";
  Json::Value info(Json::objectValue);
  info["bestPov"] = bestPov;
  info["resize"] = 0.25;
  Json::Value& pairs = info["pair"] = Json::Value(Json::arrayValue);
  for (size_t i = 1; i < frames.size(); ++i) {
    Json::Value pair(Json::objectValue);
    pair["image1Index"] = static_cast<int>(i - 1);
    pair["image2Index"] = static_cast<int>(i);
    pair["image1UUID"] = frames[i - 1]->m_name;
    pair["image2UUID"] = frames[i]->m_name;
    Json::Value& homography = pair["homography"] = Json::Value(Json::arrayValue);
    const cv::Mat& previous_from_shot = frames[i]->m_relative_homo;
    for (int k = 0; k < 9; ++k) homography.append(static_cast<double>(previous_from_shot.at<float>(k / 3, k % 3)));
    pair["pixelCorrespondence"] = Json::Value(Json::arrayValue);
    pairs.append(std::move(pair));
  }
  return info.toStyledString();
}

}  // namespace IMS::JWB::CvUtil
