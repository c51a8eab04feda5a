// Making a sheet with the engine's build pipeline.
#include <string_view>

#include "engine/build.h"
#include "sheet/make_sheet.h"
#include "sheet/sheet_commands.h"

namespace ruvex {

namespace {

// A missing key, a null or a value of another type gives no number, which leaves that engine
// option unset. Whole numbers count and are widened to double.
std::optional<double> numberIn(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// Only a real JSON boolean is taken: 1 or "true" gives the fallback.
bool flagIn(const Json& o, const char* key, bool fallback) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace

// Translates the request into the engine's types, runs the build and moves the sheets out. The
// request is used up: its file bytes are moved and both lists emptied before the build starts, so
// it cannot be built again, even after a failure.
BuildOutcome engineBuild(BuildRequest& request) {
  const Json& o = request.options;
  BuildOptions opts;
  opts.widthIn = numberIn(o, "widthIn");
  opts.edgeIn = numberIn(o, "edgeIn");
  opts.gapIn = numberIn(o, "gapIn");
  // Trimming is the one flag that is on when the request does not mention it.
  opts.trim = flagIn(o, "trim", true);
  if (auto it = o.find("layout"); it != o.end() && it->is_string()) opts.layout = it->get<std::string>();
  opts.minDpi = numberIn(o, "minDpi");
  opts.maxLengthIn = numberIn(o, "maxLengthIn");
  opts.padToLength = flagIn(o, "padToLength", false);
  opts.stripDust = flagIn(o, "stripDust", false);
  opts.fillGaps = flagIn(o, "fillGaps", false);
  opts.fillerMax = numberIn(o, "fillerMax");
  opts.drawCuts = flagIn(o, "drawCuts", false);
  opts.drawLabels = flagIn(o, "drawLabels", false);
  opts.dropBytes = flagIn(o, "dropBytes", false);
  // The callback holds a reference to the request, which outlives opts. With no listener,
  // opts.onStep stays as it was.
  if (request.onStep) opts.onStep = [&request](std::string_view text) { request.onStep(std::string(text)); };
  if (opts.fillGaps) {
    std::vector<FillerFile> fillers;
    for (FillerInput& f : request.fillers) {
      fillers.push_back(FillerFile{f.id, f.name, std::move(f.bytes), f.dpi, f.customer, f.shop});
    }
    opts.fillers = std::move(fillers);
  }
  // Emptied even when gap filling is off, so that unused filler files do not take up memory during
  // the build.
  request.fillers.clear();

  std::vector<DesignFile> designs;
  designs.reserve(request.designs.size());
  for (DesignInput& d : request.designs) {
    designs.push_back(DesignFile{d.key, d.key, std::move(d.bytes), d.qty, d.dpi, d.customer});
  }
  request.designs.clear();

  BuildResult result = gangBuild_(designs, opts);
  // The input files are let go before the results are gathered.
  designs.clear();
  opts.fillers.reset();

  BuildOutcome out;
  out.dpi = result.dpi;
  out.depth = result.depth;
  out.warnings = std::move(result.warnings);
  for (WrittenSheet& s : result.sheets) {
    BuiltOutput b;
    b.facts.widthIn = s.widthIn;
    b.facts.lengthIn = s.lengthIn;
    b.facts.widthPx = s.widthPx;
    b.facts.heightPx = s.heightPx;
    // The size has to be read before the blob is moved into b.png below.
    b.facts.pngBytes = s.blob.size();
    for (const WrittenPiece& p : s.pieces) {
      b.facts.pieces.push_back(BuiltPiece{p.itemNumber, static_cast<double>(p.x), static_cast<double>(p.y),
                                          static_cast<double>(p.w), static_cast<double>(p.h), p.turned,
                                          p.filler});
    }
    b.png = std::move(s.blob);
    out.sheets.push_back(std::move(b));
  }
  return out;
}

// Supplies engineBuild as the builder to the overload that takes one.
void addSheetCommands(CommandTable& table, Backend& backend) {
  addSheetCommands(table, backend, engineBuild);
}

}  // namespace ruvex
