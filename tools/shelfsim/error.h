#pragma once
#include <stdexcept>

namespace shelfsim {

// Raised for bad input (sizes, files, folders); the message says what to fix.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace shelfsim
