// Gives every test process a home, caches, data and config folder of its own under the system's
// temporary folder, so that nothing touches the real home. Child processes (death tests re-run the
// program) inherit the folders through the environment.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

constexpr const char* kRootVariable = "VANTELLE_SDK2_TEST_ROOT";

class TestEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv(kRootVariable) != nullptr) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "vantelle-sdk2-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    ::setenv(kRootVariable, pattern.c_str(), 1);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }

  void TearDown() override {
    if (root_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

 private:
  std::filesystem::path root_;  // made by this process; empty in a child
};

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TestEnvironment);

}  // namespace
