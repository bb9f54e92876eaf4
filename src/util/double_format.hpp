#pragma once

#include <string>

namespace dornavelt {

// Shortest digits that read back exactly, laid out as JSON numbers are written everywhere in this program:
// 1.0, 1.5, 0.00001, 1e16, 1e-7. Non-finite values give "null".
std::string format_double(double value);

}  // namespace dornavelt
