#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace vantelle {

// Resources looked up by name, as in the platform's bundles: one folder, or several searched in order.
class Bundle {
 public:
  // A bundle of the folders `roots`, searched in this order.
  explicit Bundle(std::vector<std::filesystem::path> roots) : roots_(std::move(roots)) {}

  // The folders searched, in order.
  const std::vector<std::filesystem::path>& roots() const { return roots_; }

  // The resource named `name` with the extension `type` (empty: `name` as it is) in `subfolder`, from the
  // first folder that has it, a file or a folder; none when no folder has it.
  std::optional<std::filesystem::path> path(std::string_view name, std::string_view type,
                                            const std::filesystem::path& subfolder = {}) const;

  // The framework's resources: the folder given to setModuleFolder, else "resources" beside the running
  // program (the installed layout), then the build tree's generated and source resources.
  static Bundle module();

  // Makes module() search `folder` alone (tests, hosts with a layout of their own); an empty path goes back
  // to the default folders. Lookups already under way finish with the folders they started with.
  static void setModuleFolder(std::filesystem::path folder);

  // The folder of the running program; empty when it cannot be known.
  static std::filesystem::path executableFolder();

 private:
  std::vector<std::filesystem::path> roots_;
};

}  // namespace vantelle
