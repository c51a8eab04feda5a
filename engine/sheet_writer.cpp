// The streaming sheet writer.
//
// The sheet is cut into blocks of whole rows. Each block is composed row by row and compressed as
// its own raw deflate piece ending on a byte boundary, as after a sync flush, on several cores;
// the pieces are joined in order behind one zlib header, closed with an empty final block and the
// Adler-32 of all rows combined from the blocks' own. That is one zlib stream every decoder reads,
// written on several cores. Only a fixed number of blocks is in flight at a time, so memory does
// not grow with the sheet's length; blocks of nothing but transparent rows are compressed once and
// reused.
#include "engine/sheet_writer.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include "engine/box.h"
#include "engine/gang_error.h"
#include "engine/guides.h"
#include "engine/idat_writer.h"
#include "engine/parallel.h"
#include "engine/png_shared.h"
#include "engine/sheet_rows.h"

namespace ruvex {

namespace {

constexpr unsigned kMaxThreads = 16;
// Blocks compressed out of turn wait for the ones above them before they are written. Blocks of
// noisy art take many times longer to compress than the film around them, so the threads may run
// far ahead of the slowest block: up to this many blocks beyond the next one to write, as long as
// the compressed blocks waiting take at most kWaitingBytes. The next block to write is always
// handed out, so the writing never stalls on the limit.
constexpr size_t kMaxAhead = 256;
constexpr size_t kWaitingBytes = size_t{32} << 20;
// More than glibc's largest heap allocation (32 MiB), so the sheet file is always mapped memory,
// and room for the file of a long sheet of photos without growing: growing copies the file while
// both copies are held, for a moment twice its size. Pages never written are never taken.
constexpr size_t kFileReserve = size_t{128} << 20;

void checkSettings(const SheetSettings& g) {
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
}

// Whether a picture holds the pw x ph pixels promised, and can go on a sheet of `depth` bits.
void validatePicture(const DecodedImage* pic, uint32_t pw, uint32_t ph, int depth) {
  if (pic == nullptr || pic->w != pw || pic->h != ph || (pic->depth != 8 && pic->depth != 16)) {
    throw GangError("The sheet could not be written: a picture does not match its size on the sheet.");
  }
  const size_t samples = size_t{pic->w} * pic->h * 4;
  if ((pic->depth == 8 ? pic->px.size() : pic->px16.size()) != samples) {
    throw GangError("The sheet could not be written: a picture does not match its size on the sheet.");
  }
  if (pic->depth == 16 && depth == 8) {
    throw GangError("The sheet could not be written: a 16-bit picture cannot go on an 8-bit sheet.");
  }
}

// Waits for the pictures of a block's pieces still being made, and checks them as every other
// picture was checked before the writing began.
void awaitPictures(const SheetRows& rows, const RowBlock& block) {
  for (uint32_t index : block.active) {
    const PlacedPiece& p = rows.placed[index];
    if (p.ready == nullptr) continue;
    p.ready->get();
    validatePicture(p.src, p.turned ? p.h : p.w, p.turned ? p.w : p.h, rows.B == 8 ? 16 : 8);
  }
}

// Every placement checked and placed on the sheet, sorted by top (equal tops keep their order);
// the sheet's height follows from them, its margins and the least height.
void placePieces(std::span<const SheetPlacement> take, std::span<const SheetSource> pieces,
                 const SheetSettings& g, SheetRows& rows, WrittenSheet& sheet) {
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
    if (t.x < 0 || t.y < 0 || t.x > kFar || t.y > kFar || w == 0 || h == 0 || left + w > int64_t{rows.W}) {
      throw GangError("The sheet could not be written: a piece lies outside the sheet.");
    }
    if (s.ready == nullptr) validatePicture(s.picture, s.pw, s.ph, g.depth);
    entries.push_back({PlacedPiece{s.picture, static_cast<uint32_t>(left), static_cast<uint32_t>(top),
                                   static_cast<uint32_t>(w), static_cast<uint32_t>(h), t.turned, s.ready},
                       &t});
    bottom = std::max(bottom, top + h);
  }
  int64_t height = bottom + g.edge;
  height = std::max<int64_t>({height, g.padTo, 1});
  if (height > int64_t{kMaxSheetHeightPx}) {
    throw GangError("The sheet could not be written: it is longer than " +
                    std::to_string(static_cast<int64_t>(kMaxSheetHeightPx / g.dpi)) + " in.");
  }
  rows.H = static_cast<uint32_t>(height);

  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.piece.top < b.piece.top; });
  rows.placed.reserve(entries.size());
  for (const Entry& e : entries) {
    rows.placed.push_back(e.piece);
    rows.art.push_back(Box{double(e.piece.left), double(e.piece.top), double(e.piece.w), double(e.piece.h)});
    sheet.pieces.push_back(WrittenPiece{pieces[e.from->source].itemNumber, e.piece.left, e.piece.top,
                                        e.piece.w, e.piece.h, e.from->turned, e.from->filler});
  }
}

// Cut rows: each position marks its row (rounded, halves upward) and the one below; none when the
// gap is too narrow for a cut line.
void markCuts(const SheetSettings& g, SheetRows& rows) {
  if (g.gap + 0.01 < 0.1 * g.dpi) return;
  for (double c : g.cuts) {
    if (!std::isfinite(c)) continue;
    const double r = std::floor(c + 0.5);
    for (double row : {r, r + 1}) {
      if (row >= 0 && row < rows.H) rows.cutRows.push_back(static_cast<uint32_t>(row));
    }
  }
  std::sort(rows.cutRows.begin(), rows.cutRows.end());
  rows.cutRows.erase(std::unique(rows.cutRows.begin(), rows.cutRows.end()), rows.cutRows.end());
}

void markLabels(const SheetSettings& g, SheetRows& rows) {
  for (const SheetLabel& l : g.labels) {
    if (!std::isfinite(l.y) || std::abs(l.y) > double(kMaxSheetHeightPx)) continue;
    LabelRows label;
    label.top = static_cast<int64_t>(std::floor(l.y + 0.5));
    label.height = l.h > 0 ? l.h : gangLabelPx_(g.dpi);
    label.glyphs = labelGlyphs(l.text);
    rows.labels.push_back(std::move(label));
  }
}

// Cut lines keep off the art and off the labels' text, so a name in a narrow gutter is not struck
// through.
void markCutStops(SheetRows& rows) {
  rows.cutStops = rows.art;
  if (rows.cutRows.empty()) return;
  for (const LabelRows& l : rows.labels) {
    rows.cutStops.push_back(labelTextBox(l.glyphs, l.height, rows.W, double(l.top)));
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

// The blocks of one sheet from the top, handed out one at a time to whichever thread asks, and
// taken back compressed in any order to be written in row order. A thread asking for a block
// waits while the blocks compressed out of turn are too many or too large, so memory stays bounded
// however long the sheet is.
class BlockSequence {
 public:
  BlockSequence(const SheetRows& rows, size_t blockRows, IdatWriter& idat)
      : rows_(rows), rowsPerBlock_(blockRows), idat_(idat) {}

  struct Next {
    size_t index = 0;
    RowBlock block;
    const Block* clear = nullptr;  // the block already compressed when its rows are all transparent
  };

  // The next block from the top, or none once the writing has been abandoned.
  std::optional<Next> take() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] {
      return abandoned_ || taken_ == written_ ||
             (taken_ < written_ + kMaxAhead && waitingBytes_ <= kWaitingBytes);
    });
    if (abandoned_) return std::nullopt;
    Next next;
    next.index = taken_++;
    const uint32_t y0 = y_;
    const auto y1 = static_cast<uint32_t>(std::min<size_t>(rows_.H, size_t{y0} + rowsPerBlock_));
    y_ = y1;
    while (nextPiece_ < rows_.placed.size() && rows_.placed[nextPiece_].top < y1)
      active_.push_back(static_cast<uint32_t>(nextPiece_++));
    std::erase_if(active_, [&](uint32_t i) { return rows_.placed[i].top + rows_.placed[i].h <= y0; });
    if (active_.empty() && !rows_.hasMarks(y0, y1)) next.clear = &clearBlock(y1 - y0);
    next.block = RowBlock{y0, y1, next.clear ? std::vector<uint32_t>{} : active_};
    return next;
  }

  // Hands back block `index` compressed; writes every block now next in row order.
  void put(size_t index, Block block) {
    std::lock_guard lock(mutex_);
    waitingBytes_ += block.bytes.size();
    done_.emplace(index, std::move(block));
    while (!done_.empty() && done_.begin()->first == written_) {
      idat_.add(done_.begin()->second);
      waitingBytes_ -= done_.begin()->second.bytes.size();
      done_.erase(done_.begin());
      ++written_;
    }
    room_.notify_all();
  }
  void put(size_t index, const Block* clear) { put(index, Block(*clear)); }

  // Stops handing out blocks after a failure, so no thread waits for one that never comes.
  void abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    room_.notify_all();
  }

 private:
  // A block of transparent rows, compressed once per length.
  const Block& clearBlock(size_t rowCount) {
    const size_t n = rowCount * rows_.rowBytes;
    auto it = clear_.find(n);
    if (it == clear_.end()) {
      const std::vector<uint8_t> zeros(n, 0);
      it = clear_.emplace(n, BlockCompressor().compress(zeros.data(), n)).first;
    }
    return it->second;
  }

  const SheetRows& rows_;
  const size_t rowsPerBlock_;
  IdatWriter& idat_;
  std::mutex mutex_;
  std::condition_variable room_;
  bool abandoned_ = false;
  size_t taken_ = 0;
  size_t written_ = 0;
  size_t waitingBytes_ = 0;  // of the blocks in done_
  uint32_t y_ = 0;
  size_t nextPiece_ = 0;
  std::vector<uint32_t> active_;  // the pieces crossing the block last handed out
  std::map<size_t, Block> done_;  // compressed, waiting for the blocks above them
  std::map<size_t, Block> clear_;
};

// The sheet's rows composed and compressed block by block on up to kMaxThreads threads, each with
// its own row buffer and compressor, and framed in IDAT chunks at the end of the file.
void writeImageData(const SheetRows& rows, std::vector<uint8_t>& file) {
  // The file grows on whichever thread writes the next block. Room reserved beyond the
  // allocator's largest heap block keeps its growth in mapped memory, which every thread shares,
  // instead of leaving a copy behind in each thread's own heap; pages never written cost nothing.
  file.reserve(std::max(file.size(), kFileReserve));
  IdatWriter idat(file);
  const size_t blockRows = rowsPerBlock(rows.rowBytes);
  const size_t blocks = (size_t{rows.H} + blockRows - 1) / blockRows;
  const auto threads = static_cast<unsigned>(std::min<size_t>({usableCores(), kMaxThreads, blocks}));
  BlockSequence sequence(rows, blockRows, idat);
  struct Worker {
    std::optional<RowBuffer> buffer;
    std::optional<BlockCompressor> compressor;
  };
  std::vector<Worker> workers(threads);
  parallelFor(blocks, threads, [&](size_t, unsigned w) {
    try {
      std::optional<BlockSequence::Next> next = sequence.take();
      if (!next) return;
      if (next->clear) return sequence.put(next->index, next->clear);
      Worker& worker = workers[w];
      if (!worker.buffer) worker.buffer.emplace(std::min(blockRows, size_t{rows.H}), rows.rowBytes);
      if (!worker.compressor) worker.compressor.emplace();
      awaitPictures(rows, next->block);
      worker.buffer->compose(rows, next->block);
      const size_t n = size_t{next->block.y1 - next->block.y0} * rows.rowBytes;
      sequence.put(next->index, worker.compressor->compress(worker.buffer->data(), n));
    } catch (...) {
      sequence.abandon();
      throw;
    }
  });
  idat.finish();
}

}  // namespace

Json toJson(const WrittenPiece& p) {
  return Json{{"itemNumber", p.itemNumber}, {"x", p.x},          {"y", p.y}, {"w", p.w}, {"h", p.h},
              {"turned", p.turned},         {"filler", p.filler}};
}

WrittenSheet gangWrite_(std::span<const SheetPlacement> take, std::span<const SheetSource> pieces,
                        const SheetSettings& g) {
  checkSettings(g);
  SheetRows rows;
  rows.W = g.sheetW;
  rows.B = g.depth == 16 ? 8 : 4;
  rows.rowBytes = 1 + size_t{rows.W} * rows.B;
  WrittenSheet sheet;
  placePieces(take, pieces, g, rows, sheet);
  markCuts(g, rows);
  markLabels(g, rows);
  markCutStops(rows);
  sheet.widthPx = rows.W;
  sheet.heightPx = rows.H;
  sheet.widthIn = rows.W / g.dpi;
  sheet.lengthIn = rows.H / g.dpi;
  sheet.blob = fileHead(rows.W, rows.H, g);
  writeImageData(rows, sheet.blob);
  appendChunk(sheet.blob, "IEND", {});
  return sheet;
}

}  // namespace ruvex
