// The one kind of failure the engine raises: a text written for the user, carried unchanged to
// whoever shows it (a toast, a command's error answer, the command line's standard error).
#pragma once

#include <stdexcept>
#include <string>

namespace ruvex {

class GangError : public std::runtime_error {
 public:
  explicit GangError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace ruvex
