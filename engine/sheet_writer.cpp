// The streaming sheet writer.
//
// The sheet is cut into blocks of whole rows. Each block is composed row by row and compressed as
// its own raw deflate piece ending on a byte boundary, as after a sync flush, on a small pool of
// threads; the pieces are joined in order behind one zlib header, closed with an empty final block
// and the Adler-32 of all rows combined from the blocks' own. That is one zlib stream every decoder reads,
// written on several cores. Only a fixed number of blocks is in flight at a time, so memory does not grow
// with the sheet's length; blocks of nothing but transparent rows are compressed once and reused.
#include "engine/sheet_writer.h"

#include <sched.h>
#include <zlib.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cassert>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "engine/box.h"
#include "engine/deflate_pieces.h"
#include "engine/gang_error.h"
#include "engine/guides.h"
#include "engine/png_shared.h"

namespace ruvex {

namespace {

// Rows are handed to the compressor in blocks of about this many bytes. Each block loses only the
// first 32 KiB of history of a single stream, which costs well under a percent at this size.
constexpr size_t kBlockBytes = size_t{2} << 20;
// IDAT chunks are cut at about this size; any split of the stream is valid.
constexpr size_t kIdatBytes = size_t{1} << 20;
// libdeflate's level. At 6 a sheet comes out as small as one zlib stream at zlib's default level
// (within a percent or two) at about twice its speed; the faster levels come out several times
// larger on smooth gradients, whose best matches lie a row above.
constexpr int kLevel = 6;
constexpr int kMaxThreads = 16;

int usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

struct Block {
  std::vector<uint8_t> bytes;  // raw deflate, ending on a byte boundary after a sync flush
  uint32_t adler = 1;          // Adler-32 of the block's uncompressed bytes
  size_t length = 0;           // uncompressed length
};

// One thread's compressor: a block of rows in, its joinable piece and checksum out.
class BlockCompressor {
 public:
  BlockCompressor() : pieces_(kLevel) {}

  Block compress(const uint8_t* data, size_t n) {
    Block out;
    out.length = n;
    out.adler = adlerOf(1, data, n);
    out.bytes = pieces_.compress(data, n);
    return out;
  }

 private:
  PieceCompressor pieces_;
};

struct LabelRows {
  int64_t top = 0;
  int height = 0;
  std::vector<const std::array<uint8_t, 7>*> glyphs;
};

// What every block of one sheet reads: the pieces in row order, the marks and the row layout.
struct SheetPlan {
  uint32_t W = 0;
  uint32_t H = 0;
  int B = 4;
  size_t rowBytes = 0;
  std::vector<PlacedPiece> placed;  // sorted by top
  std::vector<Box> art;             // every placed piece's rectangle
  std::vector<Box> cutStops;        // where cut lines break off: the art and the labels' text
  std::vector<uint32_t> cutRows;    // sorted, unique
  std::vector<LabelRows> labels;

  bool hasMarks(uint32_t y0, uint32_t y1) const {
    auto it = std::lower_bound(cutRows.begin(), cutRows.end(), y0);
    if (it != cutRows.end() && *it < y1) return true;
    return std::any_of(labels.begin(), labels.end(), [&](const LabelRows& l) {
      return l.top < int64_t{y1} && l.top + l.height > int64_t{y0};
    });
  }
};

// Rows y0 ... y1 - 1 and the pieces that cross them, in the order they became active.
struct RowBlock {
  uint32_t y0 = 0;
  uint32_t y1 = 0;
  std::vector<uint32_t> active;
};

// A block's row buffer. Rows keep what was drawn into them last time; only that span is cleared
// before the next use, so transparent film costs nothing to compose.
class RowBuffer {
 public:
  RowBuffer(size_t rows, size_t rowBytes) : bytes_(rows * rowBytes, 0), dirty_(rows), rowBytes_(rowBytes) {}

  const uint8_t* data() const { return bytes_.data(); }

  void compose(const SheetPlan& plan, const RowBlock& block) {
    for (uint32_t y = block.y0; y < block.y1; ++y) {
      const size_t i = y - block.y0;
      uint8_t* row = bytes_.data() + i * rowBytes_;
      auto& [lo, hi] = dirty_[i];
      if (hi > lo) std::memset(row + lo, 0, hi - lo);
      lo = rowBytes_;
      hi = 0;
      const std::span<uint8_t> rowSpan(row, rowBytes_);
      for (uint32_t index : block.active) {
        const PlacedPiece& p = plan.placed[index];
        if (y < p.top || y - p.top >= p.h) continue;
        gangCopyRow_(p, y - p.top, rowSpan, plan.B);
        lo = std::min(lo, 1 + size_t{p.left} * plan.B);
        hi = std::max(hi, 1 + (size_t{p.left} + p.w) * plan.B);
      }
      bool marked = false;
      if (std::binary_search(plan.cutRows.begin(), plan.cutRows.end(), y)) {
        gangPaintCut_(rowSpan, plan.W, plan.B, y, plan.cutStops);
        marked = true;
      }
      for (const LabelRows& label : plan.labels) {
        if (int64_t{y} < label.top || int64_t{y} >= label.top + label.height) continue;
        paintLabelGlyphs(rowSpan, plan.W, plan.B, label.glyphs, static_cast<int>(y - label.top), label.height,
                         y, plan.art);
        marked = true;
      }
      if (marked) {
        lo = 1;
        hi = rowBytes_;
      }
    }
  }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<std::pair<size_t, size_t>> dirty_;  // per row: the byte span drawn into last time
  size_t rowBytes_;
};

// A fixed set of threads, each with its own row buffer and compressor, taking blocks in order.
class BlockPool {
 public:
  BlockPool(const SheetPlan& plan, int threads, size_t rowsPerBlock) : plan_(plan) {
    for (int t = 0; t < threads; ++t) {
      workers_.emplace_back([this, rowsPerBlock] { work(rowsPerBlock); });
    }
  }
  ~BlockPool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    for (auto& w : workers_) w.join();
  }
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  std::future<Block> submit(RowBlock block) {
    std::promise<Block> promise;
    auto future = promise.get_future();
    {
      std::lock_guard lock(mutex_);
      queue_.push_back({std::move(block), std::move(promise)});
    }
    wake_.notify_one();
    return future;
  }

 private:
  struct Task {
    RowBlock block;
    std::promise<Block> promise;
  };

  void work(size_t rowsPerBlock) {
    std::optional<RowBuffer> buffer;
    std::optional<BlockCompressor> compressor;
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      try {
        if (!buffer) buffer.emplace(rowsPerBlock, plan_.rowBytes);
        if (!compressor) compressor.emplace();
        buffer->compose(plan_, task.block);
        task.promise.set_value(
            compressor->compress(buffer->data(), size_t{task.block.y1 - task.block.y0} * plan_.rowBytes));
      } catch (...) {
        task.promise.set_exception(std::current_exception());
      }
    }
  }

  const SheetPlan& plan_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// The file as it grows: image data gathered into IDAT chunks of about kIdatBytes.
class IdatWriter {
 public:
  explicit IdatWriter(std::vector<uint8_t>& file) : file_(file) { pending_ = {0x78, zlibFlags()}; }

  void add(const Block& block) {
    pending_.insert(pending_.end(), block.bytes.begin(), block.bytes.end());
    adler_ = static_cast<uint32_t>(adler32_combine(adler_, block.adler, static_cast<z_off_t>(block.length)));
    if (pending_.size() >= kIdatBytes) flush();
  }

  // Closes the stream: an empty final block, then the Adler-32 of every row.
  void finish() {
    pending_.push_back(0x03);
    pending_.push_back(0x00);
    uint8_t tail[4];
    writeU32be(tail, adler_);
    pending_.insert(pending_.end(), tail, tail + 4);
    flush();
  }

 private:
  static uint8_t zlibFlags() {
    // FLEVEL names the level family; FCHECK makes the two header bytes a multiple of 31.
    const uint8_t flevel = kLevel < 2 ? 0 : kLevel < 6 ? 1 : kLevel == 6 ? 2 : 3;
    const unsigned head = 0x7800u | (unsigned{flevel} << 6);
    return static_cast<uint8_t>((head | (31 - head % 31)) & 0xFF);
  }

  void flush() {
    if (pending_.empty()) return;
    appendChunk(file_, "IDAT", pending_);
    pending_.clear();
  }

  std::vector<uint8_t>& file_;
  std::vector<uint8_t> pending_;
  uint32_t adler_ = 1;
};

void validateSource(const SheetSource& s) {
  const DecodedImage* pic = s.picture;
  if (pic == nullptr || pic->w != s.pw || pic->h != s.ph || (pic->depth != 8 && pic->depth != 16)) {
    throw GangError("The sheet could not be written: a picture does not match its size on the sheet.");
  }
  const size_t samples = size_t{pic->w} * pic->h * 4;
  if ((pic->depth == 8 ? pic->px.size() : pic->px16.size()) != samples) {
    throw GangError("The sheet could not be written: a picture does not match its size on the sheet.");
  }
}

std::vector<uint8_t> fileHead(uint32_t W, uint32_t H, const SheetSettings& g) {
  std::vector<uint8_t> file(kPngSignature.begin(), kPngSignature.end());
  uint8_t ihdr[13];
  writeU32be(ihdr, W);
  writeU32be(ihdr + 4, H);
  ihdr[8] = static_cast<uint8_t>(g.depth);
  ihdr[9] = 6;
  ihdr[10] = ihdr[11] = ihdr[12] = 0;
  appendChunk(file, "IHDR", ihdr);
  uint8_t phys[9];
  const auto ppm = static_cast<uint32_t>(std::floor(g.dpi / 0.0254 + 0.5));
  writeU32be(phys, ppm);
  writeU32be(phys + 4, ppm);
  phys[8] = 1;
  appendChunk(file, "pHYs", phys);
  if (g.icc) {
    appendChunk(file, "iCCP", *g.icc);
  } else {
    const uint8_t intent = 0;
    appendChunk(file, "sRGB", std::span<const uint8_t>(&intent, 1));
  }
  return file;
}

// n 8-bit samples as 16-bit big-endian ones: each byte twice, which is v x 257.
void widenSamples(const uint8_t* src, uint8_t* dst, size_t n) {
  size_t k = 0;
#ifdef __SSE2__
  for (; k + 16 <= n; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * k), _mm_unpacklo_epi8(v, v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * k + 16), _mm_unpackhi_epi8(v, v));
  }
#endif
  for (; k < n; ++k) dst[2 * k] = dst[2 * k + 1] = src[k];
}

// n 16-bit samples stored big-endian.
void storeBigEndian(const uint16_t* src, uint8_t* dst, size_t n) {
  size_t k = 0;
#ifdef __SSE2__
  for (; k + 8 <= n; k += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * k),
                     _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
  }
#endif
  for (; k < n; ++k) {
    dst[2 * k] = static_cast<uint8_t>(src[k] >> 8);
    dst[2 * k + 1] = static_cast<uint8_t>(src[k]);
  }
}

}  // namespace

Json toJson(const WrittenPiece& p) {
  return Json{{"itemNumber", p.itemNumber}, {"x", p.x},          {"y", p.y}, {"w", p.w}, {"h", p.h},
              {"turned", p.turned},         {"filler", p.filler}};
}

std::vector<uint8_t> gangJoin_(std::span<const std::span<const uint8_t>> rows, size_t n) {
  std::vector<uint8_t> out(n, 0);
  size_t at = 0;
  for (const auto& row : rows) {
    if (at >= n) break;
    const size_t take = std::min(row.size(), n - at);
    std::memcpy(out.data() + at, row.data(), take);
    at += take;
  }
  return out;
}

void gangCopyRow_(const PlacedPiece& p, uint32_t py, std::span<uint8_t> row, int B) {
  const DecodedImage& s = *p.src;
  assert(size_t{p.left + p.w} * B + 1 <= row.size());
  uint8_t* dst = row.data() + 1 + size_t{p.left} * B;
  const size_t count = size_t{p.w} * 4;  // samples written
  // sampleAt(k): sample k of the piece's row py, in source order R, G, B, A per pixel.
  if (!p.turned) {
    const size_t base = size_t{py} * s.w * 4;
    if (s.depth == 8 && B == 4) {
      std::memcpy(dst, s.px.data() + base, count);
    } else if (s.depth == 8) {
      widenSamples(s.px.data() + base, dst, count);
    } else if (B == 8) {
      storeBigEndian(s.px16.data() + base, dst, count);
    } else {
      const uint16_t* src = s.px16.data() + base;
      for (size_t k = 0; k < count; ++k) dst[k] = static_cast<uint8_t>((src[k] * 255u + 32767u) / 65535u);
    }
    return;
  }
  // Turned a quarter turn to the left: piece column c is source row c, read at column sw - 1 - py.
  const size_t col = size_t{s.w} - 1 - py;
  const size_t stride = size_t{s.w} * 4;
  if (s.depth == 8) {
    const uint8_t* src = s.px.data() + col * 4;
    for (uint32_t c = 0; c < p.w; ++c, src += stride) {
      uint8_t* d = dst + size_t{c} * B;
      if (B == 4) {
        std::memcpy(d, src, 4);
      } else {
        for (int k = 0; k < 4; ++k) d[2 * k] = d[2 * k + 1] = src[k];
      }
    }
  } else {
    const uint16_t* src = s.px16.data() + col * 4;
    for (uint32_t c = 0; c < p.w; ++c, src += stride) {
      uint8_t* d = dst + size_t{c} * B;
      for (int k = 0; k < 4; ++k) {
        if (B == 8) {
          d[2 * k] = static_cast<uint8_t>(src[k] >> 8);
          d[2 * k + 1] = static_cast<uint8_t>(src[k]);
        } else {
          d[k] = static_cast<uint8_t>((src[k] * 255u + 32767u) / 65535u);
        }
      }
    }
  }
}

WrittenSheet gangWrite_(std::span<const SheetPlacement> take, std::span<const SheetSource> pieces,
                        const SheetSettings& g) {
  if (g.depth != 8 && g.depth != 16)
    throw GangError("The sheet could not be written: its depth must be 8 or 16 bits.");
  if (!(std::isfinite(g.dpi) && g.dpi > 0 && g.dpi <= 1e6)) {
    throw GangError("The sheet could not be written: its DPI is not usable.");
  }
  if (g.sheetW == 0 || g.sheetW > kMaxSheetWidthPx) {
    throw GangError("The sheet could not be written: its width must be 1 to " +
                    std::to_string(kMaxSheetWidthPx) + " pixels.");
  }
  if (g.icc && g.icc->size() > 0x7FFFFFFFu)
    throw GangError("The sheet could not be written: its profile is too large.");

  SheetPlan plan;
  plan.W = g.sheetW;
  plan.B = g.depth == 16 ? 8 : 4;
  plan.rowBytes = 1 + size_t{plan.W} * plan.B;

  // Placing the pieces.
  struct Entry {
    PlacedPiece piece;
    const SheetPlacement* from;
  };
  std::vector<Entry> entries;
  entries.reserve(take.size());
  int64_t bottom = int64_t{g.edge};  // an empty sheet is its two margins
  for (const SheetPlacement& t : take) {
    if (t.source >= pieces.size()) throw GangError("The sheet could not be written: a piece has no picture.");
    const SheetSource& s = pieces[t.source];
    const int64_t w = t.turned ? s.ph : s.pw;
    const int64_t h = t.turned ? s.pw : s.ph;
    const int64_t left = int64_t{g.edge} + t.x;
    const int64_t top = int64_t{g.edge} + t.y;
    // Far below any sheet, so that the sums below cannot overflow; the length is checked after.
    constexpr int64_t kFar = int64_t{1} << 40;
    if (t.x < 0 || t.y < 0 || t.x > kFar || t.y > kFar || w == 0 || h == 0 || left + w > int64_t{plan.W}) {
      throw GangError("The sheet could not be written: a piece lies outside the sheet.");
    }
    validateSource(s);
    if (s.picture->depth == 16 && g.depth == 8) {
      throw GangError("The sheet could not be written: a 16-bit picture cannot go on an 8-bit sheet.");
    }
    entries.push_back({PlacedPiece{s.picture, static_cast<uint32_t>(left), static_cast<uint32_t>(top),
                                   static_cast<uint32_t>(w), static_cast<uint32_t>(h), t.turned},
                       &t});
    bottom = std::max(bottom, top + h);
  }
  int64_t height = bottom + g.edge;
  height = std::max<int64_t>({height, g.padTo, 1});
  if (height > int64_t{kMaxSheetHeightPx}) {
    throw GangError("The sheet could not be written: it is longer than " +
                    std::to_string(static_cast<int64_t>(kMaxSheetHeightPx / g.dpi)) + " in.");
  }
  plan.H = static_cast<uint32_t>(height);

  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.piece.top < b.piece.top; });

  WrittenSheet sheet;
  sheet.widthPx = plan.W;
  sheet.heightPx = plan.H;
  sheet.widthIn = plan.W / g.dpi;
  sheet.lengthIn = plan.H / g.dpi;
  plan.placed.reserve(entries.size());
  for (const Entry& e : entries) {
    plan.placed.push_back(e.piece);
    plan.art.push_back(Box{double(e.piece.left), double(e.piece.top), double(e.piece.w), double(e.piece.h)});
    sheet.pieces.push_back(WrittenPiece{pieces[e.from->source].itemNumber, e.piece.left, e.piece.top,
                                        e.piece.w, e.piece.h, e.from->turned, e.from->filler});
  }

  // Cut rows: each position marks its row (rounded, halves upward) and the one below.
  if (g.gap + 0.01 >= 0.1 * g.dpi) {
    for (double c : g.cuts) {
      if (!std::isfinite(c)) continue;
      const double r = std::floor(c + 0.5);
      for (double row : {r, r + 1}) {
        if (row >= 0 && row < plan.H) plan.cutRows.push_back(static_cast<uint32_t>(row));
      }
    }
    std::sort(plan.cutRows.begin(), plan.cutRows.end());
    plan.cutRows.erase(std::unique(plan.cutRows.begin(), plan.cutRows.end()), plan.cutRows.end());
  }
  for (const SheetLabel& l : g.labels) {
    if (!std::isfinite(l.y) || std::abs(l.y) > double(kMaxSheetHeightPx)) continue;
    LabelRows rows;
    rows.top = static_cast<int64_t>(std::floor(l.y + 0.5));
    rows.height = l.h > 0 ? l.h : gangLabelPx_(g.dpi);
    rows.glyphs = labelGlyphs(l.text);
    plan.labels.push_back(std::move(rows));
  }
  plan.cutStops = plan.art;
  if (!plan.cutRows.empty()) {
    for (const LabelRows& l : plan.labels) {
      plan.cutStops.push_back(labelTextBox(l.glyphs, l.height, plan.W, double(l.top)));
    }
  }

  sheet.blob = fileHead(plan.W, plan.H, g);
  IdatWriter idat(sheet.blob);

  const size_t rowsPerBlock = std::max<size_t>(1, kBlockBytes / plan.rowBytes);
  const size_t blocks = (size_t{plan.H} + rowsPerBlock - 1) / rowsPerBlock;
  const int threads =
      static_cast<int>(std::min<size_t>({size_t(usableCores()), size_t(kMaxThreads), blocks}));
  const size_t inFlight = size_t(threads) + 4;

  // Blocks of transparent rows, compressed once per length.
  std::map<size_t, Block> clearBlocks;
  auto clearBlock = [&](size_t rows) -> const Block& {
    const size_t n = rows * plan.rowBytes;
    auto it = clearBlocks.find(n);
    if (it == clearBlocks.end()) {
      const std::vector<uint8_t> zeros(n, 0);
      it = clearBlocks.emplace(n, BlockCompressor().compress(zeros.data(), n)).first;
    }
    return it->second;
  };

  std::optional<BlockPool> pool;
  std::optional<RowBuffer> inlineBuffer;
  std::optional<BlockCompressor> inlineCompressor;
  if (threads > 1) {
    pool.emplace(plan, threads, rowsPerBlock);
  } else {
    inlineBuffer.emplace(std::min(rowsPerBlock, size_t{plan.H}), plan.rowBytes);
    inlineCompressor.emplace();
  }
  struct Pending {
    std::future<Block> future;
    const Block* ready = nullptr;
  };
  std::deque<Pending> pending;
  auto collectOne = [&] {
    Pending& front = pending.front();
    if (front.ready) {
      idat.add(*front.ready);
    } else {
      idat.add(front.future.get());
    }
    pending.pop_front();
  };

  // The active pieces, walked once from the top in sorted order.
  std::vector<uint32_t> active;
  size_t next = 0;
  for (uint32_t y0 = 0; y0 < plan.H;) {
    const auto y1 = static_cast<uint32_t>(std::min<size_t>(plan.H, size_t{y0} + rowsPerBlock));
    while (next < plan.placed.size() && plan.placed[next].top < y1)
      active.push_back(static_cast<uint32_t>(next++));
    std::erase_if(active, [&](uint32_t i) { return plan.placed[i].top + plan.placed[i].h <= y0; });
    if (active.empty() && !plan.hasMarks(y0, y1)) {
      pending.push_back({{}, &clearBlock(y1 - y0)});
    } else if (pool) {
      pending.push_back({pool->submit(RowBlock{y0, y1, active}), nullptr});
    } else {
      inlineBuffer->compose(plan, RowBlock{y0, y1, active});
      std::promise<Block> done;
      done.set_value(inlineCompressor->compress(inlineBuffer->data(), size_t{y1 - y0} * plan.rowBytes));
      pending.push_back({done.get_future(), nullptr});
    }
    while (pending.size() > inFlight) collectOne();
    y0 = y1;
  }
  while (!pending.empty()) collectOne();
  idat.finish();
  appendChunk(sheet.blob, "IEND", {});
  return sheet;
}

}  // namespace ruvex
