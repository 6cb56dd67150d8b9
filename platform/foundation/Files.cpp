#include "platform/foundation/Files.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

// Closes a descriptor on every path out of a function.
class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a late write error that only close() reports is not lost.
  std::error_code close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? std::error_code{} : lastError();
  }

private:
  int fd_;
};

std::error_code writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code syncFolder(const std::filesystem::path& folder) {
  Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return lastError();
  if (::fsync(fd.get()) != 0) return lastError();
  return fd.close();
}

// Writes and flushes the temporary file; the caller renames or removes it.
std::error_code writeTemporary(int fd, std::string_view contents) {
  Descriptor file(fd);
  if (auto error = writeAll(file.get(), contents)) return error;
  if (::fsync(file.get()) != 0) return lastError();
  return file.close();
}

}  // namespace

std::error_code readFile(const std::filesystem::path& path, std::string& contents) {
  contents.clear();
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return lastError();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      const auto error = lastError();
      contents.clear();
      return error;
    }
    contents.append(buffer, static_cast<std::size_t>(n));
  }
}

std::error_code replaceFile(const std::filesystem::path& path, std::string_view contents) {
  const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return lastError();

  auto error = writeTemporary(fd, contents);
  if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = lastError();
  if (error) {
    ::unlink(temporary.c_str());
    return error;
  }
  // The rename itself is only durable once the folder's entry is on disk.
  return syncFolder(folder);
}

}  // namespace platform
