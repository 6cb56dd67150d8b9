#include "Model/ShotRecords.h"

namespace vantelle {

std::optional<CVHandlerType> cvHandlerType(std::int32_t raw) {
  switch (raw) {
    case 0: return CVHandlerType::track;
    case 1: return CVHandlerType::take;
    case 2: return CVHandlerType::retake;
    case 4: return CVHandlerType::finish;
    default: return std::nullopt;
  }
}

CVHandlerType handleTypeForAction(std::int32_t action) {
  return cvHandlerType(action).value_or(CVHandlerType::track);
}

}  // namespace vantelle
