#include "pdfdoc/encoding.h"

#include <cmath>
#include <cstdio>

namespace pdf {

namespace {

// A double's exact binary fraction never has more decimal digits than this (the smallest subnormal).
constexpr int kMaxUsefulDecimals = 1074;
// Sign, the 309 integer digits of the largest double, the point, the fraction and the terminator.
constexpr size_t kMaxWideText = 1 + 309 + 1 + kMaxUsefulDecimals + 1;

// Removes trailing zeros after the point, then a bare point.
void TrimFraction(std::string& text) {
  if (text.find('.') == std::string::npos || text.back() != '0') return;
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
}

// Correctly rounded decimal text of `value` with `decimals` digits (ties to even on exact halves),
// for magnitudes beyond the 64-bit integer path.
std::string FormatWide(double value, int decimals) {
  const int digits = decimals < 0 ? 0 : (decimals > kMaxUsefulDecimals ? kMaxUsefulDecimals : decimals);
  char buffer[kMaxWideText];
  const int size = std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
  std::string text(buffer, size > 0 ? static_cast<size_t>(size) : 0);
  if (text == "-0") text = "0";
  return text;
}

}  // namespace

std::string FormatReal(double value, int decimals) {
  // A PDF number has no form for these; 0 keeps the written file readable.
  if (!std::isfinite(value)) return "0";

  long double scaled = value;
  if (decimals > 0) scaled *= std::pow(10.0L, decimals);
  const long double rounded = std::nearbyint(scaled);  // default rounding: ties to even
  if (!(rounded >= -0x1p63L && rounded < 0x1p63L)) {
    std::string text = FormatWide(value, decimals);
    if (decimals > 0) TrimFraction(text);
    return text;
  }
  const int64_t n = static_cast<int64_t>(rounded);
  if (decimals <= 0 || n == 0) return std::to_string(n);

  std::string digits = std::to_string(n < 0 ? -static_cast<uint64_t>(n) : static_cast<uint64_t>(n));
  if (digits.size() < static_cast<size_t>(decimals) + 1) digits.insert(0, decimals + 1 - digits.size(), '0');
  digits.insert(digits.size() - decimals, 1, '.');
  if (n < 0) digits.insert(0, 1, '-');
  TrimFraction(digits);
  return digits;
}

std::string ZeroPad(int64_t value, int width) {
  if (value < 0) return std::string(width > 0 ? width : 0, '0');
  std::string digits = std::to_string(value);
  if (digits.size() < static_cast<size_t>(width > 0 ? width : 0)) digits.insert(0, width - digits.size(), '0');
  return digits;
}

}  // namespace pdf
