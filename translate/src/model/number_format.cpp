#include "model/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::translate::internal {
namespace {

constexpr int kMaxPlaces = 8;
// Below 10^15 a decimal has at most 15 significant digits, so it is the only one of its
// length that reads back to its double.
constexpr double kMaxDigits = 1e15;

// Writes m / 10^places positionally: the whole part, then the places (zero-padded).
void append_scaled(std::string& out, bool negative, std::uint64_t m, int places) {
  char buf[32];
  char* end = buf + sizeof buf;
  char* p = end;
  for (int k = 0; k < places; ++k, m /= 10) *--p = static_cast<char>('0' + m % 10);
  if (places > 0) *--p = '.';
  do {
    *--p = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  if (negative) *--p = '-';
  out.append(p, end);
}

}  // namespace

// The first number of places k whose scaled value m = a * 10^k is whole and reads back
// (m / 10^k == a, both exact doubles, so the division rounds as reading "m e-k" does) gives
// the fewest digits that read back; with fewer than 16 significant digits no other decimal of
// that length does, and the rounded product finds m, so this is the shortest text.
void append_shortest(std::string& out, double value) {
  const double a = std::abs(value);
  if (a > 0.0 && a < kMaxDigits) {
    double scale = 1.0;
    for (int places = 0; places <= kMaxPlaces; ++places, scale *= 10.0) {
      const double m = std::nearbyint(a * scale);
      if (m >= kMaxDigits) break;
      if (m / scale == a) {
        append_scaled(out, std::signbit(value), static_cast<std::uint64_t>(m), places);
        return;
      }
    }
  }
  types::append_number(out, value);
}

}  // namespace zelkmodel::translate::internal
