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
#include "engine/build.h"
#include "engine/json.h"
#include "sheet/order_record.h"
#include "sheet/sheet_settings.h"

namespace ruvex {

// Runs the build: the engine's gangBuild_, or a stand-in in tests. A build that cannot be made
// throws a GangError with every problem, one per line.
using Builder = std::function<BuildResult(std::vector<DesignFile>& designs, const BuildOptions& options)>;

// Milliseconds since 1970.
using Clock = std::function<long long()>;
long long systemMillis();

class SheetMaker {
 public:
  explicit SheetMaker(Backend& backend, Builder builder = gangBuild_, Clock clock = systemMillis);

  // make_sheet {library, lines: [{customer, file, qty, info}], fillers: [{customer, file, info}],
  // settings, name} → {record, warnings}. A second call while one runs fails at once with
  // "A sheet is already being made." and starts nothing.
  Json make(const Json& args);

  // make_step → {building, step}: the progress text of the sheet being made.
  Json progress() const;

 private:
  // Clears the busy state however the make ends.
  class BusyGuard {
   public:
    explicit BusyGuard(SheetMaker& maker) : maker_(maker) {}
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
    ~BusyGuard();

   private:
    SheetMaker& maker_;
  };

  // Marks a make begun, or fails at once when one is running.
  BusyGuard startMaking();
  void setStep(const std::string& text);

  Backend& backend_;
  Builder builder_;
  Clock clock_;
  mutable std::mutex mutex_;
  bool building_ = false;
  std::string step_;
};

}  // namespace ruvex
