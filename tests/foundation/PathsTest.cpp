#include "platform/foundation/Paths.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Paths, UnderRootNamesTheSandboxFolders) {
  const auto paths = Paths::underRoot("/sandbox");
  EXPECT_EQ(paths.caches(), "/sandbox/Caches");
  EXPECT_EQ(paths.documents(), "/sandbox/Documents");
  EXPECT_EQ(paths.preferences(), "/sandbox/Preferences");
}

TEST(Paths, FollowTheXdgRules) {
  const struct {
    const char* what;
    XdgEnvironment environment;
    const char* caches;
    const char* documents;
    const char* preferences;
  } cases[] = {
      {"home only", {"/home/u", "", "", ""}, "/home/u/.cache/vantelle", "/home/u/.local/share/vantelle",
       "/home/u/.config/vantelle"},
      {"variables win over home", {"/home/u", "/c", "/d", "/p"}, "/c/vantelle", "/d/vantelle", "/p/vantelle"},
      {"relative variables are ignored", {"/home/u", "c", "./d", "p/q"}, "/home/u/.cache/vantelle",
       "/home/u/.local/share/vantelle", "/home/u/.config/vantelle"},
      {"no home, one variable", {"", "/c", "", ""}, "/c/vantelle", "", ""},
      {"relative home counts as none", {"home/u", "", "", ""}, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto paths = Paths::fromXdg(c.environment);
    EXPECT_EQ(paths.caches(), c.caches);
    EXPECT_EQ(paths.documents(), c.documents);
    EXPECT_EQ(paths.preferences(), c.preferences);
  }
  EXPECT_EQ(Paths::fromXdg({"/home/u", "", "", ""}, "host.app").caches(), "/home/u/.cache/host.app");
}

}  // namespace
}  // namespace platform
