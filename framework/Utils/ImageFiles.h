#pragma once

// Helpers the image utilities share; not part of their interface.

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/QueueProvider.h"

namespace vantelle::image_files {

// Runs `work` on the global "userInitiated" queue, where image encoding and metadata work belong.
template <class Work>
void inBackground(Work work) {
  platform::globalQueue(platform::QualityOfService::userInitiated)->post(std::move(work));
}

// Runs `work` on the main queue, where completions are delivered.
template <class Work>
void onMain(Work work) {
  platform::mainExecutor()->post(std::move(work));
}

// True for a name that stays inside the folder it is joined to: one non-empty path component other
// than "." and "..", without "/" or NUL.
bool isPlainFileName(std::string_view name);

// Puts the file at `from` in place of `to` in one step (a rename; across file systems a copy to a
// sibling of `to` renamed over it, then the removal of `from`), keeping the mode of the file replaced.
// On failure `to` is unchanged.
std::error_code renameOver(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vantelle::image_files
