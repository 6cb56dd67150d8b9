#include "Model/StitchInfo.h"

#include "Utils/JsonReader.h"

namespace vantelle {

nlohmann::json toJson(const ModelPoint& point) {
  return {{"x", floatJson(point.x)}, {"y", floatJson(point.y)}};
}

nlohmann::json toJson(const ModelPointPair& pair) {
  auto coded = nlohmann::json::object();
  if (pair.point1) coded["point1"] = toJson(*pair.point1);
  if (pair.point2) coded["point2"] = toJson(*pair.point2);
  return coded;
}

nlohmann::json toJson(const ModelPairs& pairs) {
  auto homography = nlohmann::json::array();
  for (float value : pairs.homography) homography.push_back(floatJson(value));
  auto correspondence = nlohmann::json::array();
  for (const auto& pointPair : pairs.pixelCorrespondence) correspondence.push_back(toJson(pointPair));
  return {{"image1Index", pairs.image1Index},
          {"image2Index", pairs.image2Index},
          {"homography", std::move(homography)},
          {"pixelCorrespondence", std::move(correspondence)},
          {"retryHomo", pairs.retryHomo}};
}

nlohmann::json toJson(const ModelStitchInfo& info) {
  auto pair = nlohmann::json::array();
  for (const auto& pairs : info.pair) pair.push_back(toJson(pairs));
  return {{"resize", info.resize},
          {"bestPov", info.bestPov},
          {"pair", std::move(pair)},
          {"retryHomo", info.retryHomo},
          {"stitchingInfoVersion", info.stitchingInfoVersion}};
}

void readJson(const nlohmann::json& value, const std::string& path, ModelPoint& out) {
  const JsonObjectReader members(value, path);
  members.required("x", out.x);
  members.required("y", out.y);
}

void readJson(const nlohmann::json& value, const std::string& path, ModelPointPair& out) {
  const JsonObjectReader members(value, path);
  members.optional("point1", out.point1);
  members.optional("point2", out.point2);
}

void readJson(const nlohmann::json& value, const std::string& path, ModelPairs& out) {
  const JsonObjectReader members(value, path);
  members.required("image1Index", out.image1Index);
  members.required("image2Index", out.image2Index);
  members.required("homography", out.homography);
  members.required("pixelCorrespondence", out.pixelCorrespondence);
  members.required("retryHomo", out.retryHomo);
}

void readJson(const nlohmann::json& value, const std::string& path, ModelStitchInfo& out) {
  const JsonObjectReader members(value, path);
  members.required("resize", out.resize);
  members.required("bestPov", out.bestPov);
  members.required("pair", out.pair);
  members.required("retryHomo", out.retryHomo);
  members.required("stitchingInfoVersion", out.stitchingInfoVersion);
}

Decoded<ModelStitchInfo> decodeModelStitchInfo(std::string_view text) {
  return decodeJsonText<ModelStitchInfo>(text);
}

}  // namespace vantelle
