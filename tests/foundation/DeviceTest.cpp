#include "platform/foundation/Device.h"

#include <cstdio>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "platform/foundation/Uuid.h"

namespace platform {
namespace {

// 8-4-4-4-12 upper-case hexadecimal digits, version 4, RFC 4122 variant.
bool isVersion4Text(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = text[i];
    if (hyphen != (c == '-')) return false;
    if (!hyphen && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return text[14] == '4' && std::string_view("89AB").find(text[19]) != std::string_view::npos;
}

TEST(Uuid, FreshVersion4TextsInUpperCase) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const auto text = makeUuidString();
    ASSERT_TRUE(isVersion4Text(text)) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Device, ModelIdentifierIsTheMachineName) {
  std::FILE* command = ::popen("uname -m", "r");
  ASSERT_NE(command, nullptr);
  char machine[256] = {};
  const bool read = std::fgets(machine, sizeof machine, command) != nullptr;
  ::pclose(command);
  ASSERT_TRUE(read);
  std::string expected = machine;
  if (!expected.empty() && expected.back() == '\n') expected.pop_back();
  EXPECT_EQ(deviceModelIdentifier(), expected);
}

TEST(Device, VendorIdentifierIsMadeOnceAndKept) {
  test::TempFolder folder;
  const auto file = folder / "defaults.json";
  std::string first;
  {
    UserDefaults store(file);
    std::vector<std::string> answers(8);
    std::latch start(static_cast<std::ptrdiff_t>(answers.size()));
    std::vector<std::thread> threads;
    for (auto& answer : answers) {
      threads.emplace_back([&] {
        start.arrive_and_wait();  // all first calls at once
        answer = identifierForVendor(store);
      });
    }
    for (auto& thread : threads) thread.join();
    first = answers[0];
    EXPECT_TRUE(isVersion4Text(first)) << first;
    for (const auto& answer : answers) EXPECT_EQ(answer, first);
  }
  UserDefaults reopened(file);
  EXPECT_EQ(identifierForVendor(reopened), first);
  EXPECT_EQ(reopened.getString(kVendorIdentifierKey), first);
}

TEST(Device, AScopedModelStandsInForTheMachineWhileItLives) {
  const auto machine = deviceModelIdentifier();
  {
    const ScopedDeviceModel phone("iPhone15,2");
    EXPECT_EQ(deviceModelIdentifier(), "iPhone15,2");
    {
      const ScopedDeviceModel older("iPhone9,1");
      EXPECT_EQ(deviceModelIdentifier(), "iPhone9,1");
    }
    EXPECT_EQ(deviceModelIdentifier(), "iPhone15,2");
  }
  EXPECT_EQ(deviceModelIdentifier(), machine);
}

}  // namespace
}  // namespace platform
