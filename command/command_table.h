// The command table: every command the page may call, by name, independent of any transport.
//
// A call is a name plus a JSON object of named arguments, or raw bytes plus headers for commands
// that take a body (write_bytes). The answer is a JSON value, raw bytes, or one error text for the
// user. The desktop host and the loopback server plug their transports onto one table.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json.h"

namespace ruvex {

// Where a body goes a piece at a time (the disk service defines it: disk/backend.h).
class PartWriter;

// The named arguments of one call, each read with a clear text when it is missing or of the wrong
// type ("missing argument: path", "argument len must be a number"). A null argument counts as
// missing. The one way a handler reads its arguments.
class CommandArgs {
 public:
  explicit CommandArgs(const Json& args) : args_(args) {}

  const std::string& text(std::string_view name) const;
  // "" when missing.
  std::string optionalText(std::string_view name) const;
  double number(std::string_view name) const;
  // A whole number from 0 to 2^53, as a file's size or time is sent.
  uint64_t whole(std::string_view name) const;
  // A length to read: a whole number from 0 up; a huge one simply means "as much as there is".
  uint64_t length(std::string_view name) const;
  bool flag(std::string_view name, bool fallback) const;
  // Any value but null.
  const Json& json(std::string_view name) const;
  // The value, or null when missing.
  const Json& optionalJson(std::string_view name) const;
  // A list; a missing list fails the same way as one of another type.
  const Json& list(std::string_view name) const;
  // A list, or an empty one when missing.
  Json optionalList(std::string_view name) const;

 private:
  const Json& args_;
};

struct CommandCall {
  Json args = Json::object();
  std::vector<uint8_t> body;                   // raw bytes, for commands that take a body
  std::map<std::string, std::string> headers;  // header names in lower case
  // Where the transport already wrote the body as it arrived, for a command that opened one (see
  // Command::openBody); `body` is empty then.
  std::shared_ptr<PartWriter> bodyWriter;

  CommandArgs named() const { return CommandArgs(args); }
};

struct CommandAnswer {
  // The enumerators are scoped, so Kind::Json never hides the type Json; GCC warns regardless.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
  enum class Kind { Json, Bytes, Error };
#pragma GCC diagnostic pop
  Kind kind = Kind::Json;
  Json json;
  std::vector<uint8_t> bytes;
  std::string error;

  static CommandAnswer ofJson(Json value);
  static CommandAnswer ofBytes(std::vector<uint8_t> bytes);
  static CommandAnswer ofError(std::string text);
  bool isError() const {
    return kind == Kind::Error;
  }
};

// Where a transport runs a command: disk commands one at a time in arrival order on one thread,
// everything else on worker threads.
enum class Lane { Disk, Worker };
// What a command reads from the request: a JSON object, or raw bytes with headers.
enum class Input { JsonArgs, RawBytes };

struct Command {
  using Run = std::function<CommandAnswer(const CommandCall&)>;
  using OpenBody = std::function<std::shared_ptr<PartWriter>(const CommandCall&)>;
  Command() = default;
  Command(Lane onLane, Input takes, Run runs, OpenBody opens = {})
      : lane(onLane), input(takes), run(std::move(runs)), openBody(std::move(opens)) {}

  Lane lane = Lane::Disk;
  Input input = Input::JsonArgs;
  std::function<CommandAnswer(const CommandCall&)> run;
  // For a command that takes a body: called by a transport that can hand the body over a piece
  // at a time, with the call's headers, before any of the body is read. It answers where the
  // pieces go (the call then carries it as bodyWriter), or nothing for a body the command wants
  // whole; it throws the command's failure when the call is refused from its headers alone.
  std::function<std::shared_ptr<PartWriter>(const CommandCall&)> openBody;
};

class CommandTable {
 public:
  void add(std::string name, Command command);
  const Command* find(std::string_view name) const;
  std::vector<std::string> names() const;

  // Runs a command on the calling thread. An unknown name answers "unknown command: {name}";
  // a handler that throws answers its exception's text.
  CommandAnswer call(std::string_view name, const CommandCall& call) const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace ruvex
