// Reading `gangsheet build`'s flags and job file into the build's records.
#include "cli/build_job.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <span>

#include "cli/read_whole.h"
#include "disk/disk_text.h"
#include "disk/file_facts.h"
#include "engine/ascii_text.h"
#include "engine/gang_error.h"

namespace ruvex::cli {

namespace fs = std::filesystem;

// Turns a command line into a checked Job in three steps that build on each other: parseBuildArgs
// collects the inputs and flags, readJob makes the Job from them, and checkJobLimits refuses a Job
// that is too large. Flag options are kept as JSON values and pass through the same setOption as
// the job file's options, so both routes share one set of ranges and messages, and the flags win
// because they are applied last. Designs from either route enter through addDesign, which keeps
// the Job's three design lists aligned by index. A malformed request ends in a UsageError, a job
// past the limits in a GangError.
const char* const kBuildUsage =
    "usage: gangsheet build JOB.json --out DIR [options]\n"
    "       gangsheet build DESIGN.png... --out DIR [options]\n"
    "\n"
    "Lays the designs out on gang sheets on a 300-DPI grid, each at its real print size, and saves\n"
    "them in DIR as NAME.png (NAME-1ofN.png, NAME-2ofN.png ... when the job needs several sheets),\n"
    "with the order record NAME.json beside them, as the window saves it. The name is claimed first:\n"
    "when NAME.json or NAME.png is already in DIR, the build stops at once. Nothing is ever replaced,\n"
    "and a build that fails leaves nothing behind.\n"
    "\n"
    "On a terminal it prints a short summary; with --json, or when standard output is not a terminal,\n"
    "the result as one line of JSON: dpi, depth, warnings, dustCleared, designs, sheets (file,\n"
    "widthIn, lengthIn, widthPx, heightPx, fillerCount, pieces), record and, with --hot-folder,\n"
    "hotFolder. Progress goes to standard error.\n"
    "\n"
    "Layout modes (--layout, or \"layout\" in the job's options):\n"
    "  tight     Tight Pack: auto-rotates 90° to squeeze every inch from the roll (the default).\n"
    "  rows      Rows: straight, aligned lines for fast clean cuts.\n"
    "  bands     Group by customer: each customer on their own strip, A to Z, with dashed cut lines.\n"
    "  upright   Upright: packs tight with no rotation — every design stays upright.\n"
    "\n"
    "Options (they also override the job's):\n"
    "  --out DIR             the folder to save the sheets in (made when missing)\n"
    "  --name NAME           the sheets' name (default \"sheet\"); a final .png is dropped\n"
    "  --json                the result as JSON, also on a terminal\n"
    "  --qty N               copies of each design named on the command line (default 1)\n"
    "  --dpi D               the DPI of designs named on the command line that were saved without one\n"
    "  --width-in W          film width in inches (22)\n"
    "  --edge-in E           empty margin on every side, in inches (0.25)\n"
    "  --gap-in G            space between designs, in inches (0.25)\n"
    "  --layout MODE         tight, rows, bands or upright (tight)\n"
    "  --search HOW          deep: also search further for shorter sheets (the default); standard:\n"
    "                        the packer's eight attempts only\n"
    "  --max-length-in L     sheet length in inches; a longer job goes on several sheets (0: no limit)\n"
    "  --pad-to-length       write every sheet the full length\n"
    "  --min-dpi D           warn about designs under this DPI (150)\n"
    "  --no-trim             use whole pictures, transparent borders included\n"
    "  --strip-dust          clear faint specks from the designs\n"
    "  --faint F             how faint a speck or border is, from 0 to 1 (0.03)\n"
    "  --draw-cuts           print cut lines between rows and bands (with a gap of 0.1 in or more)\n"
    "  --draw-labels         print each band's customer name above it\n"
    "  --fill-gaps           fill empty film with copies of the filler designs\n"
    "  --filler FILE.png     a filler design, allowed in every band (repeatable); turns on --fill-gaps\n"
    "  --filler-max N        the most filler copies on one sheet (20)\n"
    "  --hot-folder DIR      also copy the saved sheets into the RIP's hot folder DIR, which must exist,\n"
    "                        never replacing a file there (a taken name gets \" (2)\", \" (3)\" ...)\n"
    "\n"
    "JOB.json, one object (every member but designs and a design's path may be left out):\n"
    "  designs      list of designs, each:\n"
    "    path         text     the PNG file, relative to the job file\n"
    "    qty          number   copies, a whole number from 1 to 100000 (1)\n"
    "    dpi          number   the DPI for a file saved without one; 0 for the file's own (0)\n"
    "    customer     text     the customer, for the bands and the record (none)\n"
    "    itemNumber   text     the design's identity in the result (\"customer / file\" with a\n"
    "                          customer, else the path as given)\n"
    "    name         text     the design's name in messages (its itemNumber)\n"
    "  fillers      list of filler designs, each: path, dpi, customer as for designs, and\n"
    "    id           text     the filler's identity (as a design's itemNumber)\n"
    "    name         text     its name in messages (its id)\n"
    "    shop         boolean  allowed in every customer's band, not only its own (false)\n"
    "  options      object, the flags above by these names:\n"
    "    widthIn number (22), edgeIn number (0.25), gapIn number (0.25), layout text (\"tight\"),\n"
    "    search text (\"deep\"),\n"
    "    turn boolean (true; false gives \"upright\" when layout is left out), maxLengthIn number\n"
    "    (0: no limit), padToLength boolean (false), minDpi number (150), trim boolean (true),\n"
    "    stripDust boolean (false), faint number (0.03), drawCuts boolean (false), drawLabels\n"
    "    boolean (false), fillGaps boolean (false), fillerMax number (20)\n"
    "  name         text     the sheets' name, as --name (\"sheet\")\n"
    "A member the job does not know is refused, naming it.\n"
    "\n"
    "Exit status: 0 when the sheets were saved; 1 when nothing was made (the reason on standard\n"
    "error; nothing is written); 2 for a malformed request; 3 when the sheets were saved but could\n"
    "not all be copied into the hot folder.\n";

namespace {

// Counted on the name after a final ".png" is dropped; the endings the saved files get, such as
// "-1of3.png", come on top.
constexpr size_t kMaxNameBytes = 200;

// --- Members of the job -------------------------------------------------------------------------

std::string where(std::string_view at, std::string_view key) {
  // The job's top level passes an empty `at`, so its members are named bare ("name"), while nested
  // ones read "designs[2].qty".
  return at.empty() ? std::string(key) : std::string(at) + "." + std::string(key);
}

// Refuses any member of obj not in `known`, naming its path and the members there are
// (`members` reads "a design has", "the options are" …).
void requireKnown(const Json& obj, std::span<const char* const> known, const std::string& at,
                  const char* members) {
  // The first unknown member met ends the reading, so a message names one member even when several
  // are wrong.
  for (const auto& [key, value] : obj.items()) {
    bool isKnown = false;
    for (const char* k : known) isKnown |= key == k;
    if (isKnown) continue;
    std::string list;
    for (size_t i = 0; i < known.size(); ++i) {
      // Joins the names as a sentence would: nothing before the first, " and " before the last, ",
      // " before the others. The filler keys come out as "path, id, name, dpi, customer and shop".
      list += (i == 0 ? "" : i + 1 == known.size() ? " and " : ", ") + std::string(known[i]);
    }
    throw UsageError(where(at, key) + " is unknown; " + members + " " + list);
  }
}

// An absent member and an explicit null both come back as nullopt, so callers apply one default
// for the two. An empty text is a value and is returned as such; entryOf refuses it for a path on
// its own.
std::optional<std::string> optString(const Json& obj, std::string_view key, std::string_view at) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw UsageError(where(at, key) + " must be a text");
  return it->get<std::string>();
}

// Follows optString's rule for absent and null members. The finite check lets callers compare and
// round the result without minding NaN or infinity.
std::optional<double> optNumber(const Json& obj, std::string_view key, std::string_view at) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_number()) throw UsageError(where(at, key) + " must be a number");
  const double v = it->get<double>();
  if (!std::isfinite(v)) throw UsageError(where(at, key) + " must be a finite number");
  return v;
}

// Only a JSON true or false counts; 0, 1 and "true" are refused rather than converted.
std::optional<bool> optBool(const Json& obj, std::string_view key, std::string_view at) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) throw UsageError(where(at, key) + " must be true or false");
  return it->get<bool>();
}

// Zero passes through as a value, since the job format gives it the meaning of the file's own DPI.
// The --dpi flag is stricter and refuses 0.
std::optional<double> fileDpi(const Json& obj, std::string_view at) {
  const auto dpi = optNumber(obj, "dpi", at);
  if (dpi && *dpi < 0)
    throw UsageError(where(at, "dpi") + " must be a number above 0 (or 0 for the file's own)");
  return dpi;
}

// Checks the range while the number is still a double, because converting one that does not fit
// int64_t is undefined. 3.0 gives 3; 2.5 differs from its floor, 2, and is refused, as are 0 and
// negative numbers. Expects a finite qty, which optNumber and numberArg ensure.
int64_t copiesOf(double qty, const std::string& label) {
  if (qty < 1 || qty != std::floor(qty) || qty > double(kMaxBuildCopies)) {
    throw UsageError(label + " must be a whole number from 1 to " + std::to_string(kMaxBuildCopies));
  }
  return static_cast<int64_t>(qty);
}

// --- Options ------------------------------------------------------------------------------------

constexpr const char* kOptionKeys[] = {
    "widthIn",     "edgeIn",      "gapIn",     "trim",  "layout",   "search",    "turn",     "minDpi",
    "maxLengthIn", "padToLength", "stripDust", "faint", "fillGaps", "fillerMax", "drawCuts", "drawLabels"};

// One option's value into the build's options, checked and worded with `label` (the member's path
// in the job, or the flag).
void setOption(BuildOptions& o, const std::string& key, const Json& v, const std::string& label) {
  // These helpers check the JSON type first and the range second, and put `label` in front of each
  // message, so one rule reads "options.widthIn must be more than 0" or "--width-in must be more
  // than 0" depending on the route.
  auto number = [&] {
    if (!v.is_number()) throw UsageError(label + " must be a number");
    const double d = v.get<double>();
    if (!std::isfinite(d)) throw UsageError(label + " must be a finite number");
    return d;
  };
  auto positive = [&] {
    const double d = number();
    if (d <= 0) throw UsageError(label + " must be more than 0");
    return d;
  };
  auto notNegative = [&] {
    const double d = number();
    if (d < 0) throw UsageError(label + " must be 0 or more");
    return d;
  };
  auto flag = [&] {
    if (!v.is_boolean()) throw UsageError(label + " must be true or false");
    return v.get<bool>();
  };
  // A text naming one of a few choices, read with `named`; `choices` lists them for the message.
  auto choice = [&](auto named, const std::string& choices) {
    // `named` has to return something like an optional, which starts out empty. A value that is
    // not a text therefore leaves `picked` empty and fails in the same place as an unknown word,
    // only without the ", not ..." part that quotes the word given.
    decltype(named(std::string_view{})) picked;
    if (v.is_string()) picked = named(v.get_ref<const std::string&>());
    if (!picked) {
      throw UsageError(label + " must be " + choices +
                       (v.is_string() ? ", not \"" + v.get<std::string>() + "\"" : ""));
    }
    return *picked;
  };
  // A key that matches no branch changes nothing and raises no error. Job members are held against
  // kOptionKeys beforehand and flags bring fixed keys, so a new option needs both an entry in that
  // list and a branch here.
  if (key == "widthIn") {
    o.widthIn = positive();
  } else if (key == "edgeIn") {
    o.edgeIn = notNegative();
  } else if (key == "gapIn") {
    o.gapIn = notNegative();
  } else if (key == "trim") {
    o.trim = flag();
  } else if (key == "layout") {
    o.layout = choice(layoutModeNamed, "\"tight\", \"rows\", \"bands\" or \"upright\"");
  } else if (key == "search") {
    o.search = choice(packSearchOf, "\"standard\" or \"deep\"");
  } else if (key == "turn") {
    o.turn = flag();
  } else if (key == "minDpi") {
    o.minDpi = positive();
  } else if (key == "maxLengthIn") {
    o.maxLengthIn = notNegative();
  } else if (key == "padToLength") {
    o.padToLength = flag();
  } else if (key == "stripDust") {
    o.stripDust = flag();
  } else if (key == "faint") {
    // Both ends are allowed, so 0 and 1 are valid settings.
    const double d = number();
    if (d < 0 || d > 1) throw UsageError(label + " must be from 0 to 1");
    o.faint = d;
  } else if (key == "fillGaps") {
    o.fillGaps = flag();
  } else if (key == "fillerMax") {
    o.fillerMax = number();
  } else if (key == "drawCuts") {
    o.drawCuts = flag();
  } else if (key == "drawLabels") {
    o.drawLabels = flag();
  }
}

void readOptions(const Json& o, BuildOptions& opts) {
  if (!o.is_object()) throw UsageError("options must be an object");
  // Runs before any option is stored, so a misspelled member is refused even when its value is
  // null, which the loop below would pass over.
  requireKnown(o, kOptionKeys, "options", "the options are");
  for (const auto& [key, value] : o.items()) {
    // A null option leaves the value `opts` already holds, which is the build's default when a job
    // file is being read.
    if (!value.is_null()) setOption(opts, key, value, "options." + key);
  }
}

// --- Designs and fillers ------------------------------------------------------------------------

fs::path resolved(const fs::path& base, const std::string& path) {
  // `base` is the job file's folder: in jobs/today.json the path "art/logo.png" becomes
  // jobs/art/logo.png, wherever the command is run from. An absolute path is kept as given.
  const fs::path p(path);
  return p.is_absolute() ? p : base / p;
}

// A design's or filler's default identity: "customer / file" when it names a customer, else the
// path as it was given, so that two logo.png from different folders are told apart.
std::string identityOf(const std::optional<std::string>& customer, const std::string& path) {
  // Only the file name is kept here: customer "Acme" with "art/logo.png" gives "Acme / logo.png".
  // An empty customer counts as none. customerOf splits on the same " / ", so the separator must
  // stay the same in both.
  if (customer && !customer->empty()) return *customer + " / " + fs::path(path).filename().string();
  return path;
}

// The customer a design belongs to: the one given, else the part of its item number before " / ".
std::string customerOf(const DesignFile& d) {
  if (d.customer && !d.customer->empty()) return *d.customer;
  // The first separator decides: "Acme / red / logo.png" belongs to "Acme". Without one the
  // customer is the empty text.
  const size_t cut = d.itemNumber.find(" / ");
  return cut == std::string::npos ? "" : d.itemNumber.substr(0, cut);
}

// These lists are both the check and the wording of the refusal. A member read further down but
// not listed here would be refused before it is reached.
constexpr const char* kDesignKeys[] = {"path", "qty", "dpi", "customer", "itemNumber", "name"};
constexpr const char* kFillerKeys[] = {"path", "id", "name", "dpi", "customer", "shop"};
constexpr const char* kJobKeys[] = {"designs", "fillers", "options", "name"};

// Entry i of a list of designs or fillers: an object of known members with a path.
const Json& entryOf(const Json& list, size_t i, const std::string& at, std::span<const char* const> known,
                    const char* members, std::string& path) {
  const Json& e = list[i];
  if (!e.is_object()) throw UsageError(at + " must be an object");
  // Comes before the path is looked up, so an entry with "file" instead of "path" is told that
  // "file" is unknown, not merely that a path is missing.
  requireKnown(e, known, at, members);
  const auto text = optString(e, "path", at);
  if (!text || text->empty()) throw UsageError(at + ".path is missing");
  // The path is handed back as it was written, because the default identity is made from that
  // text; the caller resolves it against the job's folder separately. The returned reference
  // points into `list`, which must outlive it.
  path = *text;
  return e;
}

void addDesign(Job& job, DesignFile d, fs::path path) {
  // The customer has to be read before `d` is moved from on the next line. All three lists grow
  // together here, and checkHeldPictures reads designs[i] and designPaths[i] as one entry, so add
  // designs through this function only.
  job.designCustomers.push_back(customerOf(d));
  job.designs.push_back(std::move(d));
  job.designPaths.push_back(std::move(path));
}

void readDesignEntries(const Json& doc, const fs::path& base, Job& out) {
  const auto designs = doc.find("designs");
  // Unlike fillers, designs cannot be left out, and a null is refused too.
  if (designs == doc.end() || !designs->is_array()) throw UsageError("the job needs a list of designs");
  for (size_t i = 0; i < designs->size(); ++i) {
    const std::string at = "designs[" + std::to_string(i) + "]";
    std::string path;
    const Json& e = entryOf(*designs, i, at, kDesignKeys, "a design has", path);
    DesignFile d;
    // The order of these steps matters: the customer goes into the default item number, and the
    // item number is the default name. A path "art/logo.png" with customer "Acme" and nothing else
    // gets "Acme / logo.png" for both.
    d.customer = optString(e, "customer", at);
    d.itemNumber = optString(e, "itemNumber", at).value_or(identityOf(d.customer, path));
    d.name = optString(e, "name", at).value_or(d.itemNumber);
    d.qty = 1;  // a missing qty is one copy
    if (const auto qty = optNumber(e, "qty", at)) d.qty = copiesOf(*qty, at + ".qty");
    d.dpi = fileDpi(e, at);
    addDesign(out, std::move(d), resolved(base, path));
  }
}

void readFillerEntries(const Json& doc, const fs::path& base, Job& out) {
  const auto fillers = doc.find("fillers");
  // Fillers are optional, so a missing or null list leaves the job without any; a value of another
  // type is still an error.
  if (fillers == doc.end() || fillers->is_null()) return;
  if (!fillers->is_array()) throw UsageError("fillers must be a list");
  for (size_t i = 0; i < fillers->size(); ++i) {
    const std::string at = "fillers[" + std::to_string(i) + "]";
    std::string path;
    const Json& e = entryOf(*fillers, i, at, kFillerKeys, "a filler has", path);
    FillerFile f;
    // Kept as an optional until the identity is made, then flattened to a plain text in which no
    // customer is "".
    const auto customer = optString(e, "customer", at);
    f.id = optString(e, "id", at).value_or(identityOf(customer, path));
    f.name = optString(e, "name", at).value_or("");
    f.dpi = fileDpi(e, at);
    f.customer = customer.value_or("");
    // A filler listed in a job stays with its own customer unless it says otherwise, whereas one
    // given with --filler is shared from the start.
    f.shop = optBool(e, "shop", at).value_or(false);
    out.fillers.push_back(std::move(f));
    out.fillerPaths.push_back(resolved(base, path));
  }
}

Job readJobFile(const std::string& jobPath) {
  std::vector<uint8_t> bytes;
  try {
    bytes = readWhole(jobPath);
  } catch (const GangError& e) {
    // An unreadable job file counts as a malformed request, so the GangError from the read is
    // turned into a UsageError with the same text.
    throw UsageError(e.what());
  }
  // Nesting is measured on the raw bytes, before any tree is built from them, and gets a message
  // of its own that states the limit.
  if (!isJsonNestingWithin(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
    throw UsageError(jobPath + ": not valid JSON (lists and objects nest more than " +
                     std::to_string(kMaxJsonDepth) + " deep)");
  }
  // The last argument turns exceptions off: bad input yields a discarded value, which is tested
  // before the object check so that broken JSON and a valid list or number get different messages.
  Json doc = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  bytes = {};
  if (doc.is_discarded()) throw UsageError(jobPath + ": not valid JSON");
  if (!doc.is_object()) throw UsageError(jobPath + ": the job must be a JSON object");
  requireKnown(doc, kJobKeys, "", "a job has");
  // For a job named without a folder this is empty, and relative paths in it then start from the
  // working directory.
  const fs::path base = fs::path(jobPath).parent_path();
  Job out;
  readDesignEntries(doc, base, out);
  readFillerEntries(doc, base, out);
  if (const auto options = doc.find("options"); options != doc.end() && !options->is_null()) {
    readOptions(*options, out.options);
  }
  // Checked even when --name will replace it later, so a bad name in the job is refused either
  // way. An absent or null name leaves "sheet".
  if (auto name = optString(doc, "name", "")) out.name = checkedSheetName(*name, "the job's name");
  return out;
}

// --- Flags --------------------------------------------------------------------------------------

double numberArg(const std::string& flag, const char* text) {
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so a value left by an
  // earlier call would make a good number look out of range.
  errno = 0;
  const double v = std::strtod(text, &end);
  // Each test catches a different input: end == text means no number at all, as with "abc" or an
  // empty text; a leftover character catches "22in"; ERANGE catches "1e999"; and the finite test
  // catches "inf" and "nan", which strtod accepts.
  if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(v)) {
    throw UsageError(flag + " needs a number, not \"" + std::string(text) + "\"");
  }
  return v;
}

// Ties a flag that takes a number to the option member it sets. `key` must be one that setOption
// handles.
struct NumberFlag {
  const char* flag;
  const char* key;
};
constexpr NumberFlag kNumberFlags[] = {{"--width-in", "widthIn"},    {"--edge-in", "edgeIn"},
                                       {"--gap-in", "gapIn"},        {"--max-length-in", "maxLengthIn"},
                                       {"--min-dpi", "minDpi"},      {"--faint", "faint"},
                                       {"--filler-max", "fillerMax"}};

// A flag without an argument. The value is stored beside the key because a switch may turn
// something off: --no-trim sets trim to false.
struct SwitchFlag {
  const char* flag;
  const char* key;
  bool value;
};
constexpr SwitchFlag kSwitchFlags[] = {
    {"--pad-to-length", "padToLength", true}, {"--no-trim", "trim", false},
    {"--strip-dust", "stripDust", true},      {"--draw-cuts", "drawCuts", true},
    {"--draw-labels", "drawLabels", true},    {"--fill-gaps", "fillGaps", true}};

}  // namespace

std::string checkedSheetName(std::string name, const std::string& label) {
  if (!isValidUtf8(name)) throw UsageError(label + " is not valid UTF-8 text");
  // The unsigned type matters: where plain char is signed, the bytes of a letter such as "é" would
  // be negative and pass for control characters below 0x20.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F)
      throw UsageError(label + " must not hold control characters such as tabs or line breaks");
  }
  // Dropped before the checks that follow, so ".png" alone is refused as empty and the length
  // limit applies to what is left: 204 bytes ending in ".png" still pass.
  if (hasPngSuffix(name)) name.resize(name.size() - 4);
  if (name.empty()) throw UsageError(label + " is empty");
  if (name.find_first_of("/\\") != std::string::npos)
    throw UsageError(label + " must be a file name, without slashes");
  // front() needs a name with at least one byte, which the empty check above ensures.
  if (name.front() == '.') throw UsageError(label + " must not begin with a dot, which would hide the files");
  // Counts bytes, not letters, so a name in accented or non-Latin script reaches the limit with
  // fewer letters.
  if (name.size() > kMaxNameBytes) {
    throw UsageError(label + " must be at most " + std::to_string(kMaxNameBytes) + " bytes long");
  }
  return name;
}

// Settles what each argument is, but leaves the ranges and choices of layout options to setOption
// in readJob. A repeated --out, --name, --qty, --dpi or --hot-folder keeps the last value, while
// --filler and the option flags gather in order.
BuildRequest parseBuildArgs(int argc, char** argv) {
  BuildRequest r;
  bool onlyFiles = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Moves `i` on to the argument it returns, so it may be called once per flag. The next
    // argument is taken even when it begins with a dash: "--edge-in -1" reads -1, which setOption
    // later refuses. `arg` is a copy, so it still names the flag afterwards.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) throw UsageError(arg + " needs a value");
      return argv[++i];
    };
    if (onlyFiles || arg.empty() || arg[0] != '-') {
      r.inputs.push_back(arg);
    } else if (arg == "--") {
      // Everything after "--" is an input, which is how a design whose name begins with a dash can
      // be given.
      onlyFiles = true;
    } else if (arg == "--help" || arg == "-h") {
      r.help = true;
    } else if (arg == "--json") {
      r.json = true;
    } else if (arg == "--out") {
      r.out = value();
    } else if (arg == "--hot-folder") {
      r.hotFolder = value();
    } else if (arg == "--name") {
      r.name = checkedSheetName(value(), "--name");
    } else if (arg == "--filler") {
      r.fillers.emplace_back(value());
    } else if (arg == "--layout") {
      r.options.push_back({"layout", value(), arg});
    } else if (arg == "--search") {
      r.options.push_back({"search", value(), arg});
    } else if (arg == "--qty") {
      // Checked here and not later because copies are not part of the build options and never
      // reach setOption.
      r.qty = copiesOf(numberArg(arg, value()), arg);
    } else if (arg == "--dpi") {
      r.dpi = numberArg(arg, value());
      if (*r.dpi <= 0) throw UsageError("--dpi must be more than 0");
    } else {
      bool known = false;
      // The flag texts in the two tables differ from each other, so one argument matches one entry
      // at most and value() takes no more than one further argument.
      for (const auto& f : kNumberFlags) {
        if (arg != f.flag) continue;
        r.options.push_back({f.key, numberArg(arg, value()), arg});
        known = true;
      }
      for (const auto& f : kSwitchFlags) {
        if (arg != f.flag) continue;
        r.options.push_back({f.key, f.value, arg});
        known = true;
      }
      if (!known) throw UsageError("unknown option " + arg);
    }
  }
  return r;
}

Job readJob(const BuildRequest& r) {
  if (r.inputs.empty()) throw UsageError("name a job file or PNG designs");
  Job job;
  // One input ending in ".json", in any case, is a job file. With two or more inputs, a ".json"
  // among them is refused in the loop below, so jobs cannot be combined with each other or with
  // designs.
  const bool isJob = r.inputs.size() == 1 && endsWithIgnoringAsciiCase(r.inputs[0], ".json");
  if (isJob) {
    job = readJobFile(r.inputs[0]);
    // A job file states copies and DPI per design, so these flags are refused rather than ignored.
    if (r.qty || r.dpi) throw UsageError("--qty and --dpi are for designs named on the command line");
  } else {
    for (const auto& input : r.inputs) {
      if (endsWithIgnoringAsciiCase(input, ".json")) {
        throw UsageError("give either one job file or PNG designs, not both");
      }
      DesignFile d;
      d.itemNumber = input;
      d.name = input;
      d.qty = r.qty.value_or(1);
      d.dpi = r.dpi;
      addDesign(job, std::move(d), input);
    }
  }
  // Added after the job's own fillers. These paths are used as typed, so they start from the
  // working directory and not from the job file's folder.
  for (const std::string& path : r.fillers) {
    FillerFile f;
    f.id = path;
    f.shop = true;
    job.fillers.push_back(std::move(f));
    job.fillerPaths.emplace_back(path);
    job.options.fillGaps = true;
  }
  // Has to follow the reading of the job, since each call overwrites the earlier value: with
  // widthIn 30 in the job and --width-in 22, the film is 22. A flag given twice ends with its last
  // value for the same reason.
  for (const FlagOption& o : r.options) setOption(job.options, o.key, o.value, o.flag);
  if (r.name) job.name = *r.name;
  return job;
}

namespace {

// How much of a file its header is read from.
constexpr uint64_t kHeadBytes = 65536;

// The first bytes of a design, failing as the whole read does (a pipe or a device is refused before
// it is opened, so it cannot hold the build).
std::vector<uint8_t> headOf(const std::filesystem::path& path) {
  std::vector<uint8_t> head;
  if (int error = readPlainFileHead(path.string(), kHeadBytes, head))
    throw GangError(path.string() + ": " + diskFailureText(error));
  return head;
}

// sum + each * count, held at kMaxPreparedBytes + 1 once past the cap.
uint64_t addHeld(uint64_t sum, uint64_t each, uint64_t count) {
  // One above the cap stands for "too much", and a sum that reaches it stays there. If the cap
  // were 100, a sum of 60 with two pictures of 30 would make 120 and be held at 101. An `each`
  // past the cap returns before it is multiplied.
  constexpr uint64_t past = kMaxPreparedBytes + 1;
  return each >= past ? past : std::min(past, sum + each * count);
}

// Refuses a job whose pictures on the grid would take more than the build holds, judged before
// any picture is decoded, and refuses only what the build would refuse after reading them all.
// Each entry holds its own picture, so a file listed many times counts once per entry. The headers
// bound what any build holds; without trimming, a build that makes the sheets holds exactly that.
// With trimming the art's size is known only from the picture, so each file listed more than once
// is read and trimmed once, one at a time, and counted for all its entries.
void checkHeldPictures(const Job& job) {
  // `first` is the index of the earliest entry with this file, used to find its path and record
  // again; `count` is how many entries share it.
  struct Listed {
    size_t first = 0;
    uint64_t count = 0;
  };
  // The DPI is part of the key because it bears on a picture's size on the grid, so one file at
  // two DPIs is judged twice. Paths are compared as normalized text: "art/./a.png" and "art/a.png"
  // are one file here, but a link and its target are two.
  std::map<std::pair<std::string, std::optional<double>>, Listed> listed;
  for (size_t i = 0; i < job.designs.size(); ++i) {
    // Inserts with a count of 0 the first time and leaves an existing entry alone after that, so
    // the increment below counts every entry alike: a file at indexes 0, 2 and 5 ends with first 0
    // and count 3.
    auto [at, added] = listed.try_emplace(
        {job.designPaths[i].lexically_normal().string(), job.designs[i].dpi}, Listed{i, 0});
    ++at->second.count;
  }
  uint64_t atMost = 0;
  for (const auto& [key, l] : listed) {
    DesignFile head;
    head.dpi = key.second;
    head.bytes = headOf(job.designPaths[l.first]);
    atMost = addHeld(atMost, gangHeldAtMost_(head), l.count);
  }
  // When even the upper bound fits, no design has to be read whole here.
  if (atMost <= kMaxPreparedBytes) return;
  if (!job.options.trim) throw GangError(gangTooLargeText_());
  uint64_t held = 0;
  for (const auto& [key, l] : listed) {
    // Files listed once are left out, so `held` covers only part of the job. Passing this loop
    // does not prove that the job fits; it means only that the repeated files alone do not exceed
    // the cap.
    if (l.count < 2) continue;
    // A copy, as the job is const and must not keep the bytes. It goes out of scope with each
    // turn, so one file's contents are held at a time.
    DesignFile d = job.designs[l.first];
    try {
      d.bytes = readWhole(job.designPaths[l.first].string());
    } catch (const GangError&) {
      continue;  // reported with every other unreadable file when the designs are read
    }
    held = addHeld(held, gangHeldBytes_(d, job.options), l.count);
    if (held > kMaxPreparedBytes) throw GangError(gangTooLargeText_());
  }
}

}  // namespace

void checkJobLimits(const Job& job) {
  int64_t copies = 0;
  // A quantity below 1 counts as one copy. Each design was limited on its own when read, but the
  // sum was not: 60000 and 50000 are both accepted there and refused together here.
  for (const DesignFile& d : job.designs) copies += std::max<int64_t>(d.qty, 1);
  if (copies > kMaxBuildCopies) {
    throw GangError("The job asks for " + std::to_string(copies) + " copies; a build can make at most " +
                    std::to_string(kMaxBuildCopies) + " copies.");
  }
  uintmax_t total = 0;
  for (const auto& path : job.designPaths) {
    // A link counts with the size of the file it leads to. A file listed twice counts twice, and
    // an entry that is not a plain file adds nothing, leaving its error to the later read.
    const EntryFacts facts = entryFacts(path.string(), Links::Followed);
    if (facts.kind == EntryKind::File) total += facts.size;
  }
  if (total > kMaxJobBytes) {
    throw GangError("The design files add up to more than " + std::to_string(kMaxJobBytes >> 30) +
                    " GB, more than one build can read.");
  }
  // Last because it opens the files, while the checks above need only the records and the file
  // sizes.
  checkHeldPictures(job);
}

}  // namespace ruvex::cli
