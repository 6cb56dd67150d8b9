#include "Utils/ModelFileManager.h"

#include "Utils/Bundle.h"

namespace vantelle {

std::optional<std::string> ModelFileManager::getModelPath(std::string_view name, std::string_view type) {
  const Bundle resources = Bundle::module();
  auto found = resources.path(name, type, "Models");
  if (!found) found = resources.path(name, type);
  if (!found) {
    if (auto program = Bundle::executableFolder(); !program.empty()) found = Bundle({program}).path(name, type);
  }
  if (!found) return std::nullopt;
  return found->string();
}

}  // namespace vantelle
