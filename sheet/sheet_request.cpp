// Reading the sheet asked for.
#include "sheet/sheet_request.h"

#include <algorithm>
#include <cmath>

#include "engine/gang_error.h"
#include "engine/loose_json.h"
#include "library/design_facts.h"

namespace ruvex {

namespace {

// A whole number of copies of at least 1; a missing or odd quantity is one copy.
int64_t quantityOf(const Json& line) {
  const Json& q = memberOrNull(line, "qty");
  double qty = q.is_number() ? std::floor(q.get<double>()) : 1;
  // The comparison is negated so that NaN, which fails every comparison, also becomes one copy.
  // The cap comes before the cast because a double too large for int64_t has no defined
  // conversion: 2.7 is floored to 2, -3 gives 1, and 1e12 gives 1000000000.
  return !(qty >= 1) ? 1 : static_cast<int64_t>(std::min(qty, 1e9));
}

std::vector<SheetLine> linesOf(const Json& lines, RequestUse use) {
  if (use == RequestUse::Make && !lines.is_array()) throw GangError("argument lines must be a list");
  std::vector<SheetLine> out;
  out.reserve(elementsOf(lines).size());
  for (const Json& l : elementsOf(lines)) {
    SheetLine line;
    line.customer = textOrEmpty(l, "customer");
    line.file = textOrEmpty(l, "file");
    line.qty = quantityOf(l);
    line.facts = DesignFacts::from(memberOrNull(l, "info"));
    // One bad name stops the whole make, while a plan keeps the line as it was sent.
    if (use == RequestUse::Make) {
      requirePlainName(line.customer);
      requirePlainName(line.file);
    }
    out.push_back(std::move(line));
  }
  return out;
}

std::vector<SheetFiller> fillersOf(const Json& fillers) {
  std::vector<SheetFiller> out;
  for (const Json& f : elementsOf(fillers)) {
    out.push_back(SheetFiller{textOrEmpty(f, "customer"), textOrEmpty(f, "file"),
                              DesignFacts::from(memberOrNull(f, "info"))});
  }
  return out;
}

}  // namespace

SheetRequest SheetRequest::from(const Json& args, RequestUse use) {
  SheetRequest r;
  if (use == RequestUse::Make) {
    if (!args.is_object()) throw GangError("the arguments of make_sheet must be an object");
    r.library = textOrEmpty(args, "library");
    if (r.library.empty()) throw GangError("missing argument: library");
  }
  r.lines = linesOf(memberOrNull(args, "lines"), use);
  if (use == RequestUse::Make && r.lines.empty()) throw GangError("Nothing to put on the sheet.");
  r.settingsJson = memberOrNull(args, "settings");
  r.settings = ShopSettings::from(r.settingsJson);
  // Judged on the same options a build is given, so plan and make answer alike. The settings must
  // be read first, and an empty order is refused before its sizes are looked at.
  r.sizesProblem = gangSizesProblem_(buildOptionsOf(r.settings));
  if (use == RequestUse::Make && !r.sizesProblem.empty()) throw GangError(r.sizesProblem);
  r.fillers = fillersOf(memberOrNull(args, "fillers"));
  for (const Json& w : elementsOf(memberOrNull(args, "fillerWarnings"))) {
    // Entries that are not text are dropped without failing the request: ["one", 2, "two"] leaves
    // two warnings.
    if (w.is_string()) r.fillerWarnings.push_back(w.get<std::string>());
  }
  r.name = textOrEmpty(args, "name");
  return r;
}

}  // namespace ruvex
