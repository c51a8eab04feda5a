// Layout modes and the arrangement of pieces over one or more sheets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fillers.h"
#include "engine/packer.h"
#include "engine/packing_search.h"
#include "engine/shop_rules.h"

namespace ruvex {

// One copy of a design to place, upright size in sheet pixels.
struct Piece {
  double w = 0;
  double h = 0;
  std::string customer;
  std::uintptr_t src = 0;  // the caller's own reference to the design; never read here
};

// Where one piece landed; w and h as placed. `i` indexes the list given to the arrangement.
struct Placement {
  size_t i = 0;
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  bool turned = false;
  std::string customer;

  Box box() const { return {x, y, w, h}; }
  friend bool operator==(const Placement&, const Placement&) = default;
};

// One customer band: `name` is what its label shows ("Customer" for the nameless one).
struct Band {
  std::string name;
  double y = 0;
  double h = 0;
  std::string customer;

  friend bool operator==(const Band&, const Band&) = default;
};

// An area of a sheet that holds pieces and bounds their free space: the whole sheet, one row or one
// customer band.
struct Region {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  bool owned = false;
  std::string customer;
  std::vector<Placement> items;
};

// One sheet's layout before fillers. `height` is the content height (edges not included).
struct SheetLayout {
  std::vector<Placement> placed;
  double height = 0;
  std::vector<double> cuts;  // y of each cut guide, possibly half pixels
  std::vector<Band> bands;
  std::vector<Region> regions;
  std::vector<FreeRect> free;
};

// One sheet of the arrangement's result.
struct ArrangedSheet {
  std::vector<Placement> placed;
  std::vector<FillerPlacement> fillers;
  double height = 0;
  std::vector<double> cuts;
  std::vector<Band> bands;
};

// How hard the packs of one arrangement search, and the work the deeper search may still spend on
// them. With a length limit each pack takes a quarter of what is left, so that the sheets after
// the first get their share.
struct SearchBudget {
  PackSearch search = PackSearch::Standard;
  uint64_t left = 0;
  bool limited = false;

  // The budget of a whole arrangement of `copies` pieces.
  static SearchBudget of(PackSearch search, size_t copies, double maxLen);
};

// Every piece over as many sheets as `maxLen` (0: no limit) needs, with fillers placed on each.
// Empty for no pieces; none when a piece cannot be placed at all (wider than the usable width in
// every orientation the mode allows). The tight, upright and bands packs search as `search` asks.
std::optional<std::vector<ArrangedSheet>> gangArrange_(const std::vector<Piece>& pieces, double usable,
                                                       double gap, LayoutMode mode, double maxLen,
                                                       const std::vector<FillerSpec>& fillers, bool allowRot,
                                                       std::optional<double> maxFill,
                                                       PackSearch search = PackSearch::Standard);

// One sheet without a length limit or fillers; none when a piece cannot be placed.
std::optional<SheetLayout> gangLayoutOnce_(const std::vector<Piece>& pieces, double usable, double gap,
                                           LayoutMode mode);

// Shelves, tallest first (or in list order when `sort` is false); never fails.
SheetLayout gangLayoutRows_(const std::vector<Piece>& pieces, double usable, double gap, bool sort);

// One packed band per customer, A to Z, on one sheet; none when a piece cannot be placed.
std::optional<SheetLayout> gangLayoutBands_(const std::vector<Piece>& pieces, double usable, double gap);

// The distinct customer names, A to Z (case and accents ignored, numbers by value, the empty name
// first, equal names in order of first appearance).
std::vector<std::string> gangCustomerNames_(const std::vector<Piece>& pieces);

struct GroupPack {
  std::vector<Placement> placed;  // `i` are the given indices
  double height = 0;
};

// The packer over the pieces at `indices`; with a budget, searching as it asks and taking the work
// spent from it.
std::optional<GroupPack> gangPackGroup_(const std::vector<Piece>& pieces, const std::vector<size_t>& indices,
                                        double usable, double gap, bool turn, SearchBudget* budget = nullptr);

struct GroupFit {
  std::vector<size_t> used;
  std::optional<GroupPack> pack;  // present when `used` is not empty
};

// What of a customer's remaining pieces goes on the next band part, chosen as if it started a
// fresh sheet of length `maxLen`.
GroupFit gangFitGroup_(const std::vector<Piece>& pieces, const std::vector<size_t>& indices, double usable,
                       double gap, bool turn, double maxLen, SearchBudget* budget = nullptr);

// The bands mode over as many sheets as needed; none when a piece cannot be placed.
std::optional<std::vector<ArrangedSheet>> gangArrangeBands_(const std::vector<Piece>& pieces, double usable,
                                                            double gap, double maxLen,
                                                            const std::vector<FillerSpec>& fillers,
                                                            bool allowRot, std::optional<double> maxFill,
                                                            PackSearch search = PackSearch::Standard);

}  // namespace ruvex
