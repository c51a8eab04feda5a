// The command table and its argument readers.
#include "disk/command_table.h"

#include <exception>

#include "disk/disk_text.h"
#include "engine/gang_error.h"

namespace ruvex {

// Keeps commands by name and runs them so that their failures come back as values. call finds the
// command, checks the shape of its arguments, runs it and turns a std::exception into an Error
// answer. The argument readers rely on that: they throw GangError for a missing or mistyped
// argument and leave the reporting to call.
CommandAnswer CommandAnswer::ofJson(Json value) {
  CommandAnswer a;
  a.kind = Kind::Json;
  a.json = std::move(value);
  return a;
}

CommandAnswer CommandAnswer::ofBytes(std::vector<uint8_t> bytes) {
  CommandAnswer a;
  a.kind = Kind::Bytes;
  a.bytes = std::move(bytes);
  return a;
}

CommandAnswer CommandAnswer::ofError(std::string text) {
  CommandAnswer a;
  a.kind = Kind::Error;
  a.error = std::move(text);
  return a;
}

// A name added twice keeps the later command.
void CommandTable::add(std::string name, Command command) {
  commands_[std::move(name)] = std::move(command);
}

// The pointer leads into the table and must not outlive it; null means an unknown name.
const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, c] : commands_) out.push_back(name);
  return out;
}

CommandAnswer CommandTable::call(std::string_view name, const CommandCall& call) const {
  const Command* command = find(name);
  if (!command) return CommandAnswer::ofError("unknown command: " + std::string(name));
  // The readers below look arguments up by key, so a list or a bare value is refused before a
  // JsonArgs command runs.
  if (command->input == Input::JsonArgs && !call.args.is_object()) {
    return CommandAnswer::ofError("the arguments of " + std::string(name) + " must be an object");
  }
  try {
    return command->run(call);
  } catch (const std::exception& e) {
    // A text naming a file whose name is not UTF-8 names it as the listing does.
    return CommandAnswer::ofError(nameOnWire(failureText(e, name)));
  }
}

namespace {

// An explicit null counts as missing. The reference points into call.args, so it is good only as
// long as the call.
const Json& member(const CommandCall& call, std::string_view name) {
  auto it = call.args.find(name);
  if (it == call.args.end() || it->is_null()) throw GangError("missing argument: " + std::string(name));
  return *it;
}

}  // namespace

const std::string& stringArg(const CommandCall& call, std::string_view name) {
  const Json& v = member(call, name);
  if (!v.is_string()) throw GangError("argument " + std::string(name) + " must be a string");
  return v.get_ref<const std::string&>();
}

double numberArg(const CommandCall& call, std::string_view name) {
  const Json& v = member(call, name);
  if (!v.is_number()) throw GangError("argument " + std::string(name) + " must be a number");
  return v.get<double>();
}

// Only a missing or null argument gives the fallback; a wrong type such as 1 or "true" still
// throws.
bool boolArg(const CommandCall& call, std::string_view name, bool fallback) {
  auto it = call.args.find(name);
  if (it == call.args.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) throw GangError("argument " + std::string(name) + " must be true or false");
  return it->get<bool>();
}

// Takes a value of any type but null, so its shape is the caller's to check.
const Json& jsonArg(const CommandCall& call, std::string_view name) {
  return member(call, name);
}

}  // namespace ruvex
