// gangsheet inspect: a design's facts as JSON — size, depth, DPI, colour profile, trim box and
// soft-edge facts — and the window's verdicts on it, one line per file.
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/read_whole.h"
#include "cli/subcommand.h"
#include "engine/colour_rules.h"
#include "engine/gang_error.h"
#include "engine/json.h"
#include "engine/png_reader.h"
#include "engine/trim.h"
#include "library/design_rules.h"

namespace ruvex::cli {

namespace {

// The member names, exit statuses and the 150 are written out by hand here. A change to inspect(),
// addVerdicts() or kMinDpiDefault has to be repeated in this text.
constexpr const char* kUsage =
    "usage: gangsheet inspect [--min-dpi D] FILE.png...\n\n"
    "Prints one JSON object per file, one per line, in the order given:\n"
    "  file, w, h, depth, dpi (null when the file has none), profile (kind, space, name, srgbLike, key),\n"
    "  trim (the box x, y, w, h around the art, or null when the picture is completely transparent),\n"
    "  softPct and haloRisk (the share of the art in wide semi-transparent areas),\n"
    "and the window's verdicts on the design:\n"
    "  problem      what keeps it off a sheet, or null\n"
    "  dpiLevel     {kind, text}: \"ok\" from 300 DPI, \"soft\" from the minimum, else \"low\"; null\n"
    "               without a DPI\n"
    "  haloWarning  the soft-edge warning, or null\n"
    "  --min-dpi D  the shop's minimum DPI for dpiLevel (150)\n"
    "A file that cannot be read gives {\"file\", \"error\"} instead.\n"
    "Exit status: 0 when every file was read, 1 when any could not be, 2 for a malformed request.\n";

// Whole numbers print without a fraction.
Json number(double v) {
  // The limit of 9e15 lies just under 2^53, so a value that passes converts to int64_t exactly:
  // 300.0 becomes 300, while 299.72 stays a double. The finite test keeps infinities and NaN away
  // from the cast.
  if (std::isfinite(v) && v == std::floor(v) && std::abs(v) < 9e15) return Json(static_cast<int64_t>(v));
  return Json(v);
}

// The verdicts the window shows on a design's card, from the facts just worked out.
void addVerdicts(Json& out, double minDpi) {
  // The verdicts are worked out on a copy because the "error" put in below must not reach the
  // output: runInspect takes that key as a sign that the file could not be read.
  Json facts = out;
  if (out["trim"].is_null()) facts["error"] = std::string(kNothingToPrint);
  const DesignFacts read = DesignFacts::from(facts);
  const std::string problem = designProblem(read);
  out["problem"] = problem.empty() ? Json(nullptr) : Json(problem);
  if (const auto dpi = dpiOf(read)) {
    const DpiLevel level = dpiLevel(*dpi, minDpi);
    out["dpiLevel"] = Json{{"kind", level.kind}, {"text", level.text}};
  } else {
    // The key is written even without a DPI, so each design that was read has the same members.
    out["dpiLevel"] = nullptr;
  }
  // softPct may have been stored as an integer by number(); get<double> converts it either way.
  out["haloWarning"] =
      out["haloRisk"].get<bool>()
          ? Json(std::string(kHaloBadge) + ": " + haloExplanation(out["softPct"].get<double>()))
          : Json(nullptr);
}

// Facts are added in the order they are to be printed. addVerdicts comes last because it reads
// trim, softPct and haloRisk back from the object.
Json inspect(const std::string& path, double minDpi) {
  Json out = {{"file", path}};
  try {
    DecodedImage img = gangDecode_(readWhole(path), path);
    out["w"] = img.w;
    out["h"] = img.h;
    out["depth"] = img.depth;
    out["dpi"] = img.dpi ? number(*img.dpi) : Json(nullptr);
    out["profile"] = toJson(gangProfile_(img));
    const auto box = gangTrimBox_(img);
    out["trim"] =
        box ? Json{{"x", number(box->x)}, {"y", number(box->y)}, {"w", number(box->w)}, {"h", number(box->h)}}
            : Json(nullptr);
    const AlphaStats stats = gangAlphaStats_(img);
    out["softPct"] = number(stats.softPct);
    out["haloRisk"] = stats.haloRisk;
    addVerdicts(out, minDpi);
  } catch (const GangError& e) {
    // The object is replaced whole, so facts gathered before the failure, such as w and h, are not
    // printed beside the error.
    out = {{"file", path}, {"error", e.what()}};
  } catch (const std::bad_alloc&) {
    // Running out of memory on one picture costs only that file its facts, and the files after it
    // are still tried.
    out = {{"file", path}, {"error", path + ": not enough memory to open the picture"}};
  }
  return out;
}

int runInspect(int argc, char** argv) {
  std::vector<std::string> files;
  double minDpi = kMinDpiDefault;
  bool onlyFiles = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!onlyFiles && (arg == "--help" || arg == "-h")) {
      std::cout << kUsage;
      return kExitOk;
    }
    if (!onlyFiles && arg == "--") {
      onlyFiles = true;
      continue;
    }
    if (!onlyFiles && arg == "--min-dpi") {
      char* end = nullptr;
      // A missing value becomes an empty string, from which strtod reads nothing, so the check
      // below refuses it like any other bad number.
      const char* text = i + 1 < argc ? argv[++i] : "";
      minDpi = std::strtod(text, &end);
      // Text left over after the number is refused, as in "150x". strtod also accepts "inf" and
      // "nan" and turns 1e999 into infinity, hence the finite test.
      if (end == text || *end != '\0' || !std::isfinite(minDpi) || minDpi <= 0) {
        return usageError("inspect", "--min-dpi must be a number more than 0");
      }
      continue;
    }
    // A lone "-" is one character long, so it passes as a file name.
    if (!onlyFiles && arg.size() > 1 && arg[0] == '-') return usageError("inspect", "unknown option " + arg);
    files.push_back(arg);
  }
  if (files.empty()) return usageError("inspect", "name one or more PNG files");
  int status = kExitOk;
  for (const auto& file : files) {
    // Files are opened only after all arguments are parsed, so the last --min-dpi applies to each
    // of them, even those named before it.
    const Json facts = inspect(file, minDpi);
    if (facts.contains("error")) status = kExitFailed;
    // An indent of -1 keeps the object on one line. Bytes in a path that are not UTF-8 are
    // replaced, as dump would otherwise throw. The flush hands over each line before the next
    // picture is opened.
    std::cout << facts.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n" << std::flush;
  }
  return status;
}

// Initialising this constant runs before main and puts the command in the list that main searches.
const bool registered = registerSubcommand({"inspect", "print a PNG design's facts as JSON", runInspect});

}  // namespace

}  // namespace ruvex::cli
