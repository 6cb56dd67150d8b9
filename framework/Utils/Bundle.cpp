#include "Utils/Bundle.h"

#include <mutex>
#include <system_error>

namespace vantelle {
namespace {

struct ModuleOverride {
  std::mutex mutex;              // guards folder
  std::filesystem::path folder;  // empty: the default folders
};

ModuleOverride& moduleOverride() {
  static ModuleOverride state;
  return state;
}

std::vector<std::filesystem::path> defaultModuleRoots() {
  std::vector<std::filesystem::path> roots;
  if (auto folder = Bundle::executableFolder(); !folder.empty()) roots.push_back(folder / "resources");
  roots.emplace_back(VANTELLE_BUILD_RESOURCES_DIR);
  roots.emplace_back(VANTELLE_SOURCE_RESOURCES_DIR);
  return roots;
}

}  // namespace

std::optional<std::filesystem::path> Bundle::path(std::string_view name, std::string_view type,
                                                  const std::filesystem::path& subfolder) const {
  std::string fileName(name);
  if (!type.empty()) fileName.append(".").append(type);
  for (const auto& root : roots_) {
    auto candidate = root / subfolder / fileName;
    std::error_code error;
    if (std::filesystem::exists(candidate, error)) return candidate;
  }
  return std::nullopt;
}

Bundle Bundle::module() {
  static const std::vector<std::filesystem::path> defaults = defaultModuleRoots();
  auto& state = moduleOverride();
  std::lock_guard lock(state.mutex);
  if (!state.folder.empty()) return Bundle({state.folder});
  return Bundle(defaults);
}

void Bundle::setModuleFolder(std::filesystem::path folder) {
  auto& state = moduleOverride();
  std::lock_guard lock(state.mutex);
  state.folder = std::move(folder);
}

std::filesystem::path Bundle::executableFolder() {
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return program.parent_path();
}

}  // namespace vantelle
