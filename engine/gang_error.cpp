// Turning a failure into the text a person is shown.
#include "engine/gang_error.h"

#include <iostream>
#include <new>

namespace ruvex {

std::string failureText(const std::exception& failure, std::string_view where) {
  if (dynamic_cast<const GangError*>(&failure)) return failure.what();
  if (dynamic_cast<const std::bad_alloc*>(&failure)) return "out of memory";
  std::cerr << "ruvex: unexpected failure in " << where << ": " << failure.what() << std::endl;
  return std::string(kUnexpectedFailure);
}

}  // namespace ruvex
