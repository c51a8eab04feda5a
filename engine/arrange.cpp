// Layout of one sheet in each mode, and the split of the pieces over sheets of a limited length.
#include "engine/arrange.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "engine/collation.h"
#include "engine/parallel.h"

namespace ruvex {

namespace {

// The band arrangement allows this much when it compares against the length limit.
constexpr double kBandSlack = 0.01;

std::vector<size_t> allIndices(size_t n) {
  std::vector<size_t> idx(n);
  std::iota(idx.begin(), idx.end(), size_t{0});
  return idx;
}

std::vector<Box> boxesOf(const std::vector<Placement>& placed) {
  std::vector<Box> boxes;
  boxes.reserve(placed.size());
  for (const Placement& p : placed) boxes.push_back(p.box());
  return boxes;
}

double lowestBottom(const std::vector<Placement>& placed) {
  double bottom = 0;
  for (const Placement& p : placed) bottom = std::max(bottom, p.y + p.h);
  return bottom;
}

Region regionOf(double y, double usable, double h, bool owned, const std::string& customer,
                std::vector<Placement> items) {
  Region r;
  r.x = 0, r.y = y, r.w = usable, r.h = h;
  r.owned = owned;
  if (owned) r.customer = customer;
  r.items = std::move(items);
  return r;
}

std::vector<FreeRect> freeOfRegion(const Region& r, double gap) {
  FreeRect bounds;
  bounds.x = r.x, bounds.y = r.y, bounds.w = r.w, bounds.h = r.h;
  bounds.owned = r.owned;
  bounds.customer = r.customer;
  return gangFreeInBox_(bounds, boxesOf(r.items), gap);
}

std::vector<FreeRect> freeOfRegions(const std::vector<Region>& regions, double gap) {
  std::vector<FreeRect> free;
  for (const Region& r : regions) {
    std::vector<FreeRect> part = freeOfRegion(r, gap);
    free.insert(free.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  return free;
}

// A sheet whose placements all sit in one region over the whole usable width.
SheetLayout oneRegionSheet(std::vector<Placement> placed, double height, double usable) {
  SheetLayout lay;
  lay.height = height;
  lay.regions.push_back(regionOf(0, usable, height, false, "", placed));
  lay.placed = std::move(placed);
  return lay;
}

std::vector<Placement> placementsOf(const std::vector<Piece>& pieces, const std::vector<size_t>& indices,
                                    const PackResult& pack) {
  std::vector<Placement> placed;
  placed.reserve(indices.size());
  for (size_t k = 0; k < indices.size(); ++k) {
    const Piece& p = pieces[indices[k]];
    const PackPlace& at = pack.place[k];
    placed.push_back(Placement{indices[k], at.x, at.y, at.turned ? p.h : p.w, at.turned ? p.w : p.h,
                               at.turned, p.customer});
  }
  return placed;
}

std::optional<SheetLayout> packedSheet(const std::vector<Piece>& pieces, const std::vector<size_t>& indices,
                                       double usable, double gap, bool turn, SearchBudget* budget) {
  std::optional<GroupPack> pack = gangPackGroup_(pieces, indices, usable, gap, turn, budget);
  if (!pack) return std::nullopt;
  return oneRegionSheet(std::move(pack->placed), pack->height, usable);
}

SheetLayout rowsSheet(const std::vector<Piece>& pieces, std::vector<size_t> order, double usable, double gap,
                      bool sort) {
  if (sort) {
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      const Piece &pa = pieces[a], &pb = pieces[b];
      if (pa.h != pb.h) return pa.h > pb.h;
      if (pa.w != pb.w) return pa.w > pb.w;
      return a < b;
    });
  }
  SheetLayout lay;
  double y = 0, rowH = 0, right = 0;
  std::vector<Placement> row;
  const auto closeRow = [&] {
    lay.placed.insert(lay.placed.end(), row.begin(), row.end());
    lay.regions.push_back(regionOf(y, usable, rowH, false, "", std::move(row)));
    row.clear();
    y += rowH + gap;
    rowH = 0, right = 0;
  };
  const auto put = [&](size_t i, double x) {
    const Piece& p = pieces[i];
    row.push_back(Placement{i, x, y, p.w, p.h, false, p.customer});
    right = x + p.w;
    rowH = std::max(rowH, p.h);
  };
  for (size_t i : order) {
    const Piece& p = pieces[i];
    if (p.w > usable) {
      if (!row.empty()) closeRow();
      put(i, 0);
      closeRow();
      continue;
    }
    if (!row.empty() && right + gap + p.w > usable) closeRow();
    put(i, row.empty() ? 0 : right + gap);
  }
  if (!row.empty()) closeRow();
  if (!lay.regions.empty()) lay.height = lay.regions.back().y + lay.regions.back().h;
  for (size_t r = 0; r + 1 < lay.regions.size(); ++r) {
    lay.cuts.push_back(lay.regions[r].y + lay.regions[r].h + gap / 2);
  }
  return lay;
}

// Adds one packed band part to a sheet being built, below what it holds.
void addBand(SheetLayout& sheet, const std::string& name, GroupPack pack, double usable, double gap) {
  const bool holdsPieces = !sheet.placed.empty();
  const double y = holdsPieces ? sheet.height + gap : 0;
  if (holdsPieces) sheet.cuts.push_back(y - gap / 2);
  for (Placement& p : pack.placed) {
    p.y += y;
    p.customer = name;
  }
  sheet.placed.insert(sheet.placed.end(), pack.placed.begin(), pack.placed.end());
  sheet.regions.push_back(regionOf(y, usable, pack.height, true, name, std::move(pack.placed)));
  sheet.bands.push_back(Band{name.empty() ? "Customer" : name, y, pack.height, name});
  sheet.height = y + pack.height;
}

std::vector<size_t> indicesOf(const std::vector<Piece>& pieces, const std::vector<size_t>& among,
                              const std::string& customer) {
  std::vector<size_t> out;
  for (size_t i : among) {
    if (pieces[i].customer == customer) out.push_back(i);
  }
  return out;
}

std::vector<std::string> customerNamesOf(const std::vector<Piece>& pieces, const std::vector<size_t>& among) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (size_t i : among) {
    if (seen.insert(pieces[i].customer).second) names.push_back(pieces[i].customer);
  }
  sortNamesAtoZ(names);
  return names;
}

std::optional<SheetLayout> bandsSheet(const std::vector<Piece>& pieces, const std::vector<size_t>& among,
                                      double usable, double gap, SearchBudget* budget) {
  SheetLayout sheet;
  for (const std::string& name : customerNamesOf(pieces, among)) {
    std::optional<GroupPack> pack =
        gangPackGroup_(pieces, indicesOf(pieces, among, name), usable, gap, true, budget);
    if (!pack) return std::nullopt;
    addBand(sheet, name, std::move(*pack), usable, gap);
  }
  return sheet;
}

// One sheet of the pieces at `among`, without free space (the filler placement works it out from
// the regions when it needs it).
std::optional<SheetLayout> layoutOf(const std::vector<Piece>& pieces, const std::vector<size_t>& among,
                                    double usable, double gap, LayoutMode mode,
                                    SearchBudget* budget = nullptr) {
  switch (mode) {
    case LayoutMode::Rows:
      return rowsSheet(pieces, among, usable, gap, true);
    case LayoutMode::Bands:
      return bandsSheet(pieces, among, usable, gap, budget);
    case LayoutMode::Upright:
      return packedSheet(pieces, among, usable, gap, false, budget);
    case LayoutMode::Tight:
      break;
  }
  return packedSheet(pieces, among, usable, gap, true, budget);
}

// Cuts a too-long packed sheet back to what ends within maxLen; sets `keep` to those pieces.
SheetLayout splitPacked(const std::vector<Piece>& pieces, const SheetLayout& first, double usable, double gap,
                        LayoutMode mode, double maxLen, std::vector<size_t>& keep, size_t leftCount,
                        SearchBudget& budget) {
  std::vector<Placement> fit;
  for (const Placement& p : first.placed) {
    if (p.y + p.h <= maxLen) fit.push_back(p);
  }
  // Every sheet takes at least one piece.
  if (fit.empty()) fit.push_back(first.placed.front());
  keep.clear();
  for (const Placement& p : fit) keep.push_back(p.i);
  if (keep.size() == leftCount) return first;
  std::optional<SheetLayout> again = layoutOf(pieces, keep, usable, gap, mode, &budget);
  const double height = lowestBottom(fit);
  // The deeper search takes the shorter of the two, so that no sheet is longer than the packer's.
  if (again && again->height <= maxLen && (budget.search == PackSearch::Standard || again->height <= height))
    return std::move(*again);
  return oneRegionSheet(std::move(fit), height, usable);
}

// Keeps the rows of a too-long rows sheet from the top while they end within maxLen (the first row
// always stays); sets `keep` to their pieces.
SheetLayout splitRows(const SheetLayout& first, double maxLen, std::vector<size_t>& keep) {
  size_t rows = 1;
  while (rows < first.regions.size() && first.regions[rows].y + first.regions[rows].h <= maxLen) ++rows;
  SheetLayout lay;
  lay.regions.assign(first.regions.begin(), first.regions.begin() + static_cast<std::ptrdiff_t>(rows));
  for (const Region& r : lay.regions) lay.placed.insert(lay.placed.end(), r.items.begin(), r.items.end());
  lay.height = lowestBottom(lay.placed);
  for (double c : first.cuts) {
    if (c < lay.height) lay.cuts.push_back(c);
  }
  keep.clear();
  for (const Placement& p : lay.placed) keep.push_back(p.i);
  std::sort(keep.begin(), keep.end());
  return lay;
}

ArrangedSheet finishSheet(SheetLayout&& lay, double usable, double gap,
                          const std::vector<FillerSpec>& fillers, bool allowRot,
                          std::optional<double> maxFill) {
  ArrangedSheet sheet;
  sheet.fillers = gangPlaceFillers_(lay, usable, gap, fillers, allowRot, maxFill);
  sheet.placed = std::move(lay.placed);
  sheet.height = lay.height;
  sheet.cuts = std::move(lay.cuts);
  sheet.bands = std::move(lay.bands);
  return sheet;
}

// Each customer's band parts in turn, as the bands mode lays them out: what of the customer's
// remaining pieces goes on the next part, until none is left. A customer's parts depend only on
// its own pieces, never on what the sheet already holds, so the customers are worked out side by
// side; a list ending in an empty part means a piece that cannot be placed at all.
//
// Each customer's packs get a share of the arrangement's search budget in proportion to its
// copies, fixed before they start, so the result does not depend on which finishes first.
std::vector<std::vector<GroupFit>> bandPartsOf(const std::vector<Piece>& pieces,
                                               const std::vector<std::string>& names, double usable,
                                               double gap, double maxLen, const SearchBudget& whole) {
  const std::vector<size_t> everyPiece = allIndices(pieces.size());
  std::vector<std::vector<GroupFit>> parts(names.size());
  parallelFor(names.size(), usableCores(), [&](size_t c, unsigned) {
    std::vector<size_t> indices = indicesOf(pieces, everyPiece, names[c]), rest;
    SearchBudget budget = whole;
    budget.left =
        static_cast<uint64_t>(static_cast<double>(whole.left) * static_cast<double>(indices.size()) /
                              static_cast<double>(pieces.size()));
    for (size_t pass = 0; !indices.empty() && pass < pieces.size() + 2; ++pass) {
      GroupFit got = gangFitGroup_(pieces, indices, usable, gap, true, maxLen, &budget);
      const bool placed = !got.used.empty();
      std::sort(got.used.begin(), got.used.end());
      rest.clear();
      std::set_difference(indices.begin(), indices.end(), got.used.begin(), got.used.end(),
                          std::back_inserter(rest));
      indices.swap(rest);
      parts[c].push_back(std::move(got));
      if (!placed) break;
    }
  });
  return parts;
}

}  // namespace

SearchBudget SearchBudget::of(PackSearch search, size_t copies, double maxLen) {
  SearchBudget b;
  b.search = search;
  b.left = search == PackSearch::Deep ? deepSearchBudget(copies) : 0;
  b.limited = maxLen > 0;
  return b;
}

std::optional<GroupPack> gangPackGroup_(const std::vector<Piece>& pieces, const std::vector<size_t>& indices,
                                        double usable, double gap, bool turn, SearchBudget* budget) {
  std::vector<PackSize> sizes;
  sizes.reserve(indices.size());
  for (size_t i : indices) sizes.push_back({pieces[i].w, pieces[i].h});
  std::optional<PackResult> pack;
  if (budget && budget->search == PackSearch::Deep) {
    const uint64_t allowed = budget->limited ? budget->left / 4 : budget->left;
    uint64_t left = allowed;
    pack = gangSearchPack_(sizes, usable, gap, turn, PackSearch::Deep, left);
    budget->left -= allowed - left;
  } else {
    pack = gangPack_(sizes, usable, gap, turn);
  }
  if (!pack) return std::nullopt;
  return GroupPack{placementsOf(pieces, indices, *pack), pack->height};
}

GroupFit gangFitGroup_(const std::vector<Piece>& pieces, const std::vector<size_t>& indices, double usable,
                       double gap, bool turn, double maxLen, SearchBudget* budget) {
  GroupFit got;
  // With a length limit, what goes on this part is chosen by the packer's own layout; the deeper
  // search then only shortens the part it chose.
  std::optional<GroupPack> all =
      gangPackGroup_(pieces, indices, usable, gap, turn, maxLen > 0 ? nullptr : budget);
  if (!all) return got;
  if (maxLen == 0 || all->height <= maxLen + kBandSlack) {
    got.used = indices;
    if (maxLen > 0 && budget && budget->search == PackSearch::Deep) {
      all = gangPackGroup_(pieces, indices, usable, gap, turn, budget);
    }
    got.pack = std::move(all);
    return got;
  }
  std::vector<Placement> fit;
  for (const Placement& p : all->placed) {
    if (p.y + p.h <= maxLen + kBandSlack) fit.push_back(p);
  }
  if (fit.empty()) {
    // Every band part takes at least one piece.
    got.used = {indices.front()};
    got.pack = gangPackGroup_(pieces, got.used, usable, gap, turn, budget);
    if (!got.pack) got.used.clear();
    return got;
  }
  for (const Placement& p : fit) got.used.push_back(p.i);
  std::optional<GroupPack> again = gangPackGroup_(pieces, got.used, usable, gap, turn, budget);
  const double height = lowestBottom(fit);
  const bool deep = budget && budget->search == PackSearch::Deep;
  if (again && again->height <= maxLen + kBandSlack && (!deep || again->height <= height)) {
    got.pack = std::move(again);
  } else {
    got.pack = GroupPack{std::move(fit), height};
  }
  return got;
}

std::vector<std::string> gangCustomerNames_(const std::vector<Piece>& pieces) {
  return customerNamesOf(pieces, allIndices(pieces.size()));
}

SheetLayout gangLayoutRows_(const std::vector<Piece>& pieces, double usable, double gap, bool sort) {
  SheetLayout lay = rowsSheet(pieces, allIndices(pieces.size()), usable, gap, sort);
  lay.free = freeOfRegions(lay.regions, gap);
  return lay;
}

std::optional<SheetLayout> gangLayoutBands_(const std::vector<Piece>& pieces, double usable, double gap) {
  std::optional<SheetLayout> lay = bandsSheet(pieces, allIndices(pieces.size()), usable, gap, nullptr);
  if (lay) lay->free = freeOfRegions(lay->regions, gap);
  return lay;
}

std::optional<SheetLayout> gangLayoutOnce_(const std::vector<Piece>& pieces, double usable, double gap,
                                           LayoutMode mode) {
  std::optional<SheetLayout> lay = layoutOf(pieces, allIndices(pieces.size()), usable, gap, mode);
  if (lay) lay->free = freeOfRegions(lay->regions, gap);
  return lay;
}

std::optional<std::vector<ArrangedSheet>> gangArrange_(const std::vector<Piece>& pieces, double usable,
                                                       double gap, LayoutMode mode, double maxLen,
                                                       const std::vector<FillerSpec>& fillers, bool allowRot,
                                                       std::optional<double> maxFill, PackSearch search) {
  if (mode == LayoutMode::Bands)
    return gangArrangeBands_(pieces, usable, gap, maxLen, fillers, allowRot, maxFill, search);
  SearchBudget budget = SearchBudget::of(search, pieces.size(), maxLen);
  std::vector<ArrangedSheet> sheets;
  std::vector<size_t> left = allIndices(pieces.size()), keep, rest;
  for (size_t pass = 0; !left.empty() && pass < pieces.size() + 2; ++pass) {
    // With a length limit, what goes on each sheet is chosen by the packer's own layout, so the
    // sheets are the same ones; the deeper search only shortens each sheet once chosen.
    std::optional<SheetLayout> lay =
        layoutOf(pieces, left, usable, gap, mode, maxLen > 0 ? nullptr : &budget);
    if (!lay) return std::nullopt;
    if (maxLen > 0 && lay->height <= maxLen && budget.search == PackSearch::Deep &&
        mode != LayoutMode::Rows) {
      lay = layoutOf(pieces, left, usable, gap, mode, &budget);
    }
    keep = left;
    if (maxLen > 0 && lay->height > maxLen) {
      if (mode == LayoutMode::Rows) {
        lay = splitRows(*lay, maxLen, keep);
      } else {
        lay = splitPacked(pieces, *lay, usable, gap, mode, maxLen, keep, left.size(), budget);
      }
    }
    sheets.push_back(finishSheet(std::move(*lay), usable, gap, fillers, allowRot, maxFill));
    if (keep.empty()) break;
    // Both lists are in piece order.
    rest.clear();
    std::set_difference(left.begin(), left.end(), keep.begin(), keep.end(), std::back_inserter(rest));
    left.swap(rest);
  }
  return sheets;
}

std::optional<std::vector<ArrangedSheet>> gangArrangeBands_(const std::vector<Piece>& pieces, double usable,
                                                            double gap, double maxLen,
                                                            const std::vector<FillerSpec>& fillers,
                                                            bool allowRot, std::optional<double> maxFill,
                                                            PackSearch search) {
  const std::vector<std::string> names = gangCustomerNames_(pieces);
  std::vector<std::vector<GroupFit>> parts =
      bandPartsOf(pieces, names, usable, gap, maxLen, SearchBudget::of(search, pieces.size(), maxLen));
  std::vector<ArrangedSheet> sheets;
  SheetLayout current;
  const auto finish = [&] {
    if (!current.placed.empty()) {
      sheets.push_back(finishSheet(std::move(current), usable, gap, fillers, allowRot, maxFill));
    }
    current = SheetLayout{};
  };
  for (size_t c = 0; c < names.size(); ++c) {
    for (GroupFit& got : parts[c]) {
      // A group that cannot be packed at all holds a piece too wide in both orientations; no
      // sheet could take it, so the whole arrangement fails rather than leave copies out.
      if (got.used.empty()) return std::nullopt;
      const double bandH = got.pack->height;
      if (maxLen > 0 && !current.placed.empty() && current.height + gap + bandH > maxLen + kBandSlack)
        finish();
      addBand(current, names[c], std::move(*got.pack), usable, gap);
    }
  }
  finish();
  return sheets;
}

}  // namespace ruvex
