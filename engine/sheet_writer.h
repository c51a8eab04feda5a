// The sheet writer: turns one arranged sheet into the RGBA PNG for the RIP, composing one row at a
// time and streaming the rows through zlib, so a sheet of any length is written without ever
// holding its uncompressed picture.
#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/decoded_image.h"
#include "engine/json.h"

namespace ruvex {

// One source picture, on the sheet grid: pw x ph pixels (the picture's own size). When `ready` is
// given, the picture is still being made: the writer waits for it before it first reads it, and a
// failure to make it is the writer's failure.
struct SheetSource {
  const DecodedImage* picture = nullptr;
  uint32_t pw = 0;
  uint32_t ph = 0;
  std::string itemNumber;  // a design's key or a filler's id
  const std::shared_future<void>* ready = nullptr;
};

// Where one copy of a source goes: x, y is its top-left corner inside the usable area (measured
// from the inner side of the edge margin).
struct SheetPlacement {
  size_t source = 0;
  int64_t x = 0;
  int64_t y = 0;
  bool turned = false;  // a quarter turn to the left
  bool filler = false;
};

// A band label: its top row, height in pixels (0: the label height of the grid) and text.
struct SheetLabel {
  double y = 0;
  int h = 0;
  std::string text;
};

// The sheet settings.
struct SheetSettings {
  uint32_t sheetW = 0;  // sheet width in pixels, edges included
  uint32_t edge = 0;    // empty margin on every side
  uint32_t gap = 0;     // space between pieces; cut lines need at least 0.1 in
  double dpi = 300;
  int depth = 8;                            // 8 or 16
  std::optional<std::vector<uint8_t>> icc;  // iCCP data to tag the sheet with; none tags it sRGB
  uint32_t padTo = 0;                       // least height in pixels; 0 for none
  std::vector<double> cuts;                 // y positions of cut lines in sheet pixels (may hold halves)
  std::vector<SheetLabel> labels;
};

// Everything copied onto a sheet: x, y is its top-left corner in sheet pixels (edge included),
// w and h its size on the sheet after turning.
struct WrittenPiece {
  std::string itemNumber;
  int64_t x = 0;
  int64_t y = 0;
  uint32_t w = 0;
  uint32_t h = 0;
  bool turned = false;
  bool filler = false;
};

struct WrittenSheet {
  std::vector<uint8_t> blob;  // the PNG file
  uint64_t fileBytes = 0;     // the PNG file's size, kept when blob has been handed on
  double widthIn = 0;
  double lengthIn = 0;
  uint32_t widthPx = 0;
  uint32_t heightPx = 0;
  std::vector<WrittenPiece> pieces;  // ordered by y; equal y keep the placements' order
  int fillerCount = 0;               // set by the build, not by the writer
};

Json toJson(const WrittenPiece& piece);

// The largest sheet the writer accepts, in pixels: 1000 in wide and 10,000 in (254 m, more than a
// roll of film) long at 300 DPI. Larger sizes only come from a mistaken setting, and even empty
// film costs compressed bytes in memory in proportion to its area.
inline constexpr uint32_t kMaxSheetWidthPx = 300'000;
inline constexpr uint32_t kMaxSheetHeightPx = 3'000'000;

// Writes one sheet. take: the placements; pieces: their sources; g: the settings. Fails with a
// GangError when a placement names a missing source or reaches outside the sheet, when a source
// does not hold the picture its sizes promise, or when the compressor fails.
WrittenSheet gangWrite_(std::span<const SheetPlacement> take, std::span<const SheetSource> pieces,
                        const SheetSettings& g);

}  // namespace ruvex
