#include "StitchModules/Managers/StitchFlowPhase.h"

#include <array>
#include <utility>

namespace vantelle {
namespace {

constexpr std::array<std::pair<StitchFlowPhase, std::string_view>, 6> kPhaseTexts{{
    {StitchFlowPhase::idle, "PREVIEW"},
    {StitchFlowPhase::recording, "RECORDING"},
    {StitchFlowPhase::interrupted, "INTERRUPTED"},
    {StitchFlowPhase::processing, "STITCHING"},
    {StitchFlowPhase::completed, "VIEW_RESULTS"},
    {StitchFlowPhase::failed, "FAILED"},
}};

}  // namespace

std::string_view rawValue(StitchFlowPhase phase) {
  for (const auto& [candidate, text] : kPhaseTexts) {
    if (candidate == phase) return text;
  }
  return {};
}

std::optional<StitchFlowPhase> stitchFlowPhase(std::string_view text) {
  for (const auto& [phase, candidate] : kPhaseTexts) {
    if (candidate == text) return phase;
  }
  return std::nullopt;
}

}  // namespace vantelle
