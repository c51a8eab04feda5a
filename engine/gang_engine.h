// GangEngine: the engine's pure operations by their table names, each callable with JSON arguments.
//
// The page (through the `gang` command) and the command-line tool reach engine entries by name.
// An entry takes its arguments as a JSON array, in the order of the operation's parameters
// (constants such as FAINT take none), and answers one JSON value. A failure is a GangError whose
// text is for the user; malformed arguments fail with a GangError saying what is wrong.
// Entries that take file bytes (decoding, building, streams) stay inside C++ and are not listed.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json.h"

namespace ruvex {

class GangEngine {
 public:
  using Entry = std::function<Json(const Json& args)>;

  // The one table, filled on first use.
  static const GangEngine& table();

  bool has(std::string_view name) const;
  // Calls an entry; an unknown name fails with "unknown engine entry: {name}".
  Json call(std::string_view name, const Json& args) const;
  std::vector<std::string> names() const;

  void add(std::string name, Entry entry);

 private:
  std::map<std::string, Entry, std::less<>> entries_;
};

// Each family of operations lists its own entries.
void addGeometryEntries(GangEngine& table);  // packing, arrangement, fillers, film rules
void addPictureEntries(GangEngine& table);   // trim, resampling, colour and DPI rules
void addGuideEntries(GangEngine& table);     // cut guides and band labels

// Reading arguments: the n-th argument, failing with a clear text when it is missing.
const Json& argAt(const Json& args, size_t n, std::string_view what);

}  // namespace ruvex
