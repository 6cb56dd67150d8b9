#include "platform/foundation/Files.h"

#include <cerrno>
#include <random>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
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

// Gives the file open as `fd` the mode `mode` asks for when it replaces `path`.
std::error_code applyMode(int fd, const std::filesystem::path& path, ReplacedFileMode mode) {
  struct stat replaced {};
  if (mode != ReplacedFileMode::keep || ::stat(path.c_str(), &replaced) != 0 || !S_ISREG(replaced.st_mode)) return {};
  return ::fchmod(fd, replaced.st_mode & 07777) == 0 ? std::error_code{} : lastError();
}

// Creates a new file named `prefix` + "." + six random letters with `mode` less the umask, open for
// writing; its descriptor and its name in `name`, or -1 with errno set.
int createTemporary(const std::filesystem::path& prefix, mode_t mode, std::string& name) {
  static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::minstd_rand random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = prefix.string() + ".";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % kLetters.size()];
    // Not mkostemp: its file is always 0600, and only open() applies the umask to a new file's mode.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;  // errno is EEXIST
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

std::error_code replaceFile(const std::filesystem::path& path, std::string_view contents, ReplacedFileMode mode) {
  const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::string temporary;
  Descriptor file(createTemporary(folder / ("." + path.filename().string()),
                                  mode == ReplacedFileMode::ownerOnly ? 0600 : 0666, temporary));
  if (file.get() < 0) return lastError();

  auto error = applyMode(file.get(), path, mode);
  if (!error) error = writeAll(file.get(), contents);
  if (!error && ::fsync(file.get()) != 0) error = lastError();
  if (!error) error = file.close();
  if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = lastError();
  if (error) {
    ::unlink(temporary.c_str());
    return error;
  }
  // The rename itself is only durable once the folder's entry is on disk.
  return syncFolder(folder);
}

}  // namespace platform
