// gangsheet arrange: a JSON request on standard input, the arrangement as JSON on standard output.
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "cli/subcommand.h"
#include "engine/arrange.h"
#include "engine/gang_error.h"
#include "engine/geometry_json.h"

namespace ruvex::cli {

namespace {

// No request of a sensible size comes near this; a larger one is refused before it is parsed.
constexpr size_t kMaxRequestBytes = 64u << 20;

// The members, ranges and defaults described here are enforced separately, in readRequest, Request
// and runArrange, so a change to one has to be made in the other.
constexpr const char* kHelp =
    "usage: gangsheet arrange [--search standard|deep] < request.json\n"
    "\n"
    "Lays out copies of designs on gang sheets and writes where each went.\n"
    "\n"
    "  --search deep      also search further for shorter sheets (the default); the same request\n"
    "                     always gives the same layout\n"
    "  --search standard  the packer's eight attempts only\n"
    "\n"
    "Reads one JSON object on standard input:\n"
    "  pieces    list of {\"w\", \"h\", \"customer\"}: one per copy, in sheet pixels as the design\n"
    "            stands upright (whole numbers of at least 1); customer is optional\n"
    "  usable    the usable film width in pixels (the sheet width less both edges)\n"
    "  gap       pixels between pieces (0 or more)\n"
    "  mode      \"tight\", \"upright\", \"rows\" or \"bands\" (anything else is tight)\n"
    "  maxLen    the content length of one sheet in pixels; 0 for one sheet of any length\n"
    "  fillers   optional list of {\"id\", \"w\", \"h\", \"customer\", \"shop\"}: gap-filler designs\n"
    "  allowRot  optional, true when filler copies may turn (default true)\n"
    "  maxFill   optional, the most filler copies per sheet, 0 to 500 (default 20)\n"
    "\n"
    "Writes {\"sheets\": [...]} with each sheet's height, placed pieces (i, x, y, w, h, turned,\n"
    "customer), cut positions, customer bands and fillers; {\"sheets\": null} when a piece is\n"
    "too wide for the film. A malformed request exits with status 2 and one line on standard error.\n";

// The initial values of fillers, allowRot and maxFill are the defaults an omitted optional member
// leaves in place; the other members are required and are always overwritten.
struct Request {
  std::vector<Piece> pieces;
  double usable = 0;
  double gap = 0;
  LayoutMode mode = LayoutMode::Tight;
  double maxLen = 0;
  std::vector<FillerSpec> fillers;
  bool allowRot = true;
  double maxFill = 20;
};

// Members are checked in the order below and the first bad one throws GangError, so a request with
// several mistakes reports one at a time. Values out of range are refused, not clamped.
Request readRequest(const Json& in) {
  if (!in.is_object()) throw GangError("the request must be a JSON object");
  Request r;
  const std::string top = "request";
  r.pieces = piecesFromJson(memberOf(in, "pieces", top), "pieces", true);
  // The braces hold the lowest value, the highest value and whether the number must be whole.
  r.usable = readNumber(memberOf(in, "usable", top), "usable", {1, kMaxSidePx, true});
  r.gap = readNumber(memberOf(in, "gap", top), "gap", {0, kMaxSidePx, true});
  // An unknown name falls back to tight, but a mode that is missing or not a text is still an
  // error.
  r.mode = layoutModeOf(readText(memberOf(in, "mode", top), "mode"));
  r.maxLen = readNumber(memberOf(in, "maxLen", top), "maxLen", {0, kMaxLengthPx, true});
  // The last argument of memberOf marks the member as optional, so leaving it out is not an error.
  r.fillers = fillersFromJson(memberOf(in, "fillers", top, true), "fillers", true);
  const Json& allowRot = memberOf(in, "allowRot", top, true);
  // An explicit null counts as left out and keeps the default.
  if (!allowRot.is_null()) r.allowRot = readBool(allowRot, "allowRot");
  const Json& maxFill = memberOf(in, "maxFill", top, true);
  if (!maxFill.is_null()) r.maxFill = readNumber(maxFill, "maxFill", {0, kMaxFillersPerSheet, true});
  return r;
}

// Standard output stays empty on this path, so a caller never mistakes a refusal for a layout.
int usage(const std::string& problem) {
  std::cerr << "gangsheet arrange: " << problem << "\n";
  return kExitUsage;
}

// Arguments are settled before standard input is touched, so a bad option fails at once instead of
// waiting for a request.
int runArrange(int argc, char** argv) {
  PackSearch search = PackSearch::Deep;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--help") == 0 || std::strcmp(argv[a], "-h") == 0) {
      std::cout << kHelp;
      return kExitOk;
    }
    if (std::strcmp(argv[a], "--search") == 0) {
      // A missing value and an unknown name both end up empty here, and so share one message.
      const std::optional<PackSearch> named = a + 1 < argc ? packSearchOf(argv[a + 1]) : std::nullopt;
      if (!named) return usage("--search takes \"standard\" or \"deep\"");
      search = *named;
      // Steps over the value just used. When --search is repeated, the last one counts.
      ++a;
      continue;
    }
    return usage(std::string("unexpected argument \"") + argv[a] +
                 "\" (the request comes on standard input)");
  }
  std::string text;
  char buf[1 << 16];
  // The last, short chunk makes read fail, so gcount decides whether there is still data to keep.
  // For 100,000 bytes the reads give 65,536, then 34,464 with the stream failed, then 0, which
  // ends the loop.
  while (std::cin.read(buf, sizeof buf) || std::cin.gcount() > 0) {
    text.append(buf, static_cast<size_t>(std::cin.gcount()));
    // Checked after every chunk, so an endless input is held to at most one chunk over the limit.
    if (text.size() > kMaxRequestBytes) return usage("the request is larger than 64 MiB");
  }
  // The depth is measured on the raw text, before the parser builds anything from it.
  if (!isJsonNestingWithin(text)) {
    return usage("the request is not valid JSON (lists and objects nest more than " +
                 std::to_string(kMaxJsonDepth) + " deep)");
  }
  Json in;
  try {
    in = Json::parse(text);
  } catch (const Json::parse_error& e) {
    return usage("the request is not valid JSON (near byte " + std::to_string(e.byte) + ")");
  }
  Request r;
  try {
    r = readRequest(in);
  } catch (const GangError& e) {
    return usage(e.what());
  }
  const auto sheets =
      gangArrange_(r.pieces, r.usable, r.gap, r.mode, r.maxLen, r.fillers, r.allowRot, r.maxFill, search);
  Json out = Json::object();
  // A piece too wide for the film gives null here and still exits with success; an empty list of
  // pieces gives an empty array.
  out["sheets"] = toJson(sheets);
  std::cout << out.dump() << "\n";
  // Without the flush, a full disk or closed pipe might show only after success had been returned.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "gangsheet arrange: could not write the result\n";
    return kExitFailed;
  }
  return kExitOk;
}

// The variable exists for its initializer, which adds the command to the program's list during
// start-up. If this object file is linked from a static library, something must make the linker
// keep it.
const bool registered = registerSubcommand(
    {"arrange", "lay out copies on gang sheets: JSON request on standard input, layout on standard output",
     runArrange});

}  // namespace

}  // namespace ruvex::cli
