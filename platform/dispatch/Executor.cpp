#include "platform/dispatch/Executor.h"

#include <stdexcept>
#include <string>

namespace platform {

void requireTask(const Task& task, const char* operation) {
  if (!task) throw std::invalid_argument(std::string(operation) + ": empty task");
}

}  // namespace platform
