// The free space around placed pieces: their gap claims, tagged free rectangles, and the free list
// of a region once every claim has been taken out of it in order.
#include "engine/free_space.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ruvex {

namespace {

struct Rect {
  double x, y, w, h;
};

// The claim cuts into the rectangle: they share an area, not only an edge.
bool cutsInto(const Rect& claim, const Rect& r) {
  const double ow = std::min(r.x + r.w, claim.x + claim.w) - std::max(r.x, claim.x);
  const double oh = std::min(r.y + r.h, claim.y + claim.h) - std::max(r.y, claim.y);
  return ow > 0 && oh > 0;
}

// The parts of `r` around the claim `b`, in the order left, right, above, below; parts less than
// a pixel wide or high are dropped. `add` is called once per part.
template <typename Add>
void cutAround(const Rect& r, const Rect& b, Add&& add) {
  const double ox0 = std::max(r.x, b.x), oy0 = std::max(r.y, b.y);
  const double ox1 = std::min(r.x + r.w, b.x + b.w), oy1 = std::min(r.y + r.h, b.y + b.h);
  const double ow = ox1 - ox0;
  const auto part = [&](double x, double y, double w, double h) {
    if (w >= 1 && h >= 1) add(Rect{x, y, w, h});
  };
  part(r.x, r.y, ox0 - r.x, r.h);
  part(ox1, r.y, r.x + r.w - ox1, r.h);
  part(ox0, r.y, ow, oy0 - r.y);
  part(ox0, oy1, ow, r.y + r.h - oy1);
}

// The claims of one region on a grid of square cells: each cell lists, in claim order, the claims
// that reach into it. It answers which claim is the first from a given one on to cut into a
// rectangle without looking at the claims far from it.
class ClaimGrid {
 public:
  ClaimGrid(const Rect& region, const std::vector<Rect>& claims) : region_(region), claims_(claims) {
    // About one claim per cell, but never cells so small that the grid outgrows the claims.
    const double area = std::max(1.0, region.w * region.h);
    cell_ = std::max(64.0, 2 * std::sqrt(area / static_cast<double>(std::max<size_t>(1, claims.size()))));
    cols_ = cellCount(region.w);
    rows_ = cellCount(region.h);
    std::vector<uint32_t> count(cols_ * rows_ + 1, 0);
    forCells(claims, [&](size_t cell, uint32_t) { ++count[cell + 1]; });
    for (size_t c = 1; c < count.size(); ++c) count[c] += count[c - 1];
    start_ = count;
    entries_.resize(count.back());
    forCells(claims, [&](size_t cell, uint32_t claim) { entries_[count[cell]++] = claim; });
  }

  // The first claim at `from` or later that cuts into r; claims.size() when none does.
  size_t firstCutting(const Rect& r, size_t from) const {
    const Span s = spanOf(r);
    const size_t cells = (s.x1 - s.x0 + 1) * (s.y1 - s.y0 + 1);
    if (cells > kScanCells) {
      // A large rectangle is cut by one of the next claims soon enough; walking them is cheaper
      // than visiting all its cells.
      for (size_t j = from; j < claims_.size(); ++j) {
        if (cutsInto(claims_[j], r)) return j;
      }
      return claims_.size();
    }
    size_t best = claims_.size();
    for (size_t cy = s.y0; cy <= s.y1; ++cy) {
      for (size_t cx = s.x0; cx <= s.x1; ++cx) {
        const size_t cell = cy * cols_ + cx;
        const auto begin = entries_.begin() + start_[cell], end = entries_.begin() + start_[cell + 1];
        for (auto it = std::lower_bound(begin, end, static_cast<uint32_t>(from)); it != end && *it < best;
             ++it) {
          if (cutsInto(claims_[*it], r)) {
            best = *it;
            break;
          }
        }
      }
    }
    return best;
  }

 private:
  static constexpr size_t kScanCells = 48;

  struct Span {
    size_t x0, x1, y0, y1;
  };

  size_t cellCount(double length) const {
    return std::max<size_t>(1, static_cast<size_t>(std::ceil(std::max(0.0, length) / cell_)));
  }

  // The cells whose inside the rectangle's inside reaches, held to the grid.
  Span spanOf(const Rect& r) const {
    const auto first = [&](double at, double origin, size_t n) {
      const double c = std::floor((at - origin) / cell_);
      return static_cast<size_t>(std::clamp(c, 0.0, static_cast<double>(n - 1)));
    };
    const auto last = [&](double at, double origin, size_t n) {
      const double c = std::ceil((at - origin) / cell_) - 1;
      return static_cast<size_t>(std::clamp(c, 0.0, static_cast<double>(n - 1)));
    };
    Span s{first(r.x, region_.x, cols_), last(r.x + r.w, region_.x, cols_), first(r.y, region_.y, rows_),
           last(r.y + r.h, region_.y, rows_)};
    s.x1 = std::max(s.x1, s.x0);
    s.y1 = std::max(s.y1, s.y0);
    return s;
  }

  template <typename Visit>
  void forCells(const std::vector<Rect>& claims, Visit&& visit) const {
    for (size_t j = 0; j < claims.size(); ++j) {
      const Span s = spanOf(claims[j]);
      for (size_t cy = s.y0; cy <= s.y1; ++cy) {
        for (size_t cx = s.x0; cx <= s.x1; ++cx) visit(cy * cols_ + cx, static_cast<uint32_t>(j));
      }
    }
  }

  Rect region_;
  const std::vector<Rect>& claims_;
  double cell_ = 64;
  size_t cols_ = 1, rows_ = 1;
  std::vector<uint32_t> start_, entries_;
};

}  // namespace

std::optional<Box> gangBlock_(const Box& p, const Box& bounds, double gap) {
  const double x0 = std::max(p.x - gap, bounds.x), y0 = std::max(p.y - gap, bounds.y);
  const double x1 = std::min(p.x + p.w + gap, bounds.x + bounds.w);
  const double y1 = std::min(p.y + p.h + gap, bounds.y + bounds.h);
  const double w = x1 - x0, h = y1 - y0;
  if (w < 1 || h < 1) return std::nullopt;
  return Box{x0, y0, w, h};
}

FreeRect gangTag_(const FreeRect& parent, double x, double y, double w, double h) {
  FreeRect r;
  r.x = x, r.y = y, r.w = w, r.h = h;
  if (parent.owned) {
    r.owned = true;
    r.customer = parent.customer;
  }
  r.clip = parent.clip;
  return r;
}

std::vector<FreeRect> gangSubtract_(const std::vector<FreeRect>& free, const Box& box) {
  std::vector<FreeRect> out;
  out.reserve(free.size() + 4);
  const Rect b{box.x, box.y, box.w, box.h};
  for (const FreeRect& r : free) {
    const Rect bare{r.x, r.y, r.w, r.h};
    if (!cutsInto(b, bare)) {
      out.push_back(gangTag_(r, r.x, r.y, r.w, r.h));
      continue;
    }
    cutAround(bare, b, [&](const Rect& p) { out.push_back(gangTag_(r, p.x, p.y, p.w, p.h)); });
  }
  return out;
}

// Taking the claims out one after the other replaces, at each claim, every rectangle it cuts into
// by that rectangle's parts, in place. So every rectangle of the final list comes from the region
// through a chain of cuts, and the list is those rectangles in the order of a depth-first walk of
// the cuts: a rectangle is cut by the first later claim that cuts into it, and its parts are each
// followed on from the claim after that one. Walking it that way, with the claims on a grid, gives
// the same list in the same order without passing every claim over every rectangle.
std::vector<FreeRect> gangFreeInBox_(const FreeRect& bounds, const std::vector<Box>& placed, double gap) {
  const Box region{bounds.x, bounds.y, bounds.w, bounds.h};
  std::vector<Rect> claims;
  claims.reserve(placed.size());
  for (const Box& p : placed) {
    if (const std::optional<Box> claim = gangBlock_(p, region, gap)) {
      claims.push_back({claim->x, claim->y, claim->w, claim->h});
    }
  }
  const Rect whole{region.x, region.y, region.w, region.h};
  const ClaimGrid grid(whole, claims);

  FreeRect parent;
  parent.owned = bounds.owned;
  parent.customer = bounds.customer;
  parent.clip = region;
  std::vector<FreeRect> out;
  struct Pending {
    Rect r;
    size_t from;
  };
  std::vector<Pending> stack{{whole, 0}};
  std::vector<Rect> parts;
  while (!stack.empty()) {
    const Pending at = stack.back();
    stack.pop_back();
    const size_t j = grid.firstCutting(at.r, at.from);
    if (j == claims.size()) {
      if (at.r.w >= 1 && at.r.h >= 1) out.push_back(gangTag_(parent, at.r.x, at.r.y, at.r.w, at.r.h));
      continue;
    }
    parts.clear();
    cutAround(at.r, claims[j], [&](const Rect& p) { parts.push_back(p); });
    // The parts are walked in their order, so the last one goes on the stack first.
    for (size_t k = parts.size(); k-- > 0;) stack.push_back({parts[k], j + 1});
  }
  return out;
}

std::vector<FreeRect> gangFreeAround_(double usable, double height, const std::vector<Box>& placed,
                                      double gap) {
  FreeRect bounds;
  bounds.x = 0, bounds.y = 0, bounds.w = usable, bounds.h = height;
  return gangFreeInBox_(bounds, placed, gap);
}

}  // namespace ruvex
