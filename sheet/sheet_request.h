// The sheet being asked for, read once from a plan_sheet or make_sheet request: its lines with
// their designs' facts, the known fillers and the shop's settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/json.h"
#include "library/design_rules.h"
#include "sheet/sheet_settings.h"

namespace ruvex {

// One line of the sheet: a design and how many copies. qty is whole and at least 1; more than a
// build makes is left for the plan and the build to refuse.
struct SheetLine {
  std::string customer;
  std::string file;
  int64_t qty = 1;
  DesignFacts facts;  // not known when the page has none for the design
};

// A design the page knows as a gap filler.
struct SheetFiller {
  std::string customer;
  std::string file;
  DesignFacts facts;
};

// What the request is read for: a plan takes whatever it is given (a line it cannot use is one of
// the plan's problems), a make refuses a request it cannot save.
enum class RequestUse { Plan, Make };

struct SheetRequest {
  std::string library;  // the library folder (make only)
  std::string name;     // the order name asked for, "" for a dated one (make only)
  std::vector<SheetLine> lines;
  std::vector<SheetFiller> fillers;
  std::vector<std::string> fillerWarnings;  // the page's notes about fillers it could not offer
  Json settingsJson;                        // as sent, for the order record
  ShopSettings settings;
  std::string sizesProblem;  // what keeps the sheet's sizes from being made, "" when nothing

  // {library, name, lines: [{customer, file, qty, info}], fillers: [{customer, file, info}],
  // settings, fillerWarnings: [text]}; info is the design's facts, or null when it has none.
  // For a make, fails with a GangError when the arguments are not an object, the library is
  // missing, lines is not a list, a line's customer or file is not one plain name, or there are
  // no lines ("Nothing to put on the sheet."), or the sheet's sizes cannot be made (the build's
  // text); a plan reports those sizes in sizesProblem. A filler's names are checked by whoever
  // reads it.
  static SheetRequest from(const Json& args, RequestUse use);
};

}  // namespace ruvex
