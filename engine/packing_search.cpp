// The deeper packing search: fixed turns, more orders, and a seeded local search on the order and
// the turns of the pieces.
#include "engine/packing_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <utility>

#include "engine/parallel.h"

namespace ruvex {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The whole budget, in free rectangles passed, for an arrangement of up to kFullBudgetUpTo copies.
constexpr uint64_t kFullBudget = 12'000'000;
constexpr size_t kFullBudgetUpTo = 300;
// The starting layouts are tried this many at a time, side by side, the budget checked between.
constexpr size_t kSeedBatch = 8;
// What one attempt is reckoned to cost per piece, before it is run: a placement and the free
// rectangles of a typical list.
constexpr uint64_t kSeedWorkPerPiece = 64;
// The local search runs this many chains side by side, each with its own seed and share.
constexpr size_t kChains = 4;
constexpr size_t kIdleSteps = 10'000;
// The most steps a chain takes for each piece.
constexpr size_t kStepsPerPiece = 400;
// From this much work a search is spread over the cores.
constexpr uint64_t kWorkWorthThreads = 1'000'000;

// The threads worth handing `work` to: handing work over costs about as much as a small search.
unsigned threadsFor(uint64_t work) {
  return work >= kWorkWorthThreads ? usableCores() : 1;
}

// One way to lay the pieces: the order they are placed in, and which of them lie turned; or, when
// `chooses`, each piece turned or not as the bottom-left rule finds best at its turn.
struct Layout {
  std::vector<uint32_t> order;
  std::vector<uint8_t> turned;  // by piece index
  bool chooses = false;
};

// A layout once placed: its running bottom (gap included) and the places.
struct Placed {
  double top = kInfinity;
  Layout layout;
  std::vector<PackPlace> place;
};

// Places layouts, most with their turns fixed beforehand (every piece in its given orientation
// only), keeping the buffers between runs.
class FixedTurnPacker {
 public:
  FixedTurnPacker(const std::vector<PackSize>& sizes, double width, double gap)
      : sizes_(sizes), oriented_(sizes), attempt_(oriented_, width, gap) {}

  // Places the layout; false when a piece fits nowhere or the bottom reaches beatTop.
  bool run(const Layout& layout, double beatTop) {
    for (size_t i = 0; i < sizes_.size(); ++i) {
      oriented_[i] = layout.turned[i] && !layout.chooses ? PackSize{sizes_[i].h, sizes_[i].w} : sizes_[i];
    }
    return attempt_.run(layout.order, layout.chooses, beatTop);
  }

  double top() const { return attempt_.top(); }

  std::vector<PackPlace> place(const Layout& layout) const {
    std::vector<PackPlace> place = attempt_.place();
    if (layout.chooses) return place;
    for (size_t i = 0; i < place.size(); ++i) place[i].turned = layout.turned[i] != 0;
    return place;
  }

  // The layout as it came out, its turns fixed: placed again, it gives the same places.
  static Layout fixed(const Layout& layout, const std::vector<PackPlace>& place) {
    Layout out{layout.order, layout.turned, false};
    for (size_t i = 0; i < place.size(); ++i) out.turned[i] = place[i].turned;
    return out;
  }

  uint64_t work() const { return attempt_.work(); }
  const std::vector<PackSize>& oriented() const { return oriented_; }

 private:
  const std::vector<PackSize>& sizes_;
  std::vector<PackSize> oriented_;
  PackAttempt attempt_;
};

bool fitsAcross(double across, double width) {
  return across <= width;
}

// The turns of each orientation rule, for pieces that may turn: every short side across, every
// long side across, turned only where the turn lets two copies share the width that could not
// upright, and the turn that lays the most film-saving shelf of copies.
std::vector<std::vector<uint8_t>> fixedTurns(const std::vector<PackSize>& sizes, double width, double gap) {
  const double strip = width + gap;
  const auto shelfCost = [&](double across, double along) {
    const double perRow = std::floor(strip / (across + gap));
    return (along + gap) / perRow;
  };
  std::vector<std::vector<uint8_t>> rules(4, std::vector<uint8_t>(sizes.size(), 0));
  for (size_t i = 0; i < sizes.size(); ++i) {
    const double w = sizes[i].w, h = sizes[i].h;
    const bool uprightFits = fitsAcross(w, width), turnedFits = fitsAcross(h, width);
    if (w == h || !turnedFits) continue;
    const auto pick = [&](bool turn) { return static_cast<uint8_t>(turn || !uprightFits); };
    rules[0][i] = pick(w > h);
    rules[1][i] = pick(h > w);
    rules[2][i] = pick(2 * (w + gap) > strip && 2 * (h + gap) <= strip);
    rules[3][i] = pick(uprightFits && shelfCost(h, w) < shelfCost(w, h));
  }
  return rules;
}

// Piece indices sorted by key, smallest first, equal keys by index.
template <typename Key>
std::vector<uint32_t> sortedBy(size_t n, Key&& key) {
  std::vector<double> k(n);
  for (size_t i = 0; i < n; ++i) k[i] = key(i);
  std::vector<uint32_t> idx(n);
  std::iota(idx.begin(), idx.end(), 0u);
  std::stable_sort(idx.begin(), idx.end(), [&](uint32_t a, uint32_t b) { return k[a] < k[b]; });
  return idx;
}

// Orders beyond the packer's four, over the sizes as they will lie: longest perimeter first, and
// the copies of one size together, the sizes with the most film between them first.
std::vector<std::vector<uint32_t>> extraOrders(const std::vector<PackSize>& sizes, double gap) {
  std::vector<std::vector<uint32_t>> orders;
  orders.push_back(sortedBy(sizes.size(), [&](size_t i) { return -(sizes[i].w + sizes[i].h); }));
  std::map<std::pair<double, double>, double> groupArea;
  for (const PackSize& s : sizes) groupArea[{s.w, s.h}] += (s.w + gap) * (s.h + gap);
  orders.push_back(sortedBy(sizes.size(), [&](size_t i) {
    // Groups by their area, then by size so copies stay together, largest first.
    const double area = groupArea[{sizes[i].w, sizes[i].h}];
    return -(area * 1e6 + sizes[i].h * 1e3 + sizes[i].w * 1e-3);
  }));
  return orders;
}

// The starting layouts: every orientation rule (where pieces may turn) with the packer's orders
// and the extra ones, and the extra orders upright.
std::vector<Layout> seedLayouts(const std::vector<PackSize>& sizes, double width, double gap, bool turn,
                                const SearchParts& parts) {
  std::vector<std::vector<uint8_t>> turns{std::vector<uint8_t>(sizes.size(), 0)};
  if (turn && parts.fixedTurns) {
    for (std::vector<uint8_t>& t : fixedTurns(sizes, width, gap)) {
      if (std::find(turns.begin(), turns.end(), t) == turns.end()) turns.push_back(std::move(t));
    }
  }
  std::vector<Layout> seeds;
  std::vector<PackSize> oriented(sizes.size());
  for (size_t t = 0; t < turns.size(); ++t) {
    for (size_t i = 0; i < sizes.size(); ++i) {
      oriented[i] = turns[t][i] ? PackSize{sizes[i].h, sizes[i].w} : sizes[i];
    }
    // All upright, the packer's own orders were its first attempts.
    if (t > 0) {
      for (size_t o = 0; o < 4; ++o) seeds.push_back({packOrder(oriented, o), turns[t]});
    }
    if (!parts.moreOrders) continue;
    for (std::vector<uint32_t>& order : extraOrders(oriented, gap)) {
      // Upright, the extra orders are also tried with the turn chosen piece by piece.
      if (t == 0 && turn) seeds.push_back({order, turns[t], true});
      seeds.push_back({std::move(order), turns[t]});
    }
  }
  return seeds;
}

// One step of the local search from `from`: two pieces swapped in the order, one moved to another
// place in it, a run of copies of one size moved together, or (where pieces may turn) one piece or
// every piece of its size turned the other way. False when the step changes nothing that matters.
bool neighbour(const std::vector<PackSize>& sizes, double width, bool turn, std::mt19937_64& rng,
               const Layout& from, Layout& to) {
  const size_t n = from.order.size();
  to = from;
  const auto pick = [&](size_t m) { return static_cast<size_t>(rng() % m); };
  const uint64_t kind = rng() % 100;
  if (turn && kind < 30) {
    const size_t piece = pick(n);
    const PackSize& s = sizes[piece];
    if (s.w == s.h) return false;
    const bool all = kind < 15;
    bool changed = false;
    for (size_t i = 0; i < n; ++i) {
      if (i != piece && !(all && sizes[i].w == s.w && sizes[i].h == s.h)) continue;
      const uint8_t turned = !from.turned[i];
      if (!fitsAcross(turned ? sizes[i].h : sizes[i].w, width)) continue;
      to.turned[i] = turned;
      changed = true;
    }
    return changed;
  }
  const size_t a = pick(n), b = pick(n);
  if (a == b) return false;
  const uint32_t pa = from.order[a], pb = from.order[b];
  const bool same =
      sizes[pa].w == sizes[pb].w && sizes[pa].h == sizes[pb].h && from.turned[pa] == from.turned[pb];
  if (same) return false;
  const auto alike = [&](uint32_t p, uint32_t q) {
    return sizes[p].w == sizes[q].w && sizes[p].h == sizes[q].h && from.turned[p] == from.turned[q];
  };
  if (kind < 55) {
    std::swap(to.order[a], to.order[b]);
  } else if (kind < 80) {
    // The run of copies alike around a, moved whole to start where b is (or end there, moving down).
    size_t first = a, last = a + 1;
    while (first > 0 && alike(from.order[first - 1], pa)) --first;
    while (last < n && alike(from.order[last], pa)) ++last;
    if (b >= first && b < last) return false;
    const auto at = [&](size_t k) { return to.order.begin() + static_cast<std::ptrdiff_t>(k); };
    if (b < first) {
      std::rotate(at(b), at(first), at(last));
    } else {
      std::rotate(at(first), at(last), at(b + 1));
    }
  } else if (a < b) {
    std::rotate(to.order.begin() + static_cast<std::ptrdiff_t>(a),
                to.order.begin() + static_cast<std::ptrdiff_t>(a) + 1,
                to.order.begin() + static_cast<std::ptrdiff_t>(b) + 1);
  } else {
    std::rotate(to.order.begin() + static_cast<std::ptrdiff_t>(b),
                to.order.begin() + static_cast<std::ptrdiff_t>(a),
                to.order.begin() + static_cast<std::ptrdiff_t>(a) + 1);
  }
  return true;
}

// One chain of the local search: from `start`, steps that keep the sheet no longer are taken,
// until `share` work is spent. The shortest layout met, and the work spent.
std::pair<Placed, uint64_t> localSearch(const std::vector<PackSize>& sizes, double width, double gap,
                                        bool turn, const Placed& start, double floorTop, uint64_t share,
                                        uint64_t seed) {
  FixedTurnPacker packer(sizes, width, gap);
  std::mt19937_64 rng(seed);
  Placed best = start;
  Layout current = FixedTurnPacker::fixed(start.layout, start.place), next;
  double currentTop = start.top;
  // Between layouts of the same length the one whose pieces sit lower is kept: it leaves more room
  // above the last row for a step to empty it.
  const auto settledOf = [&](const std::vector<PackPlace>& place) {
    double sum = 0;
    for (size_t i = 0; i < place.size(); ++i) sum += place[i].y + (place[i].turned ? sizes[i].w : sizes[i].h);
    return sum;
  };
  double currentSettled = settledOf(start.place);
  // Steps that change nothing cost no work; this many of them in a row mean there is nothing left
  // to change (every piece the same, say).
  size_t idle = 0;
  // A few pieces have few layouts: their chain ends long before its share.
  const size_t mostSteps = kStepsPerPiece * sizes.size();
  for (size_t steps = 0;
       packer.work() < share && idle < kIdleSteps && best.top > floorTop && steps < mostSteps; ++steps) {
    if (!neighbour(sizes, width, turn, rng, current, next)) {
      ++idle;
      continue;
    }
    idle = 0;
    if (!packer.run(next, std::nextafter(currentTop, kInfinity))) continue;
    const double settled = settledOf(packer.place(next));
    if (packer.top() == currentTop && settled > currentSettled) continue;
    currentTop = packer.top();
    currentSettled = settled;
    std::swap(current, next);
    if (currentTop < best.top) best = Placed{currentTop, current, packer.place(current)};
  }
  return {std::move(best), packer.work()};
}

// The seeds tried side by side a batch at a time against the packer's top, while the budget lasts.
// The shortest ones, best first.
std::vector<Placed> trySeeds(const std::vector<PackSize>& sizes, double width, double gap, bool turn,
                             double beatTop, double floorTop, uint64_t& budget, const SearchParts& parts) {
  const std::vector<Layout> seeds = seedLayouts(sizes, width, gap, turn, parts);
  std::vector<Placed> found;
  std::vector<std::unique_ptr<FixedTurnPacker>> workers(threadsFor(budget));
  double bestTop = beatTop;
  // A batch is begun only when the budget is likely to cover it, judged by what an attempt over
  // this many pieces costs, so that a large pack with little budget is not searched at all.
  const uint64_t attemptWork = kSeedWorkPerPiece * sizes.size();
  for (size_t from = 0; from < seeds.size() && bestTop > floorTop; from += kSeedBatch) {
    const size_t count = std::min<uint64_t>({kSeedBatch, seeds.size() - from, budget / attemptWork});
    if (count == 0) break;
    std::vector<std::optional<Placed>> done(count);
    std::vector<uint64_t> spent(count, 0);
    parallelFor(count, static_cast<unsigned>(workers.size()), [&](size_t k, unsigned worker) {
      std::unique_ptr<FixedTurnPacker>& packer = workers[worker];
      if (!packer) packer = std::make_unique<FixedTurnPacker>(sizes, width, gap);
      const uint64_t before = packer->work();
      const Layout& seed = seeds[from + k];
      if (packer->run(seed, beatTop)) done[k] = Placed{packer->top(), seed, packer->place(seed)};
      spent[k] = packer->work() - before;
    });
    for (size_t k = 0; k < count; ++k) {
      budget -= std::min(budget, spent[k]);
      if (!done[k]) continue;
      bestTop = std::min(bestTop, done[k]->top);
      found.push_back(std::move(*done[k]));
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Placed& a, const Placed& b) { return a.top < b.top; });
  return found;
}

}  // namespace

std::optional<PackSearch> packSearchOf(std::string_view name) {
  if (name == "standard") return PackSearch::Standard;
  if (name == "deep") return PackSearch::Deep;
  return std::nullopt;
}

std::string_view packSearchName(PackSearch search) {
  return search == PackSearch::Deep ? "deep" : "standard";
}

uint64_t deepSearchBudget(size_t copies) {
  if (copies <= kFullBudgetUpTo) return kFullBudget;
  const double share = static_cast<double>(kFullBudgetUpTo) / static_cast<double>(copies);
  return static_cast<uint64_t>(static_cast<double>(kFullBudget) * share * share);
}

std::optional<PackResult> gangSearchPack_(const std::vector<PackSize>& sizes, double width, double gap,
                                          bool turn, PackSearch search, uint64_t& budget,
                                          const SearchParts& parts) {
  size_t winner = 0;
  std::optional<PackResult> standard = packStandard(sizes, width, gap, turn, winner);
  if (!standard || search == PackSearch::Standard || sizes.size() < 2) return standard;
  // A budget that cannot pay for one attempt over these pieces is not spent at all: a large pack
  // is not held up working out layouts it could never try.
  const uint64_t attemptWork = kSeedWorkPerPiece * sizes.size();
  if (budget < attemptWork) return standard;

  // The packer's own result, with the turns it chose fixed, places exactly as it did.
  Placed packed;
  packed.top = standard->height + gap;
  packed.layout.order = packOrder(sizes, winner % 4);
  packed.layout.turned.resize(sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) packed.layout.turned[i] = standard->place[i].turned;
  packed.place = standard->place;

  // No layout can end above the lower bound; one that reaches it is left as it is.
  const double floorTop = packLowerBound(sizes, width, gap, turn) + gap;
  if (packed.top <= floorTop) return standard;
  std::vector<Placed> starts = trySeeds(sizes, width, gap, turn, packed.top, floorTop, budget, parts);
  starts.insert(starts.begin(), packed);
  std::stable_sort(starts.begin(), starts.end(),
                   [](const Placed& a, const Placed& b) { return a.top < b.top; });

  std::vector<std::pair<Placed, uint64_t>> chains(kChains);
  const uint64_t share = parts.localSearch ? budget / kChains : 0;
  if (share >= attemptWork) {
    parallelFor(kChains, threadsFor(budget), [&](size_t c, unsigned) {
      chains[c] =
          localSearch(sizes, width, gap, turn, starts[c % starts.size()], floorTop, share, 0x5eed0000u + c);
    });
  }
  const Placed* best = &starts.front();
  for (const auto& [placed, spent] : chains) {
    budget -= std::min(budget, spent);
    if (placed.top < best->top) best = &placed;
  }
  if (!(best->top < packed.top)) return standard;
  return PackResult{best->top - gap, best->place};
}

double packLowerBound(const std::vector<PackSize>& sizes, double width, double gap, bool turn) {
  if (sizes.empty()) return 0;
  const double strip = width + gap;
  // Each piece's claims (across, along) in the orientations that fit.
  struct Claims {
    double across[2], along[2];
    int count = 0;
  };
  std::vector<Claims> claims;
  double tallest = 0, stack = 0;
  std::vector<double> acrossSizes;
  for (const PackSize& s : sizes) {
    Claims c;
    if (fitsAcross(s.w, width)) c.across[c.count] = s.w + gap, c.along[c.count++] = s.h + gap;
    if (turn && s.w != s.h && fitsAcross(s.h, width))
      c.across[c.count] = s.h + gap, c.along[c.count++] = s.w + gap;
    if (c.count == 0) continue;
    const double along = *std::min_element(c.along, c.along + c.count);
    const double narrowest = *std::min_element(c.across, c.across + c.count);
    tallest = std::max(tallest, along - gap);
    // No two pieces wider than half the strip in every orientation can share a stretch of film.
    if (2 * narrowest > strip) stack += along;
    for (int k = 0; k < c.count; ++k) acrossSizes.push_back(c.across[k]);
    claims.push_back(c);
  }
  // The film the claims cover, each claim's width first mapped by a function under which pieces
  // side by side never add up to more than the strip: at every line across the film the claims it
  // meets take no more than the strip, so the mapped areas over the strip bound the length.
  const auto coveredWith = [&](auto&& mapped) {
    double area = 0;
    for (const Claims& c : claims) {
      double least = kInfinity;
      for (int k = 0; k < c.count; ++k) least = std::min(least, mapped(c.across[k]) * c.along[k]);
      area += least;
    }
    return area / strip - gap;
  };
  double best = coveredWith([](double across) { return across; });
  // Fekete and Schepers' functions: a claim between two k+1-ths of the strip counts as k-ths.
  for (int k = 1; k <= 6; ++k) {
    best = std::max(best, coveredWith([&](double across) {
                      const double scaled = (k + 1) * across / strip;
                      return scaled == std::floor(scaled) ? across : std::floor(scaled) * strip / k;
                    }));
  }
  // A claim too wide to leave room for one of width lambda beside it counts as the whole strip,
  // and those narrower than lambda as nothing.
  std::sort(acrossSizes.begin(), acrossSizes.end());
  acrossSizes.erase(std::unique(acrossSizes.begin(), acrossSizes.end()), acrossSizes.end());
  const size_t step = std::max<size_t>(1, acrossSizes.size() / 32);
  for (size_t i = 0; i < acrossSizes.size(); i += step) {
    const double lambda = acrossSizes[i];
    if (2 * lambda > strip) break;
    best = std::max(best, coveredWith([&](double across) {
                      return across > strip - lambda ? strip : across < lambda ? 0 : across;
                    }));
  }
  return std::max({best, tallest, stack - gap, 0.0});
}

}  // namespace ruvex
