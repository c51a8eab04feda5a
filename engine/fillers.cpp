// Placement of gap-filler copies into the free space of an arranged sheet.
#include "engine/fillers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/arrange.h"
#include "engine/collation.h"
#include "engine/free_space.h"
#include "engine/shop_rules.h"

namespace ruvex {

namespace {

// Filler placement compares sizes and positions with this much allowance.
constexpr double kTolerance = 0.01;

// One trial position: the copy sits at the top-left corner of space[rect] in one orientation. w
// and h are the size as placed, and bottom is y + h, which isBetter ranks first.
struct Candidate {
  size_t rect = 0;
  double w = 0, h = 0;
  bool turned = false;
  double x = 0, y = 0, bottom = 0;
};

// Lower bottom first; equal bottoms (within the tolerance) by the higher top, then the smaller x.
bool isBetter(const Candidate& c, const Candidate& held) {
  // Differences within the tolerance count as equal and pass on to the next key. A full tie
  // returns false, so the candidate already held stays.
  if (c.bottom < held.bottom - kTolerance) return true;
  if (std::abs(c.bottom - held.bottom) > kTolerance) return false;
  if (c.y < held.y - kTolerance) return true;
  if (std::abs(c.y - held.y) > kTolerance) return false;
  return c.x < held.x;
}

}  // namespace

bool gangFillerAllowed_(const FillerSpec& f, const FreeRect& r) {
  return !r.owned || f.shop || f.customer == r.customer;
}

std::vector<FillerPlacement> gangFillGaps_(const std::vector<FreeRect>& free,
                                           const std::vector<FillerSpec>& fillers, bool allowRot, double maxY,
                                           double gap, const FillOptions& opt) {
  // These point into the caller's list, which must stay unchanged during the call. Sorting then
  // moves pointers instead of specs.
  std::vector<const FillerSpec*> specs;
  for (const FillerSpec& f : fillers) {
    if (f.w >= 1 && f.h >= 1) specs.push_back(&f);
  }
  const Collation byId = Collation::forText();
  // Areas are compared exactly, because a tolerance here would break the strict ordering that
  // sorting requires. Designs equal in both area and id keep their list order.
  std::stable_sort(specs.begin(), specs.end(), [&](const FillerSpec* a, const FillerSpec* b) {
    const double areaA = a->w * a->h, areaB = b->w * b->h;
    if (areaA != areaB) return areaA > areaB;
    return byId.less(a->id, b->id);
  });
  // Infinity stands for no limit, so the same size comparison serves both cases.
  const double limit = opt.max ? std::max(0.0, *opt.max) : std::numeric_limits<double>::infinity();

  // All designs draw on this one shrinking copy of the free space, so a smaller design sees only
  // what the larger ones left.
  std::vector<FreeRect> space = free;
  std::vector<FillerPlacement> out;
  for (const FillerSpec* design : specs) {
    if (static_cast<double>(out.size()) >= limit) break;
    struct Orientation {
      double w, h;
      bool turned;
    };
    std::vector<Orientation> orientations{{design->w, design->h, false}};
    if (allowRot && design->w != design->h) orientations.push_back({design->h, design->w, true});
    // Each pass places one copy and rescans every rectangle, since the subtraction below replaces
    // the list. The loop ends at the limit or when the design fits nowhere.
    while (static_cast<double>(out.size()) < limit) {
      std::optional<Candidate> best;
      for (const Orientation& o : orientations) {
        for (size_t r = 0; r < space.size(); ++r) {
          const FreeRect& f = space[r];
          if (!gangFillerAllowed_(*design, f)) continue;
          // The sheet's bottom is tested apart from the rectangle's height, because a rectangle
          // handed in may reach below maxY.
          if (o.w > f.w + kTolerance || o.h > f.h + kTolerance || f.y + o.h > maxY + kTolerance) continue;
          const Candidate c{r, o.w, o.h, o.turned, f.x, f.y, f.y + o.h};
          // The upright orientation is tried first and wins full ties. For a 300 x 200 design at y
          // 0, upright ends at 200 and turned at 300, so upright is taken.
          if (!best || isBetter(c, *best)) best = c;
        }
      }
      if (!best) break;
      out.push_back(FillerPlacement{design->id, best->x, best->y, best->w, best->h, best->turned});
      // This refers into space, so it must not be used once space is reassigned below.
      const FreeRect& at = space[best->rect];
      // Without a clip the region runs from the sheet's origin to the usable width. The max keeps
      // the copy inside its bounds even when opt.width is left at 0.
      const Box bounds = at.clip ? *at.clip : Box{0, 0, std::max(best->x + best->w, opt.width), maxY};
      const Box copy{best->x, best->y, best->w, best->h};
      // A claim always exists for a copy inside its region; a free rectangle handed in from outside
      // its clip still loses the copy's own area, so the same spot is never taken twice.
      const std::optional<Box> claim = gangBlock_(copy, bounds, gap);
      // Removing the claim instead of the bare copy keeps the gap: with a gap of 20, a 100 wide
      // copy at x 0 lets its neighbour start at 120.
      space = gangSubtract_(space, claim ? *claim : copy);
    }
  }
  return out;
}

std::vector<FillerPlacement> gangPlaceFillers_(const SheetLayout& lay, double usable, double gap,
                                               const std::vector<FillerSpec>& fillers, bool allowRot,
                                               std::optional<double> maxFill) {
  // Written as a negation so that a NaN height also returns no fillers.
  if (fillers.empty() || !(lay.height > 0)) return {};
  std::vector<FreeRect> free = lay.free;
  if (free.empty()) {
    const auto addRegion = [&](double x, double y, double w, double h, bool owned,
                               const std::string& customer, const std::vector<Placement>& items) {
      // The owner and customer travel with the rectangle, since gangFillerAllowed_ later judges
      // free rectangles by those fields.
      FreeRect bounds;
      bounds.x = x, bounds.y = y, bounds.w = w, bounds.h = h;
      bounds.owned = owned;
      bounds.customer = customer;
      std::vector<Box> boxes;
      boxes.reserve(items.size());
      for (const Placement& p : items) boxes.push_back(p.box());
      std::vector<FreeRect> part = gangFreeInBox_(bounds, boxes, gap);
      free.insert(free.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    };
    if (lay.regions.empty()) {
      // A sheet without regions counts as one unowned region, open to the fillers of any customer.
      addRegion(0, 0, usable, lay.height, false, "", lay.placed);
    } else {
      // Regions are searched one by one, so film that belongs to no region is not offered to
      // fillers.
      for (const Region& r : lay.regions) addRegion(r.x, r.y, r.w, r.h, r.owned, r.customer, r.items);
    }
  }
  return gangFillGaps_(free, fillers, allowRot, lay.height, gap, FillOptions{maxFill, usable});
}

std::string gangFillerBandHint_(std::string_view mode, bool fillOn, const std::vector<FillerSpec>& fillers,
                                const std::vector<std::string>& customersOnSheet) {
  if (layoutModeNamed(mode) != LayoutMode::Bands || !fillOn || fillers.empty() || customersOnSheet.empty())
    return "";
  // One filler that may go on a band is enough to drop the hint. A shop filler needs no customer
  // match, as the sheet is known to have a customer here.
  for (const FillerSpec& f : fillers) {
    if (f.shop) return "";
    if (std::find(customersOnSheet.begin(), customersOnSheet.end(), f.customer) != customersOnSheet.end())
      return "";
  }
  return "Fillers from other customers need \"Fill gaps anywhere\" in this mode";
}

}  // namespace ruvex
