// The sheet build: PNG designs with quantities in, finished gang-sheet PNGs out. Reads and tests
// every design, brings each onto the 300-DPI grid at its real print size, arranges the copies and
// writes every sheet. Problems that make a correct sheet impossible stop the build before anything
// is written, all those of one stage reported together, one per line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json.h"
#include "engine/packing_search.h"
#include "engine/sheet_writer.h"
#include "engine/shop_rules.h"

namespace ruvex {

struct DesignFile {
  std::string itemNumber;  // the design's identity (the application passes the design key)
  std::string name;        // the name in messages; empty: itemNumber
  std::vector<uint8_t> bytes;
  int64_t qty = 0;                      // copies; 0 counts as 1
  std::optional<double> dpi;            // a DPI chosen for the file; set and not 0, it replaces the file's
  std::optional<std::string> customer;  // empty: the part of itemNumber before its first " / "
};

struct FillerFile {
  std::string id;
  std::string name;                           // empty: id; both empty: "filler"
  std::optional<std::vector<uint8_t>> bytes;  // none when the caller could not read the file
  std::optional<double> dpi;
  std::string customer;  // empty: the part of id before its first " / "
  bool shop = false;     // may fill gaps in any customer's band
};

// Every field may be left unset; the default applies.
struct BuildOptions {
  std::optional<double> widthIn;         // 22, also when 0
  std::optional<double> edgeIn;          // 0.25 (0 allowed)
  std::optional<double> gapIn;           // 0.25 (0 allowed)
  bool trim = true;                      // false: the whole picture is used
  std::optional<LayoutMode> layout;      // unset: from turn
  bool turn = true;                      // read only without layout: false gives upright, else tight
  std::optional<double> minDpi;          // kMinDpiDefault, also when 0
  std::optional<double> maxLengthIn;     // unset or 0: one sheet of whatever length it needs
  PackSearch search = PackSearch::Deep;  // how hard the packs look for shorter sheets
  bool padToLength = false;              // with maxLengthIn, every sheet is written the full length
  bool stripDust = false;
  std::optional<double> faint;  // 0.03
  bool fillGaps = false;
  std::optional<std::vector<FillerFile>> fillers;
  std::optional<double> fillerMax;  // 20; otherwise its whole-number part, at least 0
  bool drawCuts = false;
  bool drawLabels = false;
  std::function<void(std::string_view)> onStep;  // progress texts, each ending with "…"
  bool dropBytes = false;  // release each design's bytes as soon as it has been read and trimmed
  // Called once the sheets are arranged, with their number, before the first is written.
  std::function<void(size_t count)> onArranged;
  // Called with each sheet as soon as it is written, in order. It may take the sheet's blob (its
  // fileBytes stays), so that a build of many sheets holds one sheet's file at a time.
  std::function<void(size_t index, WrittenSheet& sheet)> onSheet;
};

// What is wrong with the sheet's sizes in the options (width, edge, gap and length), in the words a
// build fails with; "" when they can be made. The plan and the build both judge sizes by it.
std::string gangSizesProblem_(const BuildOptions& opts);

// The layout the options ask for: layout when set, else tight when turning, else upright.
LayoutMode layoutModeOf(const BuildOptions& options);

struct BuiltDesign {
  std::string itemNumber;
  uint32_t w = 0;  // size on the grid in pixels
  uint32_t h = 0;
  double dpi = 0;  // the DPI it was read at
  int64_t qty = 1;
};

struct BuildResult {
  int dpi = 300;
  int depth = 8;
  std::vector<WrittenSheet> sheets;
  std::vector<std::string> warnings;
  uint64_t dustCleared = 0;
  std::vector<BuiltDesign> designs;
};

// The most copies one build makes; more would only come from a mistaken quantity and would
// exhaust the machine before the arrangement could say so.
inline constexpr int64_t kMaxBuildCopies = 100'000;

// The most memory the designs and fillers of one build may take on the grid together. Every
// prepared picture is held until the last sheet is written, so more fails with a clear text
// instead of exhausting the machine.
inline constexpr uint64_t kMaxPreparedBytes = uint64_t{8} << 30;

// The text a build fails with when its prepared pictures would take more than kMaxPreparedBytes.
std::string gangTooLargeText_();

// What one design's picture takes on the grid in a build, for refusing a job before its pictures
// are read. gangHeldAtMost_ reads only the header (bytes may be just the file's first bytes): no
// build holds more for it, and one that makes the sheet without trimming holds exactly that.
// gangHeldBytes_ decodes and trims the picture as the build does but leaves it off the grid: what
// the build holds for it, 0 when the build holds nothing (a design it refuses or turns away for its
// width). Either fails only as the build does on options it cannot use.
uint64_t gangHeldAtMost_(const DesignFile& d);
uint64_t gangHeldBytes_(const DesignFile& d, const BuildOptions& opts);

// Builds the sheets. Fails with a GangError whose text is every problem of the failing stage,
// joined with "\n", or one of the single messages ("Nothing to put on the sheet.", "A design is
// too wide for the sheet."). With dropBytes, accepted designs' bytes are released (designs is
// changed only so); a design that failed keeps its bytes.
BuildResult gangBuild_(std::vector<DesignFile>& designs, const BuildOptions& opts);

// The result as the command line and the application report it: dpi, depth, warnings,
// dustCleared, designs, and per sheet its sizes, fillerCount and pieces (every field but blob);
// fileNames gives each sheet's file name, when known.
Json toJson(const BuildResult& result, const std::vector<std::string>& fileNames = {});

}  // namespace ruvex
