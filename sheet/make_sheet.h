// Making a sheet: reading the designs through the backend, the build, claiming a free name in
// Order Sheets by writing the record new-only, and saving the sheet files new-only. One at a time,
// with a progress text that another thread may read at any moment.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "disk/backend.h"
#include "engine/json.h"
#include "sheet/order_record.h"

namespace ruvex {

// One sheet line handed to the build.
struct DesignInput {
  std::string key;  // the design key, the build's item number and name
  std::string customer;
  int64_t qty = 1;
  std::optional<double> dpi;  // the DPI set in the application; none: the file's own
  std::vector<uint8_t> bytes;
};

// One gap filler handed to the build.
struct FillerInput {
  std::string id;    // the design key
  std::string name;  // the file name
  std::string customer;
  std::optional<double> dpi;
  bool shop = false;
  std::vector<uint8_t> bytes;
};

// The build's options by their names (widthIn, edgeIn, gapIn, trim, minDpi, padToLength, layout,
// fillGaps, fillerMax, drawCuts, drawLabels, maxLengthIn when a length is set, stripDust,
// dropBytes), made from the shop's settings.
Json buildOptionsOf(const Json& settings);

struct BuildRequest {
  std::vector<DesignInput> designs;
  std::vector<FillerInput> fillers;
  Json options;
  std::function<void(const std::string&)> onStep;
};

struct BuiltOutput {
  BuiltSheet facts;
  std::vector<uint8_t> png;
};

struct BuildOutcome {
  int dpi = 300;
  int depth = 8;
  std::vector<BuiltOutput> sheets;
  std::vector<std::string> warnings;
};

// Runs the build; a build that cannot be made throws a GangError with every problem, one per line.
using Builder = std::function<BuildOutcome(BuildRequest&)>;

// The engine's build pipeline.
BuildOutcome engineBuild(BuildRequest& request);

// Milliseconds since 1970.
using Clock = std::function<long long()>;
long long systemMillis();

class SheetMaker {
 public:
  explicit SheetMaker(Backend& backend, Builder builder = engineBuild, Clock clock = systemMillis);

  // make_sheet {library, lines: [{customer, file, qty, info}], fillers: [{customer, file, info}],
  // settings, name} → {record, warnings}. A second call while one runs fails at once with
  // "A sheet is already being made." and starts nothing.
  Json make(const Json& args);

  // make_step → {building, step}: the progress text of the sheet being made.
  Json progress() const;

 private:
  void setStep(const std::string& text);

  Backend& backend_;
  Builder builder_;
  Clock clock_;
  mutable std::mutex mutex_;
  bool building_ = false;
  std::string step_;
};

}  // namespace ruvex
