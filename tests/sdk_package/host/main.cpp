// Uses each layer of the installed framework the way a host does and says what it could not reach.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <QApplication>
#include <QLabel>

#include "Model/CameraConfig.h"
#include "Proxy/VantelleCallback.h"
#include "StitchModules/Views/CountdownView.h"
#include "Utils/Bundle.h"
#include "Utils/LocalizationHelper.h"
#include "Utils/ModelFileManager.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/qt/QtMainExecutor.h"

namespace {

class Host final : public vantelle::VantelleCallback, public vantelle::VantelleLogCallback {
 public:
  std::string lastTag;
  void takeSinglePhotoCallback(const std::string&, std::int64_t, const std::string&, const std::string&) override {}
  void endTakePhotoCallback(const std::string&, const std::string&) override {}
  void cancelTakePhotoCallback(const std::vector<std::string>&) override {}
  void delPhotoCallback(const std::string&) override {}
  void clearAll() override {}
  void logCallbackWithTag(const std::string& tag, const std::string&) override { lastTag = tag; }
};

int failures = 0;

void check(bool ok, const std::string& what) {
  if (!ok) {
    std::cerr << "package host: " << what << '\n';
    ++failures;
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  vantelle::Bundle::setModuleFolder(VANTELLE_RESOURCES_DIR);
  platform::installMainExecutor(std::make_shared<platform::QtMainExecutor>());

  const auto config = vantelle::CameraConfig::fromJsonString(R"({"userSelectedStitchingMode": 3})");
  check(config.value && config.value->stitchingMode() == vantelle::StitchingMode::flow, "configuration: " + config.error);

  for (const char* network : {"best_int8", "xfeat_2048_1280x720_fp16", "lighterglue_L3_fp16"}) {
    const auto path = vantelle::ModelFileManager::getModelPath(network, "onnx");
    check(path && std::filesystem::path(*path).parent_path() == VANTELLE_RESOURCES_DIR,
          std::string("network ") + network + " is not among the installed resources");
  }
  vantelle::LocalizationHelper::shared().setLanguage(vantelle::CameraSDKLanguage::English);
  check(vantelle::LocalizationHelper::shared().localizedString("cancel") != "cancel", "no string table");

  Host host;
  vantelle::sendTaggedLog(&host, "SDK_Version", "0");
  check(host.lastTag == "SDK_Version", "the log operations did not reach the host");

  vantelle::CountdownView countdown(90);
  countdown.updateUI();
  check(!countdown.topLabel()->text().isEmpty(), "the countdown view shows nothing");

  if (failures == 0) std::cout << "package host: the installed framework serves a host\n";
  return failures == 0 ? 0 : 1;
}
