/*
 * Translates phases to their texts and back, with both directions reading one constant table so
 * that they cannot disagree.
 */
#include "StitchModules/Managers/StitchFlowPhase.h"

#include "Utils/EnumTexts.h"

namespace vantelle {
namespace {

// The row count is part of the type, so a new phase needs its own row and a larger count.
constexpr EnumTexts<StitchFlowPhase, 6> kPhaseTexts{{
    {StitchFlowPhase::idle, "PREVIEW"},
    {StitchFlowPhase::recording, "RECORDING"},
    {StitchFlowPhase::interrupted, "INTERRUPTED"},
    {StitchFlowPhase::processing, "STITCHING"},
    {StitchFlowPhase::completed, "VIEW_RESULTS"},
    {StitchFlowPhase::failed, "FAILED"},
}};

}  // namespace

std::string_view rawValue(StitchFlowPhase phase) { return textOf(kPhaseTexts, phase); }

std::optional<StitchFlowPhase> stitchFlowPhase(std::string_view text) { return caseOf(kPhaseTexts, text); }

}  // namespace vantelle
