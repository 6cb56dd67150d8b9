#pragma once

#include <string>

namespace Retail {

// The video engine object.
class Stitcher {
 public:
  // Text of a StitchError code in English, or in Chinese when secondLanguage is set.
  static std::string errorMessage(int code, bool secondLanguage);
};

}  // namespace Retail
