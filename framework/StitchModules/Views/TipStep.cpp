/*
 * Turns a tip step into text in two stages, first choosing its localization key and then looking
 * that key up, with steps other than brightness taking the zoom texts.
 */
#include "StitchModules/Views/TipStep.h"

#include "Utils/LocalizationHelper.h"

namespace vantelle {

std::string_view messageKey(TipStep step) {
  return step == TipStep::brightness ? "stitching_mask_brightness" : "stitching_mask_hint";
}

std::string_view nextButtonTitleKey(TipStep step) { return step == TipStep::brightness ? "next" : "back"; }

std::string message(TipStep step) { return LocalizationHelper::shared().localizedString(messageKey(step)); }

std::string nextButtonTitle(TipStep step) {
  return LocalizationHelper::shared().localizedString(nextButtonTitleKey(step));
}

}  // namespace vantelle
