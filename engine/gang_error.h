// The one kind of failure the engine raises: a text written for the user, carried unchanged to
// whoever shows it (a toast, a command's error answer, the command line's standard error).
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ruvex {

class GangError : public std::runtime_error {
 public:
  explicit GangError(const std::string& message) : std::runtime_error(message) {}
};

// The text of a refusal to replace an existing file begins with this; the page reads it to move
// on to the next free name.
inline constexpr std::string_view kExistsPrefix = "exists:";

// A refusal to replace a file that is already there. Callers that move on to the next free name
// catch this type; its text is kExistsPrefix followed by `reason` ("{path} is already there").
class ExistsError : public GangError {
 public:
  explicit ExistsError(const std::string& reason) : GangError(std::string(kExistsPrefix) + reason) {}
  // The text without the prefix, for a person reading it outside the page.
  std::string reason() const { return std::string(what()).substr(kExistsPrefix.size()); }
};

// What a person is told when anything but a GangError stops an operation: another exception's
// own text (a library's) is written to the log instead, never shown.
inline constexpr std::string_view kUnexpectedFailure = "Something went wrong inside Ruvex.";

// The text a person is shown for a failure: a GangError's own text; "out of memory" when memory
// ran out; otherwise kUnexpectedFailure, after the exception's text has been logged (to standard
// error) with `where` it happened.
std::string failureText(const std::exception& failure, std::string_view where);

}  // namespace ruvex
