#include "TaskFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

namespace Retail::test {

namespace fs = std::filesystem;

std::string freshTaskFolder(const std::string& name) {
  const fs::path folder = fs::path(::testing::TempDir()) / "video_engine" / name;
  fs::remove_all(folder);
  return folder.string() + "/";
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

nlohmann::json readInfo(const std::string& taskDir) {
  return nlohmann::json::parse(readText(taskDir + "info.json"));
}

std::vector<std::string> logMessages(const std::string& taskDir) {
  std::istringstream lines(readText(taskDir + "Stitcher.log.txt"));
  std::vector<std::string> messages;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t end = line.find("] ");
    messages.push_back(end == std::string::npos ? line : line.substr(end + 2));
  }
  return messages;
}

std::vector<std::string> jpegFiles(const std::string& taskDir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(taskDir)) {
    if (entry.path().extension() == ".jpg") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace Retail::test
