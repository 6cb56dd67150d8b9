#pragma once

// Case names of parametrized tables, made fit for GoogleTest.

#include <cctype>
#include <string>

namespace test_support {

// `name` with every character but letters and digits turned into '_': a table names its cases as
// people read them ("walk, depth, repeats at 4 fps seed 3"), and a test name allows neither spaces
// nor punctuation.
inline std::string testNameFrom(std::string name) {
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

}  // namespace test_support
