#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "Model/CameraConfig.h"
#include "Model/StitchInfo.h"
#include "Model/StitchingLog.h"
#include "StitchModules/Managers/FlowStitchSettings.h"
#include "support/HostileJson.h"

namespace vantelle {
namespace {

// The error a decoding gave; empty when it decoded.
template <class T>
std::string refusal(const Decoded<T>& decoded) {
  return decoded.value ? std::string() : decoded.error.empty() ? "(no reason given)" : decoded.error;
}

TEST(HostileJsonTest, EveryDecoderRefusesWithAReasonAndThrowsNothing) {
  const std::pair<const char*, std::function<std::string(std::string_view)>> decoders[] = {
      {"CameraConfig", [](std::string_view text) { return refusal(CameraConfig::fromJsonString(text)); }},
      {"ModelStitchInfo", [](std::string_view text) { return refusal(decodeModelStitchInfo(text)); }},
      {"CrashReportInfo", [](std::string_view text) { return refusal(decodeCrashReportInfo(text)); }},
      {"StitchingMessage", [](std::string_view text) { return refusal(decodeStitchingMessage(text)); }},
      {"FlowStitchSettings", [](std::string_view text) { return refusal(decodeFlowStitchSettings(text)); }},
      {"FlowStitchUserSettings", [](std::string_view text) { return refusal(decodeFlowStitchUserSettings(text)); }},
  };
  for (const auto& document : test_support::hostileJsonDocuments()) {
    for (const auto& [name, decode] : decoders) {
      std::string error;
      EXPECT_NO_THROW(error = decode(document.text)) << name << ": " << document.what;
      EXPECT_FALSE(error.empty()) << name << " accepted " << document.what;
    }
  }
}

}  // namespace
}  // namespace vantelle
