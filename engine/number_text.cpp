// The shortest decimal form of a number.
#include "engine/number_text.h"

#include <charconv>
#include <cmath>

namespace ruvex {

std::string shortestNumber(double v) {
  // -0.0 compares equal to 0, so this assignment replaces it with positive zero.
  if (v == 0) v = 0;  // no "-0"
  char buf[512];
  const double mag = std::abs(v);
  // The range goes by magnitude, whatever the sign: 1e-7 gives "0.0000001", 1e21 gives "1e+21".
  const bool plain = mag == 0 || (mag >= 1e-7 && mag < 1e21);
  const auto res = plain ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                         : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return std::string(buf, res.ptr);
}

}  // namespace ruvex
