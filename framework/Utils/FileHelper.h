#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vantelle {

// Deletes files and folders off the main thread. Each call does its file work as one task on the
// global "utility" queue (calls are not ordered against each other) and completes on the main queue.
class FileHelper {
 public:
  FileHelper() = delete;

  // Removes the item at `path` (a folder with its content, a link without following it); completes
  // with true when it existed and was removed.
  static void removeFile(std::string path, std::function<void(bool removed)> completion);

  // Removes each path in order; completes with how many were removed and how many were missing or
  // could not be removed (together the length of the list).
  static void removeFiles(std::vector<std::string> paths,
                          std::function<void(std::size_t removed, std::size_t failed)> completion);

  // Removes every entry of the folder at `path`, stopping at the first failure, then the folder;
  // completes with true when the folder is gone (also when there was none).
  static void clearAndRemoveFolder(std::string path, std::function<void(bool gone)> completion);
};

}  // namespace vantelle
