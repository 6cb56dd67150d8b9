#include "platform/foundation/Files.h"

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "TempFolder.h"
#include "platform/foundation/UserDefaults.h"

namespace platform {
namespace {

using test::folderEntries;
using test::readText;
using test::TempFolder;
using test::writeText;

constexpr rlim_t kFileSizeLimit = 4096;

// In a forked child: the kernel stops every file write at `bytes`, either by killing the process with
// SIGXFSZ in the middle of the write or by failing it with EFBIG.
void limitFileSize(rlim_t bytes, bool kill) {
  ::prctl(PR_SET_DUMPABLE, 0);  // no core file from the kill
  std::signal(SIGXFSZ, kill ? SIG_DFL : SIG_IGN);
  const rlimit limit{bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(Files, ReplaceFileSwapsTheWholeFileAndLeavesNothingElse) {
  TempFolder folder;
  const auto file = folder / "flow_stitch_user_settings.json";
  writeText(file, "old and longer than the new one");
  ASSERT_FALSE(replaceFile(file, "new"));
  EXPECT_EQ(readText(file), "new");
  EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"flow_stitch_user_settings.json"});

  std::string contents;
  EXPECT_FALSE(readFile(file, contents));
  EXPECT_EQ(contents, "new");
  EXPECT_EQ(readFile(folder / "absent", contents), std::errc::no_such_file_or_directory);
  EXPECT_EQ(contents, "");
  EXPECT_EQ(replaceFile(folder / "absent" / "file", "x"), std::errc::no_such_file_or_directory);
}

// The mode of `file`'s permission bits.
mode_t modeOf(const std::filesystem::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(Files, ReplaceFileKeepsTheModeOfTheFileItReplaces) {
  const struct {
    const char* what;
    std::optional<mode_t> before;  // none: no file yet
    mode_t umask;
    ReplacedFileMode mode;
    mode_t after;
  } cases[] = {
      {"a host's photo stays readable by all", 0644, 077, ReplacedFileMode::keep, 0644},
      {"a group-only file stays so", 0640, 022, ReplacedFileMode::keep, 0640},
      {"an executable stays one", 0755, 022, ReplacedFileMode::keep, 0755},
      {"a new file follows the umask", std::nullopt, 022, ReplacedFileMode::keep, 0644},
      {"a new file under a strict umask", std::nullopt, 077, ReplacedFileMode::keep, 0600},
      {"owner only, whatever was there", 0644, 022, ReplacedFileMode::ownerOnly, 0600},
      {"owner only, for a new file", std::nullopt, 0, ReplacedFileMode::ownerOnly, 0600},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    const auto file = folder / "photo.jpg";
    if (c.before) {
      writeText(file, "old");
      ::chmod(file.c_str(), *c.before);
    }
    const mode_t previous = ::umask(c.umask);
    const auto error = replaceFile(file, "new", c.mode);
    ::umask(previous);
    ASSERT_FALSE(error) << c.what;
    EXPECT_EQ(modeOf(file), c.after) << c.what;
    EXPECT_EQ(readText(file), "new") << c.what;
  }
}

TEST(FilesDeathTest, ProcessKilledMidWriteLeavesTheOldFile) {
  TempFolder folder;
  const auto file = folder / "defaults.json";
  {
    UserDefaults store(file);
    store.setString("SDK_LastRecordingPath", "/old");
    ASSERT_TRUE(store.synchronize());
  }
  const auto old = readText(file);
  ASSERT_LT(old.size(), kFileSizeLimit);

  EXPECT_EXIT(
      {
        limitFileSize(kFileSizeLimit, /*kill=*/true);
        UserDefaults store(file);
        store.setString("SDK_LastRecordingPath", std::string(100000, 'n'));
        store.synchronize();
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGXFSZ), "");

  EXPECT_EQ(readText(file), old);
  // The kill came in the middle of the write: the temporary file holds what the limit let through.
  const auto entries = folderEntries(folder.path());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].rfind(".defaults.json.", 0), 0u);
  EXPECT_EQ(std::filesystem::file_size(folder / entries[0]), kFileSizeLimit);

  std::vector<DefaultsError> errors;
  UserDefaults reopened(file, [&](const DefaultsError& e) { errors.push_back(e); });
  EXPECT_EQ(reopened.getString("SDK_LastRecordingPath"), "/old");
  EXPECT_TRUE(errors.empty());
}

TEST(FilesDeathTest, FailedWriteLeavesTheOldFileAndNoTemporary) {
  TempFolder folder;
  const auto file = folder / "defaults.json";
  writeText(file, "old");

  EXPECT_EXIT(
      {
        limitFileSize(kFileSizeLimit, /*kill=*/false);
        const auto error = replaceFile(file, std::string(100000, 'n'));
        std::_Exit(error == std::errc::file_too_large ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");

  EXPECT_EQ(readText(file), "old");
  EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"defaults.json"});
}

}  // namespace
}  // namespace platform
