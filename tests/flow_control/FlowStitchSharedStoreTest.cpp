#include <gtest/gtest.h>

#include <cstdlib>

#include "StitchModules/Managers/CameraManager.h"
#include "StitchModules/Managers/FlowStitchConfigManager.h"
#include "foundation/TempFolder.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/ManualExecutor.h"
#include "platform/dispatch/QueueProvider.h"
#include "platform/foundation/Paths.h"

namespace vantelle {
namespace {

// The process's folders are read once, on first use, and nothing else in this suite uses them: this
// test points them into a temporary home before the shared store is made.
TEST(FlowStitchSharedStoreTest, TheFlowCameraTakesItsPresetsFromTheProcesssStore) {
  const platform::test::TempFolder home;
  ::setenv("HOME", home.path().c_str(), 1);
  for (const char* variable : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) ::unsetenv(variable);
  const auto documents = platform::Paths::shared().documents();
  ASSERT_EQ(documents, home / ".local/share/vantelle");
  platform::test::writeText(documents / "flow_stitch_user_settings.json",
                            R"({"lensConfigs": {"wide": {"shutterSpeed": 0.004, "iso": 250}}, "isFirstTime": false})");

  const auto queues = std::make_shared<platform::ManualExecutor>();
  const platform::ScopedMainExecutor mainScope(queues);
  const platform::ScopedQueueProvider providerScope(std::make_shared<platform::ManualQueueProvider>(queues));
  const auto camera = CameraManager::make();
  const auto exposure = camera->createConfigForLensType(LensType::wide).exposureConfig;
  EXPECT_EQ(exposure.duration, (platform::MediaTime{1, 249}));
  EXPECT_EQ(exposure.iso, 250.0f);
  EXPECT_EQ(FlowStitchConfigManager::shared()->stitchConfigURL(), "");  // no endpoint set
}

}  // namespace
}  // namespace vantelle
