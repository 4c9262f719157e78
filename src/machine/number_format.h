// How the machine writes numbers: integers right-aligned, reals in exponent notation (WRITE
// without decimals) or in fixed notation (WRITE with decimals, and every time in a report).
// The debugger's reports use the same routines.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace concurro {

// text right-aligned in width; a width smaller than the text is ignored.
std::string RightAligned(std::string_view text, int64_t width);
std::string FormatInteger(int64_t value, int64_t width);
// Exponent notation: a blank or "-", one digit, ".", the further digits, "E", the sign and a
// four-digit exponent; width - 8 significant digits, at least 2 and at most 18.
std::string FormatExponent(double value, int64_t width);
// Fixed notation with `decimals` digits after the point (none when 0), rounded half to even
// on the exact binary value; magnitudes of 10^36 and more fall back to exponent notation.
std::string FormatFixed(double value, int64_t width, int64_t decimals);

} // namespace concurro
