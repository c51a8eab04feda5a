// Numbers written for people: the shortest decimal form, shared by every message the engine words.
#pragma once

#include <string>

namespace ruvex {

// The shortest decimal form that reads back as the same value ("150", "60.5", never "-0"); plain
// digits in the everyday range, an exponent only far outside it.
std::string shortestNumber(double v);

}  // namespace ruvex
