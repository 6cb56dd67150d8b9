#include "Sandbox.h"

#include <cstdlib>

namespace vantelle::test {
namespace {

// Set up before main, so before any process-wide store reads its environment; removed after them,
// since they are created later and so destroyed earlier.
class Sandbox {
 public:
  Sandbox() {
    ::setenv("HOME", home_.path().c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    ::setenv("LANGUAGE", "fr_CA", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "C.UTF-8", 1);
  }

 private:
  TempFolder home_;
};

const Sandbox sandbox;

}  // namespace
}  // namespace vantelle::test
