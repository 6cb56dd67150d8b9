#include "Utils/FileHelper.h"

#include <filesystem>
#include <system_error>
#include <tuple>
#include <utility>

#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/QueueProvider.h"

namespace vantelle {
namespace fs = std::filesystem;
namespace {

// True when something, even a dangling symbolic link, is at `path`.
bool itemExists(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// Removes the item at `path` as the platform's file manager does, a folder with its content, a link
// without following it; true when an item was there and is gone now.
bool removeItem(const fs::path& path) {
  if (path.empty() || !itemExists(path)) return false;
  std::error_code ec;
  fs::remove_all(path, ec);
  return !ec;
}

// Runs `work` on the utility queue and hands its result to `completion` on the main queue.
template <class Work, class Completion>
void inBackground(Work work, Completion completion) {
  platform::globalQueue(platform::QualityOfService::utility)
      ->post([work = std::move(work), completion = std::move(completion)]() mutable {
        auto result = work();
        platform::mainExecutor()->post([completion = std::move(completion), result = std::move(result)] {
          std::apply(completion, result);
        });
      });
}

}  // namespace

void FileHelper::removeFile(std::string path, std::function<void(bool)> completion) {
  inBackground([path = std::move(path)] { return std::tuple{removeItem(path)}; }, std::move(completion));
}

void FileHelper::removeFiles(std::vector<std::string> paths, std::function<void(std::size_t, std::size_t)> completion) {
  inBackground(
      [paths = std::move(paths)] {
        std::size_t removed = 0;
        for (const auto& path : paths) removed += removeItem(path) ? 1 : 0;
        return std::tuple{removed, paths.size() - removed};
      },
      std::move(completion));
}

void FileHelper::clearAndRemoveFolder(std::string path, std::function<void(bool)> completion) {
  inBackground(
      [path = fs::path(std::move(path))] {
        if (!itemExists(path)) return std::tuple{true};
        std::error_code ec;
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
        if (ec) return std::tuple{false};
        for (const auto& entry : entries) {
          if (!removeItem(entry)) return std::tuple{false};
        }
        return std::tuple{fs::remove(path, ec) && !ec};
      },
      std::move(completion));
}

}  // namespace vantelle
