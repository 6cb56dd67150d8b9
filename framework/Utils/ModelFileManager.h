#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantelle {

// Finds the framework's resource files (network models, engine configuration, the version file) by
// name and type.
class ModelFileManager {
 public:
  ModelFileManager() = delete;

  // The path of `name`.`type` ("best_int8", "onnx"): first in the framework's resources' "Models"
  // folder, then at the top of those resources, then beside the host program; none when missing.
  static std::optional<std::string> getModelPath(std::string_view name, std::string_view type);
};

}  // namespace vantelle
