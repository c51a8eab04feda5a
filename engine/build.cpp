// The sheet build pipeline.
#include "engine/build.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <map>
#include <memory>

#include "engine/arrange.h"
#include "engine/colour_rules.h"
#include "engine/gang_error.h"
#include "engine/grid.h"
#include "engine/guides.h"
#include "engine/number_text.h"
#include "engine/parallel.h"
#include "engine/png_reader.h"
#include "engine/resample.h"
#include "engine/trim.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace ruvex {

namespace {

// Always with a full stop: the window's toolkit sets the process locale from the desktop, and a
// German desktop would otherwise read "21,50 in".
std::string twoDecimals(double inches) {
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, inches, std::chars_format::fixed, 2);
  return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("?");
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    if (!out.empty()) out += '\n';
    out += l;
  }
  return out;
}

void failIf(const std::vector<std::string>& problems) {
  if (!problems.empty()) throw GangError(joinLines(problems));
}

std::string customerOfKey(std::string_view key) {
  const size_t at = key.find(" / ");
  return at == std::string_view::npos ? std::string() : std::string(key.substr(0, at));
}

// One accepted design or filler on its way onto the sheet.
struct Prepared {
  std::string itemNumber;
  std::string name;
  std::string customer;
  bool shop = false;
  DecodedImage picture;  // decoded, then resampled onto the grid
  Box box;
  ProfileFacts profile;
  double dpi = 0;
  int64_t qty = 1;
  double gridW = 0;  // size on the grid, known before the picture is brought there
  double gridH = 0;
  int depth = 8;  // the picture's, which resampling keeps
  std::optional<std::vector<uint8_t>> icc;
  // A design's picture is brought onto the grid beside the rest of the build: the arrangement
  // needs only its size, and the writer waits for the picture when its first rows are composed.
  // Until then only this task touches the picture. Declared last, so that it is waited for before
  // anything it uses goes.
  std::shared_future<void> onGrid;
};

// The film: stage 7's numbers, worked out before anything is read so that a design that could
// never go on it is not brought onto the grid for nothing.
struct Geometry {
  double sheetW = 0;
  double edge = 0;
  double gap = 0;
  double usable = 0;
  LayoutMode mode = LayoutMode::Tight;
  bool turns = true;
};

Geometry geometryOf(const BuildOptions& opts) {
  if (std::string problem = gangSizesProblem_(opts); !problem.empty()) throw GangError(problem);
  Geometry g;
  g.sheetW = px(opts.widthIn && *opts.widthIn != 0 ? *opts.widthIn : 22);
  g.edge = px(opts.edgeIn.value_or(0.25));
  g.gap = px(opts.gapIn.value_or(0.25));
  g.usable = g.sheetW - 2 * g.edge;
  g.mode = layoutModeOf(opts);
  g.turns = gangModeTurns_(g.mode);
  return g;
}

bool fitsTheWidth(const Geometry& g, double w, double h) {
  return w <= g.usable || (g.turns && h <= g.usable);
}

// The size of box at dpi on the grid, as gangPxSize_ computes it, in numbers that cannot overflow.
std::pair<double, double> gridSize(const Box& box, double dpi) {
  return {std::max(1.0, std::floor(box.w / dpi * kGrid + 0.5)),
          std::max(1.0, std::floor(box.h / dpi * kGrid + 0.5))};
}

// Whether a picture of w x h on the grid can be held at all.
bool isHoldable(double w, double h, int depth) {
  return w <= kMaxSheetHeightPx && h <= kMaxSheetHeightPx &&
         w * h * 4 * (depth / 8) <= double(kMaxPreparedBytes);
}

void report(const BuildOptions& opts, const std::string& text) {
  if (opts.onStep) opts.onStep(text);
}

// A picture without pixels has no art to trim to, even with trimming off.
std::optional<Box> artBox(const DecodedImage& img, bool trim, double faint) {
  if (img.w == 0 || img.h == 0) return std::nullopt;
  if (!trim) return Box{0, 0, double(img.w), double(img.h)};
  return gangTrimBox_(img, faint);
}

// Gives the pages of px's room beyond its samples back to the system, without moving the samples:
// the trimmed-away film of a large picture is not held while its art is resampled.
template <class T>
void releaseUnusedRoom(std::vector<T>& px) {
#if defined(__linux__) && defined(MADV_DONTNEED)
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  if (page == 0 || page == static_cast<uintptr_t>(-1)) return;
  const auto used = reinterpret_cast<uintptr_t>(px.data() + px.size());
  const auto room = reinterpret_cast<uintptr_t>(px.data() + px.capacity());
  const uintptr_t from = (used + page - 1) / page * page;
  const uintptr_t to = room / page * page;
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#else
  (void)px;
#endif
}

// Moves the rows of box to the front of the picture's own samples and makes the picture the box.
template <class T>
void cropInPlace(std::vector<T>& px, uint32_t w, const Box& box) {
  const auto x0 = static_cast<size_t>(box.x), y0 = static_cast<size_t>(box.y);
  const auto bw = static_cast<size_t>(box.w), bh = static_cast<size_t>(box.h);
  for (size_t i = 0; i < bh; ++i) {
    // The source row never lies before its new place, so each row moves up or stays.
    std::memmove(px.data() + i * bw * 4, px.data() + ((y0 + i) * w + x0) * 4, bw * 4 * sizeof(T));
  }
  px.resize(bw * bh * 4);
  releaseUnusedRoom(px);
}

void bringOntoGrid(Prepared& p) {
  const PxSize size = gangPxSize_(p.box, p.dpi, kGrid);
  Box box = p.box;
  const bool isWhole = box.x == 0 && box.y == 0 && box.w == p.picture.w && box.h == p.picture.h;
  const bool isCopied = size.w == box.w && size.h == box.h;
  if (!isWhole && !isCopied) {
    // The art is resampled from its own rows rather than from a cut-out beside the picture: a
    // 600-DPI design would otherwise hold its art twice at full size.
    if (p.picture.depth == 16) {
      cropInPlace(p.picture.px16, p.picture.w, box);
    } else {
      cropInPlace(p.picture.px, p.picture.w, box);
    }
    p.picture.w = static_cast<uint32_t>(box.w);
    p.picture.h = static_cast<uint32_t>(box.h);
    box = Box{0, 0, box.w, box.h};
  }
  p.picture = gangResample_(std::move(p.picture), box, size.w, size.h);
}

// What a picture of w x h pixels at depth takes.
uint64_t bytesOf(double w, double h, int depth) {
  return static_cast<uint64_t>(w * h) * 4 * static_cast<uint64_t>(depth / 8);
}

// What reading one design gave: the design on the grid, or the problem that keeps it off the
// sheet; its DPI warning and the dust it cleared either way.
struct DesignOutcome {
  std::optional<Prepared> prepared;
  std::string problem;
  std::string warning;
  uint64_t dust = 0;
};

// Decodes, tests, trims and classifies one design; its picture is brought onto the grid once the
// build takes it in.
DesignOutcome readDesign(const DesignFile& d, const BuildOptions& opts, const Geometry& geo, double minDpi,
                         double faint) {
  DesignOutcome out;
  const std::string& name = d.name.empty() ? d.itemNumber : d.name;
  Prepared p;
  try {
    p.picture = gangDecode_(d.bytes, name);
  } catch (const GangError& e) {
    out.problem = e.what();
    return out;
  }
  if (isUsableDpi(d.dpi)) p.picture.dpi = d.dpi;
  if (!isUsableDpi(p.picture.dpi)) {
    out.problem = gangDpiProblem_(name, std::nullopt, minDpi);
    return out;
  }
  out.warning = gangDpiProblem_(name, p.picture.dpi, minDpi);
  if (opts.stripDust) out.dust = gangStripDust_(p.picture, faint);
  const std::optional<Box> box = artBox(p.picture, opts.trim, faint);
  if (!box) {
    out.problem = name + " is completely transparent";
    return out;
  }
  p.box = *box;
  p.profile = gangProfile_(p.picture);
  p.itemNumber = d.itemNumber;
  p.name = name;
  p.customer = d.customer && !d.customer->empty() ? *d.customer : customerOfKey(d.itemNumber);
  p.dpi = *p.picture.dpi;
  p.qty = d.qty <= 0 ? 1 : d.qty;  // missing or 0 counts as 1; the callers refuse negatives
  p.depth = p.picture.depth;
  p.icc = p.picture.icc;
  std::tie(p.gridW, p.gridH) = gridSize(p.box, p.dpi);
  if (!fitsTheWidth(geo, p.gridW, p.gridH)) {
    p.picture = DecodedImage{};  // the width check turns it away; its picture is never needed
  } else if (!isHoldable(p.gridW, p.gridH, p.picture.depth)) {
    out.problem = name + " is " + twoDecimals(p.gridW / kGrid) + " × " + twoDecimals(p.gridH / kGrid) +
                  " in — too large to put on a sheet";
    return out;
  }
  out.prepared = std::move(p);
  return out;
}

// What a design read without being brought onto the grid will hold there: nothing when the build
// refuses it or turns it away for its width.
uint64_t heldOnGrid(const Geometry& geo, const DesignOutcome& o) {
  if (!o.prepared || !fitsTheWidth(geo, o.prepared->gridW, o.prepared->gridH)) return 0;
  return bytesOf(o.prepared->gridW, o.prepared->gridH, o.prepared->depth);
}

// Designs read ahead hold at most about this many bytes of decoded samples between them (one
// design alone may take more). A design read holds its file twice and its samples while it is
// brought onto the grid, beside the designs already there and, soon, the sheet being written;
// more ahead raised the build's peak without making it faster, the largest being read first.
constexpr uint64_t kReadAheadBytes = uint64_t{192} << 20;

// The decoded size a design's header promises; 0 when there is no readable header (its reading
// fails at once).
uint64_t decodedBytes(const DesignFile& d) {
  try {
    const PngHeader h = readPngHeader(d.bytes, "");
    return uint64_t{h.w} * h.h * 4 * static_cast<uint64_t>(h.depth() / 8);
  } catch (const std::exception&) {
    return 0;
  }
}

// Reads designs on other threads ahead of the one in turn and hands the outcomes back in list
// order. The designs are started largest first, so that the longest read does not begin last,
// at most `window` at a time and, beyond the first, within kReadAheadBytes of decoded samples
// between them; the one in turn is started whenever it has not been yet.
class DesignReader {
 public:
  DesignReader(const std::vector<DesignFile>& designs, const BuildOptions& opts, const Geometry& geo,
               double minDpi, double faint)
      : designs_(designs),
        opts_(opts),
        geo_(geo),
        minDpi_(minDpi),
        faint_(faint),
        window_(std::min<size_t>(6, usableCores())),
        bytes_(designs.size()),
        started_(designs.size()) {
    for (size_t i = 0; i < designs.size(); ++i) bytes_[i] = decodedBytes(designs[i]);
    order_.resize(designs.size());
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) { return bytes_[a] > bytes_[b]; });
  }

  // The next design's outcome, in list order.
  DesignOutcome next() {
    const size_t i = turn_++;
    startAhead();
    if (!started_[i]) start(i);
    auto it = running_.find(i);
    DesignOutcome outcome = it->second.get();
    running_.erase(it);
    aheadBytes_ -= bytes_[i];
    return outcome;
  }

 private:
  void startAhead() {
    while (running_.size() < window_) {
      while (nextInOrder_ < order_.size() && started_[order_[nextInOrder_]]) ++nextInOrder_;
      if (nextInOrder_ == order_.size()) return;
      const size_t i = order_[nextInOrder_];
      if (!running_.empty() && aheadBytes_ + bytes_[i] > kReadAheadBytes) return;
      start(i);
    }
  }

  void start(size_t i) {
    started_[i] = true;
    aheadBytes_ += bytes_[i];
    running_.emplace(i, std::async(std::launch::async, readDesign, std::cref(designs_[i]), std::cref(opts_),
                                   std::cref(geo_), minDpi_, faint_));
  }

  const std::vector<DesignFile>& designs_;
  const BuildOptions& opts_;
  const Geometry& geo_;
  const double minDpi_;
  const double faint_;
  const size_t window_;
  std::vector<uint64_t> bytes_;  // decoded samples each design's header promises
  std::vector<size_t> order_;    // the designs, largest first
  std::vector<bool> started_;
  std::map<size_t, std::future<DesignOutcome>> running_;
  size_t nextInOrder_ = 0;
  size_t turn_ = 0;
  uint64_t aheadBytes_ = 0;
};

// One build on its way: the options, the film, what has been accepted so far and the problems
// found. Each stage is one member function; gangBuild_ runs them in order.
class BuildRun {
 public:
  explicit BuildRun(const BuildOptions& opts)
      : opts_(opts),
        geo_(geometryOf(opts)),
        minDpi_(opts.minDpi && *opts.minDpi != 0 ? *opts.minDpi : kMinDpiDefault),
        faint_(opts.faint.value_or(GANG_FAINT_)) {}

  BuildResult& result() { return result_; }

  // The designs, in list order. A few are read ahead on other threads while the one in turn is
  // taken in; what the caller hears and the order of every text stay those of one design after
  // another. Every design's problem is reported together.
  void readDesigns(std::vector<DesignFile>& designs) {
    refuseWhatCannotBeHeld(designs);
    DesignReader reader(designs, opts_, geo_, minDpi_, faint_);
    for (DesignFile& d : designs) {
      report(opts_, "Reading " + d.itemNumber + "…");
      DesignOutcome outcome = reader.next();
      if (!outcome.warning.empty()) result_.warnings.push_back(std::move(outcome.warning));
      result_.dustCleared += outcome.dust;
      if (!outcome.prepared) {
        problems_.push_back(std::move(outcome.problem));
        continue;
      }
      Prepared& p = kept_.emplace_back(std::move(*outcome.prepared));
      if (fitsTheWidth(geo_, p.gridW, p.gridH)) {  // otherwise the width check stops the build
        holdOnGrid(p.gridW, p.gridH, p.depth);
        p.onGrid = std::async(std::launch::async, bringOntoGrid, std::ref(p)).share();
      }
      if (opts_.dropBytes) std::vector<uint8_t>().swap(d.bytes);
    }
    failIf(problems_);
    if (kept_.empty()) throw GangError("Nothing to put on the sheet.");
  }

  // The fillers, only when they are wanted. One that cannot be used is left out with a warning;
  // one without a usable DPI is a problem.
  void readFillers() {
    if (!opts_.fillGaps || !opts_.fillers) return;
    for (const FillerFile& f : *opts_.fillers) {
      const std::string name = !f.name.empty() ? f.name : !f.id.empty() ? f.id : "filler";
      if (!f.bytes) {
        result_.warnings.push_back(name + " could not be read, so it was not used as a filler.");
        continue;
      }
      try {
        readFiller(f, name);
      } catch (const std::exception& e) {
        const std::string text = failureText(e, "a filler");
        const std::string reason = !text.empty() ? text : "not a usable PNG";
        result_.warnings.push_back(name + " could not be read (" + reason +
                                   "), so it was not used as a filler.");
      }
    }
  }

  // Whether the colour profiles can share a sheet.
  void checkProfiles() {
    std::vector<NamedProfile> named;
    for (const Prepared& p : kept_) named.push_back({p.name, p.profile});
    for (const Prepared& p : fillers_) named.push_back({p.name, p.profile});
    for (std::string& problem : gangProfileProblems_(named)) problems_.push_back(std::move(problem));
    failIf(problems_);
  }

  // The sheet's depth and colour tagging, and every design's size on the grid.
  void chooseDepthAndProfile() {
    for (const auto* group : {&kept_, &fillers_}) {
      for (const Prepared& p : *group) {
        if (p.depth == 16) result_.depth = 16;
        if (!icc_ && !p.profile.srgbLike && p.icc) icc_ = p.icc;
      }
    }
    for (const Prepared& p : kept_) {
      result_.designs.push_back(
          {p.itemNumber, static_cast<uint32_t>(p.gridW), static_cast<uint32_t>(p.gridH), p.dpi, p.qty});
    }
  }

  void checkWidths() {
    for (const Prepared& p : kept_) {
      if (!fitsTheWidth(geo_, p.gridW, p.gridH)) {
        problems_.push_back(p.name + " is " + twoDecimals(p.gridW / kGrid) + " in wide — more than the " +
                            twoDecimals(geo_.usable / kGrid) + " in a sheet can take");
      }
    }
    failIf(problems_);
  }

  // The pieces, copies of one design next to each other.
  std::vector<Piece> piecesOfDesigns() const {
    int64_t copies = 0;
    for (const Prepared& p : kept_) {
      if (p.qty > kMaxBuildCopies || (copies += p.qty) > kMaxBuildCopies) {
        throw GangError("A build can make at most " + std::to_string(kMaxBuildCopies) + " copies.");
      }
    }
    std::vector<Piece> pieces;
    pieces.reserve(static_cast<size_t>(copies));
    for (size_t k = 0; k < kept_.size(); ++k) {
      for (int64_t c = 0; c < kept_[k].qty; ++c) {
        pieces.push_back(Piece{kept_[k].gridW, kept_[k].gridH, kept_[k].customer, k});
      }
    }
    return pieces;
  }

  // The fillers brought onto the grid, as the arrangement is offered them.
  std::vector<FillerSpec> fillersOntoGrid() {
    std::vector<FillerSpec> specs;
    for (size_t k = 0; k < fillers_.size(); ++k) {
      Prepared& f = fillers_[k];
      const auto [fw, fh] = gridSize(f.box, f.dpi);
      if (fw > geo_.usable && fh > geo_.usable) {
        result_.warnings.push_back(f.name + " is wider than the sheet, so it was not used as a filler.");
        continue;
      }
      if (!isHoldable(fw, fh, f.picture.depth)) {
        result_.warnings.push_back(f.name + " is too large for the sheet, so it was not used as a filler.");
        continue;
      }
      bringOntoGrid(f);
      holdOnGrid(f.picture.w, f.picture.h, f.depth);
      // The arrangement tells fillers apart by id; a repeated id would be the same filler again.
      if (!fillerById_.emplace(f.itemNumber, k).second) continue;
      specs.push_back(FillerSpec{f.itemNumber, double(f.picture.w), double(f.picture.h), f.customer, f.shop});
    }
    return specs;
  }

  // The usable length of a sheet (0 for no limit); every piece must fit on one, upright or turned.
  double lengthLimit(const std::vector<Piece>& pieces) {
    if (!hasMaxLength()) return 0;
    const double maxLen = px(*opts_.maxLengthIn) - 2 * geo_.edge;
    for (const Piece& piece : pieces) {
      const bool upright = piece.w <= geo_.usable && piece.h <= maxLen;
      const bool turned = geo_.turns && piece.h <= geo_.usable && piece.w <= maxLen;
      if (!upright && !turned) {
        problems_.push_back(kept_[piece.src].name + " is " + twoDecimals(piece.w / kGrid) + " × " +
                            twoDecimals(piece.h / kGrid) + " in — it does not fit on a " +
                            shortestNumber(*opts_.maxLengthIn) + " in long sheet");
      }
    }
    failIf(problems_);
    return maxLen;
  }

  std::vector<ArrangedSheet> arrange(const std::vector<Piece>& pieces, const std::vector<FillerSpec>& specs,
                                     double maxLen) const {
    std::optional<double> fillerMax = 20;
    if (opts_.fillerMax) {
      const double v = std::trunc(*opts_.fillerMax);
      fillerMax = std::isnan(v) ? 0 : std::clamp(v, 0.0, double(std::numeric_limits<int32_t>::max()));
    }
    const std::vector<FillerSpec> offered = opts_.fillGaps ? specs : std::vector<FillerSpec>{};
    auto arranged = gangArrange_(pieces, geo_.usable, geo_.gap, geo_.mode, maxLen, offered, true, fillerMax,
                                 opts_.search);
    if (!arranged) throw GangError("A design is too wide for the sheet.");
    return std::move(*arranged);
  }

  // Every sheet written, in order.
  void writeSheets(const std::vector<Piece>& pieces, const std::vector<ArrangedSheet>& arranged) {
    const size_t count = arranged.size();
    if (opts_.onArranged) opts_.onArranged(count);
    for (size_t s = 0; s < count; ++s) {
      report(opts_, "Writing sheet " + std::to_string(s + 1) + " of " + std::to_string(count) + "…");
      WrittenSheet written = writeSheet(pieces, arranged[s]);
      written.fillerCount = static_cast<int>(arranged[s].fillers.size());
      written.fileBytes = written.blob.size();
      if (opts_.onSheet) opts_.onSheet(s, written);
      result_.sheets.push_back(std::move(written));
    }
  }

 private:
  bool hasMaxLength() const { return opts_.maxLengthIn && *opts_.maxLengthIn != 0; }

  // Refuses, before a picture is held on the grid, a job whose designs would take more there than
  // a build may hold. The headers bound what the designs can take; only when they allow more is
  // every design read and trimmed once without being kept, and its exact size on the grid counted
  // as the build would count it, so that no job the build would make is refused.
  void refuseWhatCannotBeHeld(const std::vector<DesignFile>& designs) const {
    uint64_t atMost = 0;
    for (const DesignFile& d : designs) atMost = std::min(kMaxPreparedBytes + 1, atMost + gangHeldAtMost_(d));
    if (atMost <= kMaxPreparedBytes) return;
    DesignReader reader(designs, opts_, geo_, minDpi_, faint_);
    uint64_t held = 0;
    for (size_t i = 0; i < designs.size(); ++i) {
      held += heldOnGrid(geo_, reader.next());
      if (held > kMaxPreparedBytes) throw GangError(gangTooLargeText_());
    }
  }

  void holdOnGrid(double w, double h, int depth) {
    heldBytes_ += bytesOf(w, h, depth);
    if (heldBytes_ > kMaxPreparedBytes) throw GangError(gangTooLargeText_());
  }

  void readFiller(const FillerFile& f, const std::string& name) {
    Prepared p;
    p.picture = gangDecode_(*f.bytes, name);
    if (isUsableDpi(f.dpi)) p.picture.dpi = f.dpi;
    if (opts_.stripDust) gangStripDust_(p.picture, faint_);
    if (!isUsableDpi(p.picture.dpi)) {
      problems_.push_back(gangDpiProblem_(name, std::nullopt, minDpi_));
      return;
    }
    if (std::string warning = gangDpiProblem_(name, p.picture.dpi, minDpi_); !warning.empty()) {
      result_.warnings.push_back(std::move(warning));
    }
    const std::optional<Box> box = artBox(p.picture, opts_.trim, faint_);
    if (!box) {
      result_.warnings.push_back(name + " is completely transparent, so it was not used as a filler.");
      return;
    }
    p.box = *box;
    p.profile = gangProfile_(p.picture);
    p.itemNumber = !f.id.empty() ? f.id : name;
    p.name = name;
    p.customer = !f.customer.empty() ? f.customer : customerOfKey(f.id);
    p.shop = f.shop;
    p.dpi = *p.picture.dpi;
    p.depth = p.picture.depth;
    p.icc = p.picture.icc;
    fillers_.push_back(std::move(p));
  }

  WrittenSheet writeSheet(const std::vector<Piece>& pieces, const ArrangedSheet& sheet) const {
    std::vector<SheetSource> sources;
    sources.reserve(pieces.size() + sheet.fillers.size());
    for (const Piece& piece : pieces) {
      const Prepared& p = kept_[piece.src];
      sources.push_back({&p.picture, static_cast<uint32_t>(p.gridW), static_cast<uint32_t>(p.gridH),
                         p.itemNumber, p.onGrid.valid() ? &p.onGrid : nullptr});
    }
    std::vector<SheetPlacement> take;
    take.reserve(sheet.placed.size() + sheet.fillers.size());
    for (const Placement& pl : sheet.placed) {
      take.push_back({pl.i, static_cast<int64_t>(std::floor(pl.x + 0.5)),
                      static_cast<int64_t>(std::floor(pl.y + 0.5)), pl.turned, false});
    }
    for (const FillerPlacement& fp : sheet.fillers) {
      const auto it = fillerById_.find(fp.id);
      if (it == fillerById_.end())
        continue;  // not one of ours; the arrangement only places what it was given
      const Prepared& f = fillers_[it->second];
      take.push_back({sources.size(), static_cast<int64_t>(std::floor(fp.x + 0.5)),
                      static_cast<int64_t>(std::floor(fp.y + 0.5)), fp.turned, true});
      sources.push_back({&f.picture, f.picture.w, f.picture.h, f.itemNumber});
    }
    return gangWrite_(take, sources, settingsOf(sheet));
  }

  SheetSettings settingsOf(const ArrangedSheet& sheet) const {
    SheetSettings g;
    g.sheetW = static_cast<uint32_t>(geo_.sheetW);
    g.edge = static_cast<uint32_t>(geo_.edge);
    g.gap = static_cast<uint32_t>(std::min(geo_.gap, double(std::numeric_limits<uint32_t>::max())));
    g.dpi = kGrid;
    g.depth = result_.depth;
    g.icc = icc_;
    if (opts_.drawCuts && geo_.gap + 0.01 >= 0.1 * kGrid) {
      for (double c : sheet.cuts) g.cuts.push_back(c + geo_.edge);
    }
    if (opts_.drawLabels) {
      const int labelH = gangLabelPx_(kGrid);
      for (const Band& band : sheet.bands) {
        g.labels.push_back({std::max(0.0, geo_.edge + band.y - labelH), labelH, band.name});
      }
    }
    if (opts_.padToLength && hasMaxLength()) g.padTo = static_cast<uint32_t>(px(*opts_.maxLengthIn));
    return g;
  }

  const BuildOptions& opts_;
  const Geometry geo_;  // worked out before the designs are read
  const double minDpi_;
  const double faint_;
  BuildResult result_;
  std::vector<std::string> problems_;
  std::deque<Prepared> kept_;  // in place while their pictures are brought onto the grid
  std::deque<Prepared> fillers_;
  std::map<std::string, size_t> fillerById_;
  std::optional<std::vector<uint8_t>> icc_;
  uint64_t heldBytes_ = 0;
};

}  // namespace

std::string gangTooLargeText_() {
  return "These designs are too large to go on sheets together: on the 300-DPI grid they would take more "
         "than " +
         std::to_string(kMaxPreparedBytes >> 30) + " GB of memory.";
}

uint64_t gangHeldAtMost_(const DesignFile& d) {
  PngHeader h;
  try {
    h = readPngHeader(d.bytes, "");
  } catch (const std::exception&) {
    return 0;  // it cannot be decoded either
  }
  const std::optional<double> dpi = isUsableDpi(d.dpi) ? d.dpi : h.dpi;
  if (!isUsableDpi(dpi)) return 0;
  const auto [w, h2] = gridSize(Box{0, 0, double(h.w), double(h.h)}, *dpi);
  const double bytes = w * h2 * 4 * (h.depth() / 8);
  return bytes >= 0x1p63 ? uint64_t{1} << 63 : static_cast<uint64_t>(bytes);
}

uint64_t gangHeldBytes_(const DesignFile& d, const BuildOptions& opts) {
  const Geometry geo = geometryOf(opts);
  const double minDpi = opts.minDpi && *opts.minDpi != 0 ? *opts.minDpi : kMinDpiDefault;
  return heldOnGrid(geo, readDesign(d, opts, geo, minDpi, opts.faint.value_or(GANG_FAINT_)));
}

std::string gangSizesProblem_(const BuildOptions& opts) {
  const double sheetW = px(opts.widthIn && *opts.widthIn != 0 ? *opts.widthIn : 22);
  const double edge = px(opts.edgeIn.value_or(0.25));
  const double gap = px(opts.gapIn.value_or(0.25));
  if (!std::isfinite(sheetW) || !std::isfinite(edge) || !std::isfinite(gap) || edge < 0 || gap < 0 ||
      sheetW > double(kMaxSheetWidthPx)) {
    return "The sheet's width, edge and gap must be sizes from 0 to " +
           shortestNumber(kMaxSheetWidthPx / kGrid) + " in.";
  }
  if (sheetW - 2 * edge < 1) return "The sheet is no wider than its two edges.";
  if (opts.maxLengthIn && *opts.maxLengthIn != 0 &&
      (!std::isfinite(*opts.maxLengthIn) || *opts.maxLengthIn < 0 ||
       px(*opts.maxLengthIn) > kMaxSheetHeightPx)) {
    return "The sheet length must be a size from 0 to " + shortestNumber(kMaxSheetHeightPx / kGrid) + " in.";
  }
  return "";
}

LayoutMode layoutModeOf(const BuildOptions& options) {
  if (options.layout) return *options.layout;
  return options.turn ? LayoutMode::Tight : LayoutMode::Upright;
}

BuildResult gangBuild_(std::vector<DesignFile>& designs, const BuildOptions& opts) {
  BuildRun run(opts);
  run.readDesigns(designs);
  run.readFillers();
  run.checkProfiles();
  run.chooseDepthAndProfile();
  run.checkWidths();
  const std::vector<Piece> pieces = run.piecesOfDesigns();
  const std::vector<FillerSpec> fillers = run.fillersOntoGrid();
  report(opts, "Fitting " + std::to_string(pieces.size()) + " transfers…");
  const double maxLen = run.lengthLimit(pieces);
  run.writeSheets(pieces, run.arrange(pieces, fillers, maxLen));
  return std::move(run.result());
}

namespace {

// Whole numbers as JSON integers (22, not 22.0), others as they are.
Json number(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::abs(v) < 9e15) return Json(static_cast<int64_t>(v));
  return Json(v);
}

}  // namespace

Json toJson(const BuildResult& r, const std::vector<std::string>& fileNames) {
  Json designs = Json::array();
  for (const BuiltDesign& d : r.designs) {
    designs.push_back(
        {{"itemNumber", d.itemNumber}, {"w", d.w}, {"h", d.h}, {"dpi", number(d.dpi)}, {"qty", d.qty}});
  }
  Json sheets = Json::array();
  for (size_t i = 0; i < r.sheets.size(); ++i) {
    const WrittenSheet& s = r.sheets[i];
    Json pieces = Json::array();
    for (const WrittenPiece& p : s.pieces) pieces.push_back(toJson(p));
    Json sheet = Json::object();
    if (i < fileNames.size()) sheet["file"] = fileNames[i];
    sheet["widthIn"] = number(s.widthIn);
    sheet["lengthIn"] = number(s.lengthIn);
    sheet["widthPx"] = s.widthPx;
    sheet["heightPx"] = s.heightPx;
    sheet["fillerCount"] = s.fillerCount;
    sheet["pieces"] = std::move(pieces);
    sheets.push_back(std::move(sheet));
  }
  return Json{{"dpi", r.dpi},
              {"depth", r.depth},
              {"warnings", r.warnings},
              {"dustCleared", r.dustCleared},
              {"designs", std::move(designs)},
              {"sheets", std::move(sheets)}};
}

}  // namespace ruvex
