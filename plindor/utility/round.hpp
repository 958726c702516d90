// Decimal rounding of report figures. The value is first taken as the decimal number it prints as
// (its shortest round-trip form), so 2.675 rounds to 2.68 and not to the binary neighbour's 2.67.
// Pure functions; thread-safe.
#pragma once

#include <string>

namespace plindor::utility {

// Rounds half away from zero to `places` decimals (negative: tens, hundreds, ...) and prints the
// result without trailing zeros or a lone decimal point. NaN and infinities print "NaN", "+Inf",
// "-Inf".
std::string Round(double value, int places = 2);

// The same rounding, returned as the nearest double. NaN and infinities come back unchanged.
double RoundToFloat(double value, int places = 2);

}  // namespace plindor::utility
