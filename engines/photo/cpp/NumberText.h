#pragma once

#include <string>

namespace IMS {

// Decimal text of an integer, independent of the process locale.
std::string decimalText(long long value);

// A real as printf's "%g" writes it in the C locale (6 significant digits).
std::string shortRealText(double value);

}  // namespace IMS
