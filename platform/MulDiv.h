#pragma once
// (number * numerator) / denominator with a 64-bit intermediate, the quotient rounded to the
// nearest integer (halves away from zero), shaped like the platform call the window makes.
// Returns -1 for a zero denominator or a result outside the 32-bit range.

#include <cstdint>
#include <limits>

constexpr int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  std::int64_t product = static_cast<std::int64_t>(number) * numerator;
  std::int64_t divisor = denominator;
  if (divisor < 0) {
    divisor = -divisor;
    product = -product;
  }
  const std::int64_t half = divisor / 2;
  const std::int64_t quotient =
      product >= 0 ? (product + half) / divisor : -((-product + half) / divisor);
  if (quotient > std::numeric_limits<int>::max() || quotient < std::numeric_limits<int>::min()) {
    return -1;
  }
  return static_cast<int>(quotient);
}
