#pragma once

#include "foundation/TempFolder.h"

namespace vantelle::test {

using platform::test::readText;
using platform::test::TempFolder;
using platform::test::writeText;

// The language the process-wide helpers take as the system language in this suite: its environment
// names French (Canada) first, and HOME and the XDG folders point into a temporary folder, so that no
// process-wide store touches the real home.
inline constexpr const char* kSandboxSystemLanguage = "fr-CA";

}  // namespace vantelle::test
