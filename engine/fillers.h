// Gap fillers: extra copies of small designs placed in the empty film a sheet's pieces leave.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/packer.h"

namespace ruvex {

struct SheetLayout;

// A filler design offered to the arrangement, in sheet pixels as it stands upright. A design whose w
// or h is under 1 is ignored. `shop`: it may fill gaps in any customer's band.
struct FillerSpec {
  std::string id;  // unique in the list
  double w = 0;
  double h = 0;
  std::string customer;
  bool shop = false;
};

// One placed filler copy; w and h as placed (exchanged when turned).
struct FillerPlacement {
  std::string id;
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  bool turned = false;

  friend bool operator==(const FillerPlacement&, const FillerPlacement&) = default;
};

struct FillOptions {
  std::optional<double> max;  // the most copies on the sheet; none: no limit; negative counts as 0
  double width = 0;           // the usable width, for a free rectangle without a clip
};

// Whether filler `f` may sit in `r`: r has no owner, f is marked for any customer, or f belongs to
// r's customer (exact text).
bool gangFillerAllowed_(const FillerSpec& f, const FreeRect& r);

// Places filler copies into the free space, largest design first, each copy at the lowest bottom
// it can reach; no copy ends below `maxY`. Returns the copies in the order placed.
std::vector<FillerPlacement> gangFillGaps_(const std::vector<FreeRect>& free,
                                           const std::vector<FillerSpec>& fillers, bool allowRot, double maxY,
                                           double gap, const FillOptions& opt);

// The fillers of one arranged sheet whose pieces are final.
std::vector<FillerPlacement> gangPlaceFillers_(const SheetLayout& lay, double usable, double gap,
                                               const std::vector<FillerSpec>& fillers, bool allowRot,
                                               std::optional<double> maxFill);

// The hint shown under the fill switch when, in the bands mode, no filler may go on the sheet's
// bands; otherwise the empty string.
std::string gangFillerBandHint_(std::string_view mode, bool fillOn, const std::vector<FillerSpec>& fillers,
                                const std::vector<std::string>& customersOnSheet);

}  // namespace ruvex
