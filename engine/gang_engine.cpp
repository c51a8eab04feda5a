// The engine's table of pure operations.
#include "engine/gang_engine.h"

#include "engine/gang_error.h"

namespace ruvex {

// The static local is built once, on the first call, even when several threads arrive together;
// later callers share the same const table.
const GangEngine& GangEngine::table() {
  static const GangEngine engine = [] {
    GangEngine t;
    addGeometryEntries(t);
    addPictureEntries(t);
    addGuideEntries(t);
    return t;
  }();
  return engine;
}

bool GangEngine::has(std::string_view name) const {
  return entries_.find(name) != entries_.end();
}

Json GangEngine::call(std::string_view name, const Json& args) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) throw GangError("unknown engine entry: " + std::string(name));
  if (!args.is_array() && !args.is_null()) throw GangError("engine arguments must be a list");
  return it->second(args.is_null() ? Json::array() : args);
}

// Names come out sorted, because the map is ordered by key.
std::vector<std::string> GangEngine::names() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& [name, entry] : entries_) out.push_back(name);
  return out;
}

// Adding a name twice replaces the earlier entry without an error, so names must differ across all
// families.
void GangEngine::add(std::string name, Entry entry) {
  entries_[std::move(name)] = std::move(entry);
}

// The index counts from 0 but the message from 1. The reference points into args, which must
// outlive it.
const Json& argAt(const Json& args, size_t n, std::string_view what) {
  if (!args.is_array() || n >= args.size()) {
    throw GangError("missing argument " + std::to_string(n + 1) + " (" + std::string(what) + ")");
  }
  return args[n];
}

}  // namespace ruvex
