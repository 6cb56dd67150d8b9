#pragma once

// JSON documents a reader of outside input must refuse without throwing: every JSON decoder runs
// through this one table.

#include <string>
#include <vector>

namespace test_support {

struct HostileJson {
  const char* what;  // for the failure message
  std::string text;  // the document
};

inline std::vector<HostileJson> hostileJsonDocuments() {
  const auto nested = [](std::size_t depth, bool closed) {
    return std::string(depth, '[') + (closed ? std::string(depth, ']') : std::string());
  };
  return {
      {"a number beyond a double", R"({"allowPitch": 1e400, "iou_thresh": 1e400, "resize": 1e400})"},
      {"a negative number beyond a double", "[-1e400]"},
      {"a million [ and nothing more", nested(1'000'000, false)},
      {"a million [ closed", nested(1'000'000, true)},
      {"deep nesting under a member", R"({"allowPitch": 1, "x": )" + nested(200, true) + "}"},
      {"invalid UTF-8 in a text", "{\"groupId\": \"\xff\xfe\"}"},
      {"invalid UTF-8 in a name", "{\"\xc3\x28\": 1}"},
      {"truncated text", R"({"allowPitch": 45, "groupId": "AB)"},
      {"truncated number", R"({"allowPitch": 4)"},
      {"empty text", ""},
      {"not JSON", "NaN"},
      {"a bare string", R"("text")"},
      {"an array", "[1, 2, 3]"},
  };
}

}  // namespace test_support
