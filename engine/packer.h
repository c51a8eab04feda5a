// The strip packer and the free-space operations around placed pieces.
//
// Everything is in sheet pixels inside the edge margins: x across the film from the left end of the
// usable width, y along the film from the first line of content (larger y is further down).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/box.h"

namespace ruvex {

// One rectangle to pack, as the design stands upright.
struct PackSize {
  double w = 0;
  double h = 0;
};

// Where one packed rectangle went: its top-left corner as placed, and whether it lies turned a
// quarter turn (then it takes h across the film and w along it).
struct PackPlace {
  double x = 0;
  double y = 0;
  bool turned = false;

  friend bool operator==(const PackPlace&, const PackPlace&) = default;
};

struct PackResult {
  double height = 0;             // the largest bottom edge of any piece as placed
  std::vector<PackPlace> place;  // one entry per input index

  friend bool operator==(const PackResult&, const PackResult&) = default;
};

// A piece of free film. `owned` and `customer` say whether it lies in a customer's band (customer
// is only meaningful when owned); `clip` is the region it was cut from, which bounds the gap claim
// of anything placed in it.
struct FreeRect : Box {
  bool owned = false;
  std::string customer;
  std::optional<Box> clip;

  friend bool operator==(const FreeRect&, const FreeRect&) = default;
};

// Packs the rectangles onto a strip `width` pixels wide and endless along y, keeping `gap` pixels
// between pieces, as short as the eight bottom-left attempts (four orders, without and then with
// quarter turns when `turn`) can find. None when some piece is wider than `width` in every
// orientation allowed. An empty list packs to height 0.
std::optional<PackResult> gangPack_(const std::vector<PackSize>& sizes, double width, double gap, bool turn);

// gangPack_, also telling which attempt (0 to 7, in the table's order) gave the result.
std::optional<PackResult> packStandard(const std::vector<PackSize>& sizes, double width, double gap,
                                       bool turn, size_t& winner);

// The running bottom (gap included) that attempt 1 to 8 alone reaches; none when it cannot place
// every piece. For checking and explaining a pack.
std::optional<double> packAttemptTop(const std::vector<PackSize>& sizes, double width, double gap,
                                     int attempt);

// The piece indices in order 0 to 3 of the packer's attempts (tallest, largest, longest side,
// widest first), equal keys by index.
std::vector<uint32_t> packOrder(const std::vector<PackSize>& sizes, size_t order);

// One bottom-left attempt over the pieces in a given order, its buffers kept from run to run.
// `sizes` is read at every run and must outlive the attempt; it may change between runs.
class PackAttempt {
 public:
  PackAttempt(const std::vector<PackSize>& sizes, double width, double gap);
  ~PackAttempt();
  PackAttempt(const PackAttempt&) = delete;
  PackAttempt& operator=(const PackAttempt&) = delete;

  // Places the pieces of `order` (every index once) one after the other, each where its claim
  // reaches the lowest bottom, then the leftmost; turned too when `turn`. False when a piece fits
  // nowhere or the running bottom (gap included) reaches `beatTop`.
  bool run(const std::vector<uint32_t>& order, bool turn, double beatTop);
  double top() const;  // the running bottom, gap included, of the last run
  const std::vector<PackPlace>& place() const;
  uint64_t work() const;  // free rectangles passed over all runs so far, and a little for each placement

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The free space inside one region once every placed piece has claimed its gap, in the order the
// pieces are listed. `bounds` gives the region's box and its `owned` and `customer` tags.
std::vector<FreeRect> gangFreeInBox_(const FreeRect& bounds, const std::vector<Box>& placed, double gap);

// The same over the box (0, 0, usable, height), with no owner.
std::vector<FreeRect> gangFreeAround_(double usable, double height, const std::vector<Box>& placed,
                                      double gap);

}  // namespace ruvex
