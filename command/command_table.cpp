// The command table and its argument readers.
#include "command/command_table.h"

#include <cmath>
#include <cstdint>
#include <exception>

#include "engine/gang_error.h"

namespace ruvex {

// Keeps commands in a name-keyed map and turns each outcome of running one into a CommandAnswer.
// call() looks the name up, checks the shape of the arguments and runs the handler. A handler
// reads its arguments through CommandArgs, whose readers throw GangError for a missing or mistyped
// value. That exception unwinds through the handler to call(), which makes it an Error answer.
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

void CommandTable::add(std::string name, Command command) {
  // Adding a name a second time replaces the earlier command.
  commands_[std::move(name)] = std::move(command);
}

const Command* CommandTable::find(std::string_view name) const {
  // The map's std::less<> compares a string_view with the stored names directly, so no temporary
  // string is built.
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
  // Raw-bytes commands skip this check because their input is the body and headers.
  if (command->input == Input::JsonArgs && !call.args.is_object()) {
    return CommandAnswer::ofError("the arguments of " + std::string(name) + " must be an object");
  }
  try {
    return command->run(call);
  } catch (const std::exception& e) {
    return CommandAnswer::ofError(failureText(e, name));
  }
}

namespace {

const Json* present(const Json& args, std::string_view name) {
  auto it = args.find(name);
  // An explicit null is treated like an absent key, so flag() gives its fallback for {"none":
  // null}.
  return it == args.end() || it->is_null() ? nullptr : &*it;
}

GangError wrongType(std::string_view name, std::string_view what) {
  return GangError("argument " + std::string(name) + " must be " + std::string(what));
}

}  // namespace

const Json& CommandArgs::json(std::string_view name) const {
  const Json* v = present(args_, name);
  if (!v) throw GangError("missing argument: " + std::string(name));
  return *v;
}

const Json& CommandArgs::optionalJson(std::string_view name) const {
  // Static because the function returns a reference, which must outlive the call.
  static const Json kNull;
  auto it = args_.find(name);
  return it == args_.end() ? kNull : *it;
}

const std::string& CommandArgs::text(std::string_view name) const {
  const Json& v = json(name);
  if (!v.is_string()) throw wrongType(name, "a string");
  // The reference points into the call's arguments and is valid only as long as they are.
  return v.get_ref<const std::string&>();
}

std::string CommandArgs::optionalText(std::string_view name) const {
  const Json* v = present(args_, name);
  if (!v) return {};
  if (!v->is_string()) throw wrongType(name, "a string");
  return v->get<std::string>();
}

double CommandArgs::number(std::string_view name) const {
  const Json& v = json(name);
  if (!v.is_number()) throw wrongType(name, "a number");
  return v.get<double>();
}

uint64_t CommandArgs::whole(std::string_view name) const {
  double v = number(name);
  // The negated test also rejects NaN, and the upper bound must come before the cast, since
  // converting an out-of-range double to an integer is undefined. 2.5 casts to 2, differs from
  // itself and is refused.
  if (!(v >= 0) || v > 9007199254740992.0 || v != static_cast<double>(static_cast<uint64_t>(v))) {
    throw wrongType(name, "a whole number from 0");
  }
  return static_cast<uint64_t>(v);
}

uint64_t CommandArgs::length(std::string_view name) const {
  const Json& v = json(name);
  // Integers are read without passing through double, so lengths above 2^53 stay exact.
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
  if (v.is_number_float()) {
    double d = v.get<double>();
    // 1.8e19 lies just under 2^64, so any value that reaches the cast fits; 1e30 becomes
    // UINT64_MAX.
    if (d >= 0 && std::floor(d) == d) return d >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(d);
  }
  throw wrongType(name, "a whole number from 0 up");
}

bool CommandArgs::flag(std::string_view name, bool fallback) const {
  const Json* v = present(args_, name);
  if (!v) return fallback;
  if (!v->is_boolean()) throw wrongType(name, "true or false");
  return v->get<bool>();
}

const Json& CommandArgs::list(std::string_view name) const {
  const Json* v = present(args_, name);
  // Uses present() rather than json(), so an absent list is reported as "must be a list", not as a
  // missing argument.
  if (!v || !v->is_array()) throw wrongType(name, "a list");
  return *v;
}

Json CommandArgs::optionalList(std::string_view name) const {
  const Json* v = present(args_, name);
  if (!v) return Json::array();
  if (!v->is_array()) throw wrongType(name, "a list");
  return *v;
}

}  // namespace ruvex
