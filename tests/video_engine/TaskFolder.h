#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace Retail::test {

// A task folder path under the test's temporary folder, ending in "/"; whatever an earlier run left
// there is removed, and the folder itself is left for the engine to create.
std::string freshTaskFolder(const std::string& name);

// The whole file as text; empty when it cannot be read.
std::string readText(const std::string& path);

// The task folder's "info.json", parsed.
nlohmann::json readInfo(const std::string& taskDir);

// The lines of the task log, without the "[level@time] " prefix.
std::vector<std::string> logMessages(const std::string& taskDir);

// Names of the files directly in the folder ending in ".jpg", sorted.
std::vector<std::string> jpegFiles(const std::string& taskDir);

}  // namespace Retail::test
