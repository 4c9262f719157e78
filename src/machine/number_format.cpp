// Integer, exponent and fixed notation for program output and reports.
#include "machine/number_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace concurro {

namespace {
// Decimals beyond the longest output line are never useful; the cap keeps the text bounded.
constexpr int64_t MaxDecimals = 132;

// NaN is written without a sign. An infinity keeps its sign, and the blank in front of a positive
// one fills the same sign column as in exponent notation.
std::string NonFinite(double value) {
  if (std::isnan(value)) return " NAN";
  return value < 0 ? "-INF" : " INF";
}
} // namespace

std::string RightAligned(std::string_view text, int64_t width) {
  std::string result;
  if (width > int64_t(text.size())) result.assign(size_t(width - int64_t(text.size())), ' ');
  result.append(text);
  return result;
}

std::string FormatInteger(int64_t value, int64_t width) {
  return RightAligned(std::to_string(value), width);
}

std::string FormatExponent(double value, int64_t width) {
  if (!std::isfinite(value)) return RightAligned(NonFinite(value), width);
  // Worked example: width 14 gives 6 significant digits, so 1234.5 is printed by "%.5E" as
  // "1.23450E+03" and then rewritten as " 1.23450E+0003", which is exactly 14 characters.
  const int digits = int(std::clamp<int64_t>(width - 8, 2, 18));
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*E", digits - 1, std::fabs(value));
  std::string_view text(buffer);
  const size_t e = text.find('E');
  // The C library writes its own exponent sign and at least two digits. The number is read back so
  // the tail can be rebuilt with a sign and exactly four digits.
  const int exponent = std::atoi(buffer + e + 1);
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%04d", exponent < 0 ? '-' : '+', std::abs(exponent));
  // The extra test for zero makes negative zero print with a blank, like positive zero.
  std::string result(1, std::signbit(value) && value != 0 ? '-' : ' ');
  result.append(text.substr(0, e));
  result.append(tail);
  return RightAligned(result, width);
}

std::string FormatFixed(double value, int64_t width, int64_t decimals) {
  if (!std::isfinite(value)) return RightAligned(NonFinite(value), width);
  if (std::fabs(value) >= 1e36) return FormatExponent(value, width);
  const int d = int(std::clamp<int64_t>(decimals, 0, MaxDecimals));
  // Magnitudes here are below 10^36, so there are at most 36 integer digits. 64 bytes covers those
  // plus the point and the terminator, and d more bytes hold the decimals.
  std::string digits(64 + size_t(d), '\0');
  const int n = std::snprintf(digits.data(), digits.size(), "%.*f", d, std::fabs(value));
  // snprintf returns the length without the terminator, so the resize drops the unused tail of the
  // buffer.
  digits.resize(size_t(std::max(n, 0)));
  if (value < 0) digits.insert(digits.begin(), '-');
  return RightAligned(digits, width);
}

} // namespace concurro
