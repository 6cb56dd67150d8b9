/*
 * Keeps one constant, all-absent context, built on first use.
 */
#include "StitchModules/Managers/StitchFlowContext.h"

namespace vantelle {

const StitchFlowContext& StitchFlowContext::empty() {
  static const StitchFlowContext kEmpty;
  return kEmpty;
}

}  // namespace vantelle
