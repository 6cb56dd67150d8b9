#include <filesystem>

#include <gtest/gtest.h>

#include "Utils/Bundle.h"
#include "Utils/ModelFileManager.h"
#include "foundation/TempFolder.h"

namespace vantelle {
namespace {

using platform::test::writeText;

TEST(ModelFileManager, LooksInModelsThenAtTheTopOfTheResources) {
  platform::test::TempFolder resources;
  std::filesystem::create_directories(resources / "Models");
  writeText(resources / "Models" / "best_int8.onnx", "model");
  writeText(resources / "best_int8.onnx", "shadowed");
  writeText(resources / "flow_stitch_config.json", "{}");
  Bundle::setModuleFolder(resources.path());

  EXPECT_EQ(ModelFileManager::getModelPath("best_int8", "onnx"), (resources / "Models" / "best_int8.onnx").string());
  EXPECT_EQ(ModelFileManager::getModelPath("flow_stitch_config", "json"), (resources / "flow_stitch_config.json").string());
  EXPECT_EQ(ModelFileManager::getModelPath("best_int8", "json"), std::nullopt);
  EXPECT_EQ(ModelFileManager::getModelPath("unet", "onnx"), std::nullopt);
  Bundle::setModuleFolder({});
}

}  // namespace
}  // namespace vantelle
