#include "platform/foundation/Files.h"

#include <csignal>
#include <cstdlib>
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
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  std::string contents;
  EXPECT_FALSE(readFile(file, contents));
  EXPECT_EQ(contents, "new");
  EXPECT_EQ(readFile(folder / "absent", contents), std::errc::no_such_file_or_directory);
  EXPECT_EQ(contents, "");
  EXPECT_EQ(replaceFile(folder / "absent" / "file", "x"), std::errc::no_such_file_or_directory);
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
