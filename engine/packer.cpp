// The bottom-left maximal-rectangles strip packer.
#include "engine/packer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>

#include "engine/parallel.h"

namespace ruvex {

namespace {

// The strip is treated as this long, which stands for a strip without end.
constexpr double kStripLength = 1e12;
constexpr size_t kOrders = 4;
// The room, as a share of a claim's place, given to the rounding of the edges of the parts cut
// around it when the rectangles that touch it are looked for: far more than the rounding of two
// subtractions and an addition can take.
constexpr double kEdgeRoom = 1e-12;
// What one placement counts as beside the free rectangles it passes: its choice, its claim and its
// cut.
constexpr uint64_t kPlacementWork = 24;
// From this many pieces a pack is worth spreading over the processor's cores.
constexpr size_t kParallelFrom = 400;

struct Rect {
  double x, y, w, h;
};

// Asked of a free rectangle a and a claim b, most often of rectangles that end above the claim
// (the claim is the lowest the piece could go), then of those right of it; so those come first.
bool overlaps(const Rect& a, const Rect& b) {
  return b.y < a.y + a.h && b.x + b.w > a.x && b.x < a.x + a.w && b.y + b.h > a.y;
}

// a lies inside b, shared edges allowed.
bool inside(const Rect& a, const Rect& b) {
  return a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h;
}

}  // namespace

// Piece indices in one of the four orders, smallest key first, equal keys by index.
std::vector<uint32_t> packOrder(const std::vector<PackSize>& sizes, size_t order) {
  std::vector<double> key(sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    const double w = sizes[i].w, h = sizes[i].h;
    switch (order) {
      case 0:
        key[i] = -(h * 1e6 + w);
        break;  // tallest, then widest
      case 1:
        key[i] = -(w * h);
        break;  // largest area
      case 2:
        key[i] = -std::max(w, h);
        break;  // longest side
      default:
        key[i] = -(w * 1e6 + h);
        break;  // widest, then tallest
    }
  }
  std::vector<uint32_t> idx(sizes.size());
  std::iota(idx.begin(), idx.end(), 0u);
  std::stable_sort(idx.begin(), idx.end(), [&](uint32_t a, uint32_t b) { return key[a] < key[b]; });
  return idx;
}

namespace {

// One attempt of the packer, with its working buffers kept between attempts.
//
// The free list is the one the plain rules build, less the rectangles no later piece can use, and
// it is kept and searched with shortcuts that cannot change a placement:
// - A rectangle too small in some direction for every piece still to come can never be chosen, nor
//   can anything cut from it, and whatever lies inside it is just as small; it is dropped early.
// - Rectangles that a claim does not touch were already free of containment among themselves, and
//   none of them can lie inside a part cut from another rectangle (that part lies inside its
//   parent, which was in the same pruned list). So only the newly cut parts need the containment
//   test, and only against the other parts and the rectangles that reach the claim (see
//   splitAround); the survivors keep the order the plain rules give.
// - Every way into the list of the piece just placed is kept through its cut: those into the
//   rectangles left alone stay, with the parts cut added. A copy of the same size after it (copies
//   of one design follow each other in every order) chooses among these, not the whole list.
class Attempt {
 public:
  Attempt(const std::vector<PackSize>& sizes, double width, double gap)
      : sizes_(sizes), width_(width), gap_(gap) {}

  // Runs one attempt; false when a piece fits nowhere, or when it can no longer win: its running
  // bottom reaches `beatTop` (the best of the attempts before it) or passes `doneTop` (the best
  // any attempt running beside it has finished with).
  bool run(const std::vector<uint32_t>& order, bool turn, double beatTop,
           const std::atomic<double>* doneTop = nullptr) {
    const size_t n = order.size();
    computeNeeds(order, turn);
    nextNeedW_ = nextNeedH_ = std::numeric_limits<double>::quiet_NaN();
    place_.assign(sizes_.size(), PackPlace{});
    free_.clear();
    free_.push_back({0, 0, width_ + gap_, kStripLength});
    fitsKnown_ = false;
    top_ = 0;
    for (size_t k = 0; k < n; ++k) {
      work_ += free_.size() + kPlacementWork;
      const uint32_t piece = order[k];
      const double w = sizes_[piece].w, h = sizes_[piece].h;
      const bool mayTurn = turn && w != h;
      const double uw = w + gap_, uh = h + gap_;
      const double tw = uh, th = uw;
      if (!fitsKnown_ || uw != fitsUW_ || uh != fitsUH_ || mayTurn != fitsTurn_) findFits(uw, uh, mayTurn);
      // The lowest bottom, then the leftmost, then the first in the list, upright before turned.
      bool found = false, turned = false;
      double bestBottom = 0, bestX = 0;
      size_t bestRect = 0;
      for (const Fit& fit : fits_) {
        const double x = free_[fit.rect].x;
        if (!found || fit.bottom < bestBottom || (fit.bottom == bestBottom && x < bestX)) {
          found = true, turned = fit.turned, bestBottom = fit.bottom, bestX = x, bestRect = fit.rect;
        }
      }
      if (!found) return false;
      const Rect& at = free_[bestRect];
      const Rect claim{at.x, at.y, turned ? tw : uw, turned ? th : uh};
      place_[piece] = PackPlace{claim.x, claim.y, turned};
      top_ = std::max(top_, claim.y + claim.h);
      if (top_ >= beatTop) return false;
      if (doneTop && top_ > doneTop->load(std::memory_order_relaxed)) return false;
      if (k + 1 < n) split(claim, k + 1);
    }
    return true;
  }

  double top() const { return top_; }
  const std::vector<PackPlace>& place() const { return place_; }
  // The free rectangles passed by every placement of every run so far: a measure of the work done
  // that depends only on what was asked, never on the machine.
  uint64_t work() const { return work_; }

 private:
  // One way a claim goes into the free list: the rectangle at `rect`, upright or turned, with the
  // bottom the claim reaches there.
  struct Fit {
    uint32_t rect;
    bool turned;
    double bottom;
  };

  // Every way a claim of uw × uh (or, when it may turn, uh × uw) goes into the free list.
  void findFits(double uw, double uh, bool mayTurn) {
    fitsUW_ = uw, fitsUH_ = uh, fitsTurn_ = mayTurn, fitsKnown_ = true;
    fits_.clear();
    const Rect* list = free_.data();
    const size_t rects = free_.size();
    for (size_t r = 0; r < rects; ++r) addFits(fits_, list[r], r);
  }

  // The ways the claim fits rectangle f at position r of its list, upright first.
  void addFits(std::vector<Fit>& to, const Rect& f, size_t r) const {
    const uint32_t at = static_cast<uint32_t>(r);
    if (fitsUW_ <= f.w && fitsUH_ <= f.h) to.push_back({at, false, f.y + fitsUH_});
    if (fitsTurn_ && fitsUH_ <= f.w && fitsUW_ <= f.h) to.push_back({at, true, f.y + fitsUW_});
  }

  // needW_[k], needH_[k]: the smallest claim width and height any piece from position k on can
  // take in this attempt; a free rectangle narrower or lower than that is of no further use.
  void computeNeeds(const std::vector<uint32_t>& order, bool turn) {
    const size_t n = order.size();
    needW_.assign(n + 1, std::numeric_limits<double>::infinity());
    needH_.assign(n + 1, std::numeric_limits<double>::infinity());
    for (size_t k = n; k-- > 0;) {
      const PackSize& s = sizes_[order[k]];
      double cw = s.w + gap_, ch = s.h + gap_;
      if (turn) cw = ch = std::min(cw, ch);
      needW_[k] = std::min(needW_[k + 1], cw);
      needH_[k] = std::min(needH_[k + 1], ch);
    }
  }

  // Cuts the claim out of every free rectangle it overlaps, into the parts left, right, above and
  // below it, each in its parent's place in the list; drops what no later piece can use.
  //
  // What a later piece can use changes only when the smallest of the pieces still to come grows.
  // Until then every rectangle the claim does not touch stays as it is, in the list as it is; only
  // when the smallest piece grows is each one tested.
  void split(const Rect& c, size_t next) {
    const bool sameNeeds = needW_[next] == nextNeedW_ && needH_[next] == nextNeedH_;
    nextNeedW_ = needW_[next], nextNeedH_ = needH_[next];
    next_.clear();
    cut_.clear();
    if (sameNeeds) {
      splitAround(c);
    } else {
      // Seldom: the ways in are found again over the new list when next asked for.
      fitsKnown_ = false;
      for (const Rect& f : free_) {
        if (!overlaps(f, c)) {
          if (isUsable(f)) next_.push_back(f);
        } else {
          addCutsOf(f, c);
        }
      }
      pruneCuts();
      free_.swap(next_);
    }
    // Only a split around the claim keeps the ways in (the seldom one finds them again).
    if (fitsKnown_) fits_.swap(nextFits_);
  }

  // The split while every rectangle is of use: the list is changed where it must be, from the
  // first rectangle the claim cuts to the last, and the ways in are moved to their rectangles' new
  // places.
  //
  // Only a rectangle that reaches the claim can hold a part cut around it: a part lies inside the
  // rectangle it was cut from and touches the claim's edge (the left part ends where the claim
  // begins, and so on), so whatever holds it overlaps the claim or touches it. Those that touch it
  // are found in the same loop, with a little room for the rounding of the parts' edges.
  void splitAround(const Rect& c) {
    // The rectangles the claim cuts, and those that touch it, are found first, in a loop that does
    // nothing else.
    hits_.clear();
    near_.clear();
    const double left = c.x - kEdgeRoom * (c.x + 1), top = c.y - kEdgeRoom * (c.y + 1);
    const double right = c.x + c.w, bottom = c.y + c.h;
    const Rect* list = free_.data();
    const size_t rects = free_.size();
    for (size_t r = 0; r < rects; ++r) {
      const Rect& o = list[r];
      if (o.y + o.h < top || o.x > right || o.x + o.w < left || o.y > bottom) continue;
      (overlaps(o, c) ? hits_ : near_).push_back(static_cast<uint32_t>(r));
    }
    // The parts of every rectangle cut, in list order, and which of them stay.
    parts_.clear();
    partsEnd_.clear();
    for (const uint32_t r : hits_) {
      cutsOf(free_[r], c, [&](const Rect& part) {
        if (isUsable(part)) parts_.push_back(part);
      });
      partsEnd_.push_back(static_cast<uint32_t>(parts_.size()));
    }
    keepPart_.resize(parts_.size());
    for (size_t a = 0; a < parts_.size(); ++a) keepPart_[a] = !isHeld(a);
    // Only the stretch from the first rectangle cut to the last changes: it is written anew, with
    // each cut rectangle's parts in its place, and the rest of the list moves up or down by the
    // difference. So are the ways in.
    const size_t first = hits_.front(), last = hits_.back();
    mid_.clear();
    nextFits_.clear();
    const size_t fits = fits_.size();
    size_t fit = 0, part = 0, h = 0;  // the first way in, part and cut rectangle not yet passed
    for (; fit < fits && fits_[fit].rect < first; ++fit) nextFits_.push_back(fits_[fit]);
    for (size_t r = first; r <= last; ++r) {
      if (r == hits_[h]) {
        while (fit < fits && fits_[fit].rect == r) ++fit;  // the cut rectangle's ways are gone
        for (; part < partsEnd_[h]; ++part) {
          if (!keepPart_[part]) continue;
          addFits(nextFits_, parts_[part], first + mid_.size());
          mid_.push_back(parts_[part]);
        }
        ++h;
        continue;
      }
      for (; fit < fits && fits_[fit].rect == r; ++fit) {
        nextFits_.push_back(fits_[fit]);
        nextFits_.back().rect = static_cast<uint32_t>(first + mid_.size());
      }
      mid_.push_back(list[r]);
    }
    const size_t end = first + mid_.size();  // where the rest of the list begins now
    for (; fit < fits; ++fit) {
      nextFits_.push_back(fits_[fit]);
      nextFits_.back().rect = static_cast<uint32_t>(fits_[fit].rect - (last + 1) + end);
    }
    if (end > last + 1) {
      free_.insert(free_.begin() + static_cast<std::ptrdiff_t>(last + 1), end - (last + 1), Rect{});
    } else if (end < last + 1) {
      free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(end),
                  free_.begin() + static_cast<std::ptrdiff_t>(last + 1));
    }
    std::copy(mid_.begin(), mid_.end(), free_.begin() + static_cast<std::ptrdiff_t>(first));
  }

  // Whether part a of a split around the claim lies inside a rectangle near the claim (even an
  // identical one) or inside another part (of two identical parts, the first stays).
  bool isHeld(size_t a) const {
    const Rect& r = parts_[a];
    for (const uint32_t q : near_) {
      if (inside(r, free_[q])) return true;
    }
    for (size_t b = 0; b < parts_.size(); ++b) {
      const Rect& o = parts_[b];
      if (b == a || !inside(r, o)) continue;
      const bool same = r.x == o.x && r.y == o.y && r.w == o.w && r.h == o.h;
      if (!same || b < a) return true;
    }
    return false;
  }

  // The parts of f around the claim c, in order: left, right, above, below.
  template <typename Add>
  static void cutsOf(const Rect& f, const Rect& c, Add&& add) {
    const double lw = c.x - f.x;
    if (lw > 0) add(Rect{f.x, f.y, lw, f.h});
    const double rw = f.x + f.w - (c.x + c.w);
    if (rw > 0) add(Rect{c.x + c.w, f.y, rw, f.h});
    const double ah = c.y - f.y;
    if (ah > 0) add(Rect{f.x, f.y, f.w, ah});
    const double bh = f.y + f.h - (c.y + c.h);
    if (bh > 0) add(Rect{f.x, c.y + c.h, f.w, bh});
  }

  // The usable parts of f around the claim c, in order, onto the end of the next list.
  void addCutsOf(const Rect& f, const Rect& c) {
    cutsOf(f, c, [&](const Rect& part) { addCut(part); });
  }

  bool isUsable(const Rect& r) const { return !(r.w < nextNeedW_ || r.h < nextNeedH_); }

  void addCut(const Rect& r) {
    if (!isUsable(r)) return;
    cut_.push_back(static_cast<uint32_t>(next_.size()));
    next_.push_back(r);
  }

  // For the seldom split that asks every rectangle: drops every newly cut part that lies inside
  // another rectangle of the list (of two identical parts the first stays), then closes the list up
  // in order. A claim cuts only a few parts, so they are kept as a short list of positions rather
  // than flags over the whole list, and the list is passed once for all of them: a rectangle that
  // cannot reach around the box the parts span together (its left edge right of every part's, and
  // so on) holds none of them and is passed by with four comparisons.
  void pruneCuts() {
    dropped_.clear();
    if (cut_.empty()) return;
    double maxX = -std::numeric_limits<double>::infinity(), maxY = maxX;
    double minRight = std::numeric_limits<double>::infinity(), minBottom = minRight;
    for (const uint32_t p : cut_) {
      const Rect& r = next_[p];
      maxX = std::max(maxX, r.x), maxY = std::max(maxY, r.y);
      minRight = std::min(minRight, r.x + r.w), minBottom = std::min(minBottom, r.y + r.h);
    }
    // The sizes and places are read once here: the loop below writes only its own flags.
    const Rect* list = next_.data();
    const size_t listSize = next_.size(), cuts = cut_.size();
    const uint32_t* cutAt = cut_.data();
    drop_.assign(cuts, 0);
    uint32_t* drop = drop_.data();
    for (size_t q = 0; q < listSize; ++q) {
      const Rect& o = list[q];
      // Most rectangles end above the parts (the parts lie around the lowest claim), so that is
      // asked first.
      if (o.y + o.h < minBottom || o.x > maxX || o.x + o.w < minRight || o.y > maxY) continue;
      for (size_t a = 0; a < cuts; ++a) {
        const uint32_t p = cutAt[a];
        const Rect& r = list[p];
        if (drop[a] || q == p || !inside(r, o)) continue;
        // Held by a rectangle that was there before, or by another part: of two identical parts,
        // the first stays.
        const bool same = r.x == o.x && r.y == o.y && r.w == o.w && r.h == o.h;
        drop[a] = !same || q < p || !std::binary_search(cutAt, cutAt + cuts, static_cast<uint32_t>(q));
      }
    }
    for (size_t a = 0; a < cuts; ++a) {
      if (drop[a]) dropped_.push_back(cutAt[a]);
    }
    if (dropped_.empty()) return;
    // cut_ is in list order, and so is dropped_.
    size_t out = dropped_.front(), d = 0;
    for (size_t q = out; q < next_.size(); ++q) {
      if (d < dropped_.size() && dropped_[d] == q) {
        ++d;
        continue;
      }
      next_[out++] = next_[q];
    }
    next_.resize(out);
  }

  const std::vector<PackSize>& sizes_;
  double width_, gap_;
  double top_ = 0;
  uint64_t work_ = 0;
  std::vector<PackPlace> place_;
  std::vector<Rect> free_, next_;
  std::vector<uint32_t> cut_, dropped_, hits_;
  // The rectangles that touch the claim without being cut by it, and the parts cut (partsEnd_:
  // where each cut rectangle's parts end), with whether each stays.
  std::vector<uint32_t> near_, partsEnd_;
  std::vector<Rect> parts_, mid_;
  std::vector<uint8_t> keepPart_;
  std::vector<uint32_t> drop_;  // 1 for each cut part to drop
  // Every way into the free list of a claim of fitsUW_ × fitsUH_ (turned too when fitsTurn_),
  // in list order, kept up to date through each split while the list is cut only around the
  // claims: copies of one design come one after the other in every order, and each copy after the
  // first needs only these and the parts its claim cut, not the whole list.
  std::vector<Fit> fits_, nextFits_;
  double fitsUW_ = 0, fitsUH_ = 0;
  bool fitsTurn_ = false, fitsKnown_ = false;
  std::vector<double> needW_, needH_;
  // The needs of the pieces after the one just placed; none before the first split.
  double nextNeedW_ = std::numeric_limits<double>::quiet_NaN(), nextNeedH_ = nextNeedW_;
};

}  // namespace

std::optional<PackResult> gangPack_(const std::vector<PackSize>& sizes, double width, double gap, bool turn) {
  size_t winner = 0;
  return packStandard(sizes, width, gap, turn, winner);
}

std::optional<PackResult> packStandard(const std::vector<PackSize>& sizes, double width, double gap,
                                       bool turn, size_t& winner) {
  winner = 0;
  if (sizes.empty()) return PackResult{};
  const size_t attempts = turn ? 2 * kOrders : kOrders;
  const unsigned cores = usableCores();

  if (sizes.size() < kParallelFrom || cores < 2) {
    std::array<std::vector<uint32_t>, kOrders> orders;
    for (size_t o = 0; o < kOrders; ++o) orders[o] = packOrder(sizes, o);
    Attempt attempt(sizes, width, gap);
    std::optional<PackResult> best;
    double bestTop = std::numeric_limits<double>::infinity();
    for (size_t a = 0; a < attempts; ++a) {
      if (!attempt.run(orders[a % kOrders], a >= kOrders, bestTop)) continue;
      bestTop = attempt.top();
      best = PackResult{bestTop - gap, attempt.place()};
      winner = a;
    }
    return best;
  }

  // Large packs run their attempts side by side. Each attempt is the same as it would be alone; the
  // result is still the lowest top, the earliest attempt in the table on a tie. Each puts its own
  // pieces in order, so that the sorts run side by side too (an order is sorted twice when the
  // pieces may turn, which costs less than sorting the four one after the other first).
  std::vector<std::optional<std::pair<double, std::vector<PackPlace>>>> done(attempts);
  std::atomic<double> doneTop{std::numeric_limits<double>::infinity()};
  const unsigned threads = static_cast<unsigned>(std::min<size_t>(attempts, cores));
  // Each thread reuses its attempt's buffers. Every attempt is made on its own thread and kept
  // apart from the others', so that threads never write to the same cache line.
  std::vector<std::unique_ptr<Attempt>> workers(threads);
  parallelFor(attempts, threads, [&](size_t a, unsigned worker) {
    std::unique_ptr<Attempt>& attempt = workers[worker];
    if (!attempt) attempt = std::make_unique<Attempt>(sizes, width, gap);
    const std::vector<uint32_t> order = packOrder(sizes, a % kOrders);
    if (!attempt->run(order, a >= kOrders, std::numeric_limits<double>::infinity(), &doneTop)) {
      return;
    }
    done[a].emplace(attempt->top(), attempt->place());
    double seen = doneTop.load();
    while (attempt->top() < seen && !doneTop.compare_exchange_weak(seen, attempt->top())) {
    }
  });
  std::optional<PackResult> best;
  for (size_t a = 0; a < attempts; ++a) {
    auto& d = done[a];
    if (d && (!best || d->first - gap < best->height)) {
      best = PackResult{d->first - gap, std::move(d->second)};
      winner = a;
    }
  }
  return best;
}

struct PackAttempt::Impl : Attempt {
  using Attempt::Attempt;
};

PackAttempt::PackAttempt(const std::vector<PackSize>& sizes, double width, double gap)
    : impl_(std::make_unique<Impl>(sizes, width, gap)) {}

PackAttempt::~PackAttempt() = default;

bool PackAttempt::run(const std::vector<uint32_t>& order, bool turn, double beatTop) {
  return impl_->run(order, turn, beatTop);
}

double PackAttempt::top() const {
  return impl_->top();
}

const std::vector<PackPlace>& PackAttempt::place() const {
  return impl_->place();
}

uint64_t PackAttempt::work() const {
  return impl_->work();
}

std::optional<double> packAttemptTop(const std::vector<PackSize>& sizes, double width, double gap,
                                     int attempt) {
  if (attempt < 1 || attempt > 8) return std::nullopt;
  Attempt a(sizes, width, gap);
  const size_t order = static_cast<size_t>(attempt - 1) % kOrders;
  if (!a.run(packOrder(sizes, order), attempt > 4, std::numeric_limits<double>::infinity()))
    return std::nullopt;
  return a.top();
}

}  // namespace ruvex
