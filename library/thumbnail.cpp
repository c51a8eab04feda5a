// Making design thumbnails.
#include "library/thumbnail.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/gang_error.h"
#include "engine/png_reader.h"
#include "engine/resample.h"
#include "engine/resample_steps.h"
#include "engine/sheet_writer.h"

namespace ruvex {

namespace {

const char* const kCannotShow = "The image could not be shown";
constexpr uint32_t kMaxRowPixels = uint32_t{1} << 22;

uint32_t roundedSide(double v) {
  return std::max<uint32_t>(1, static_cast<uint32_t>(std::floor(v + 0.5)));
}

uint8_t to8(uint16_t v) {
  return static_cast<uint8_t>((uint32_t{v} * 255 + 32767) / 65535);
}

// The thumbnail's own pixels become an 8-bit RGBA PNG through the sheet writer: one piece at the
// top-left of a sheet exactly its size, with no margins.
std::vector<uint8_t> encodePng(std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
  DecodedImage picture;
  picture.w = w;
  picture.h = h;
  picture.depth = 8;
  picture.px = std::move(rgba);
  const SheetSource source{&picture, w, h, "thumbnail"};
  const SheetPlacement place{0, 0, 0, false, false};
  SheetSettings g;
  g.sheetW = w;
  g.depth = 8;
  WrittenSheet sheet =
      gangWrite_(std::span<const SheetPlacement>(&place, 1), std::span<const SheetSource>(&source, 1), g);
  rgba = std::move(picture.px);
  return std::move(sheet.blob);
}

// The box around every pixel that is not fully clear, taken back to design pixels.
std::optional<Box> trimEstimate(const std::vector<uint8_t>& rgba, uint32_t tw, uint32_t th, uint32_t w,
                                uint32_t h, double s) {
  int64_t x0 = -1, y0 = -1, x1 = -1, y1 = -1;
  for (uint32_t y = 0; y < th; ++y) {
    const uint8_t* row = rgba.data() + size_t{y} * tw * 4;
    for (uint32_t x = 0; x < tw; ++x) {
      if (row[size_t{x} * 4 + 3] == 0) continue;
      if (x0 < 0 || x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y0 < 0) y0 = y;
      y1 = y;
    }
  }
  if (x0 < 0) return std::nullopt;
  double bx = std::max(0.0, std::floor(static_cast<double>(x0) / s));
  double by = std::max(0.0, std::floor(static_cast<double>(y0) / s));
  double bw = std::min<double>(w, std::ceil(static_cast<double>(x1 + 1) / s)) - bx;
  double bh = std::min<double>(h, std::ceil(static_cast<double>(y1 + 1) / s)) - by;
  return Box{bx, by, bw, bh};
}

Thumb finish(std::vector<uint8_t> rgba, const ThumbSize& size, uint32_t w, uint32_t h) {
  Thumb t;
  t.w = size.w;
  t.h = size.h;
  t.scale = size.scale;
  t.trim = trimEstimate(rgba, size.w, size.h, w, h, size.scale);
  t.png = encodePng(rgba, size.w, size.h);
  return t;
}

// An exact area average fed one source row at a time: every output pixel sums the premultiplied
// samples of the source pixels it covers, weighted by the covered fraction. Only the output's
// sums are held, never the source picture.
class StreamingArea {
 public:
  StreamingArea(uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh)
      : sw_(sw),
        sh_(sh),
        dw_(dw),
        dh_(dh),
        sums_(size_t{dw} * dh * 4, 0.0),
        weights_(size_t{dw} * dh, 0.0),
        colWeights_(dw, 0.0),
        rowSums_(size_t{dw} * 4, 0.0),
        pre_(size_t{sw} * 4, 0.0) {
    // Each output column's source columns and their covered widths.
    for (uint32_t x = 0; x < dw; ++x) {
      double left = static_cast<double>(x) * sw / dw;
      double right = static_cast<double>(x + 1) * sw / dw;
      for (uint32_t ix = static_cast<uint32_t>(std::floor(left)); ix < sw && ix < right - 1e-9; ++ix) {
        double wx = std::min<double>(ix + 1, right) - std::max<double>(ix, left);
        cols_.push_back({x, ix, wx});
        colWeights_[x] += wx;
      }
    }
  }

  // One source row of sw RGBA samples at full scale `full`.
  template <class T>
  void addRow(const T* row, double full) {
    const double inv = 1.0 / full;
    bool any = false;
    for (uint32_t ix = 0; ix < sw_; ++ix) {
      const T* q = row + size_t{ix} * 4;
      double* p = &pre_[size_t{ix} * 4];
      if (q[3] == 0) {
        p[0] = p[1] = p[2] = p[3] = 0;
        continue;
      }
      any = true;
      double a = q[3] * inv;
      p[0] = a;
      p[1] = q[0] * inv * a;
      p[2] = q[1] * inv * a;
      p[3] = q[2] * inv * a;
    }
    if (any) {
      std::fill(rowSums_.begin(), rowSums_.end(), 0.0);
      for (const Col& c : cols_) {
        const double* p = &pre_[size_t{c.ix} * 4];
        if (p[0] == 0) continue;
        double* s = &rowSums_[size_t{c.x} * 4];
        s[0] += p[0] * c.wx;
        s[1] += p[1] * c.wx;
        s[2] += p[2] * c.wx;
        s[3] += p[3] * c.wx;
      }
    }
    const double iy = static_cast<double>(y_);
    int64_t first = static_cast<int64_t>(std::floor(iy * dh_ / sh_)) - 1;
    int64_t last = static_cast<int64_t>(std::floor((iy + 1) * dh_ / sh_)) + 1;
    for (int64_t y = std::max<int64_t>(0, first); y <= last && y < dh_; ++y) {
      double top = static_cast<double>(y) * sh_ / dh_;
      double bottom = static_cast<double>(y + 1) * sh_ / dh_;
      if (std::floor(top) > iy || iy >= bottom - 1e-9) continue;
      double wy = std::min(iy + 1, bottom) - std::max(iy, top);
      double* w = &weights_[static_cast<size_t>(y) * dw_];
      for (uint32_t x = 0; x < dw_; ++x) w[x] += colWeights_[x] * wy;
      if (!any) continue;
      double* out = &sums_[static_cast<size_t>(y) * dw_ * 4];
      for (size_t i = 0; i < rowSums_.size(); ++i) out[i] += rowSums_[i] * wy;
    }
    ++y_;
  }

  // The averaged picture as 8-bit straight-alpha RGBA.
  std::vector<uint8_t> result() const {
    std::vector<uint8_t> out(size_t{dw_} * dh_ * 4);
    for (size_t i = 0; i < size_t{dw_} * dh_; ++i) {
      const double* s = &sums_[i * 4];
      const double wsum = weights_[i];
      double aa = wsum > 0 ? gangClamp_(s[0] / wsum, 0, 1) : 0;
      for (int c = 0; c < 3; ++c) {
        double v = aa > 0 ? gangClamp_(s[1 + c] / wsum / aa, 0, 1) : 0;
        out[i * 4 + c] = static_cast<uint8_t>(std::floor(v * 255 + 0.5));
      }
      out[i * 4 + 3] = static_cast<uint8_t>(std::floor(aa * 255 + 0.5));
    }
    return out;
  }

 private:
  struct Col {
    uint32_t x;
    uint32_t ix;
    double wx;
  };
  uint32_t sw_, sh_, dw_, dh_;
  uint32_t y_ = 0;
  std::vector<Col> cols_;
  std::vector<double> sums_;        // per output pixel: alpha and three premultiplied colours
  std::vector<double> weights_;     // per output pixel: the covered area
  std::vector<double> colWeights_;  // per output column: the source width it covers
  std::vector<double> rowSums_;     // the current source row's share per output column
  std::vector<double> pre_;         // the current source row, premultiplied
};

template <class T>
std::vector<uint8_t> scaled(std::span<const T> px, uint32_t w, uint32_t h, const ThumbSize& size) {
  std::vector<T> out;
  std::span<const T> src = px;
  if (size.w != w || size.h != h) {
    out = gangArea_<T>(px, w, h, size.w, size.h);
    src = out;
  }
  std::vector<uint8_t> rgba(src.size());
  for (size_t i = 0; i < src.size(); ++i) {
    if constexpr (sizeof(T) == 2) {
      rgba[i] = to8(src[i]);
    } else {
      rgba[i] = src[i];
    }
  }
  return rgba;
}

}  // namespace

ThumbSize thumbSize(uint32_t w, uint32_t h) {
  ThumbSize t;
  t.scale = std::min(1.0, static_cast<double>(kThumbSide) / std::max(w, h));
  t.w = roundedSide(w * t.scale);
  t.h = roundedSide(h * t.scale);
  return t;
}

Thumb makeThumb(const DecodedImage& img) {
  if (img.w == 0 || img.h == 0) throw GangError(kCannotShow);
  try {
    ThumbSize size = thumbSize(img.w, img.h);
    std::vector<uint8_t> rgba = img.depth == 16 ? scaled<uint16_t>(img.px16, img.w, img.h, size)
                                                : scaled<uint8_t>(img.px, img.w, img.h, size);
    return finish(std::move(rgba), size, img.w, img.h);
  } catch (const std::exception&) {
    throw GangError(kCannotShow);
  }
}

Thumb makeThumbByRows(std::span<const uint8_t> bytes) {
  try {
    PngRowReader reader(bytes, "design");
    const PngHeader& hd = reader.header();
    // A row buffer and the column table grow with the width: a picture wider than any print file
    // (4,194,304 pixels is 1165 ft at 300 DPI) is refused before they are made.
    if (hd.w == 0 || hd.h == 0 || hd.w > kMaxRowPixels) throw GangError(kCannotShow);
    ThumbSize size = thumbSize(hd.w, hd.h);
    StreamingArea area(hd.w, hd.h, size.w, size.h);
    uint32_t rows = 0;
    if (hd.depth() == 16) {
      std::vector<uint16_t> row(size_t{hd.w} * 4);
      while (rows < hd.h && reader.nextRow16(row)) {
        area.addRow(row.data(), 65535.0);
        ++rows;
      }
    } else {
      std::vector<uint8_t> row(size_t{hd.w} * 4);
      while (rows < hd.h && reader.nextRow(row)) {
        area.addRow(row.data(), 255.0);
        ++rows;
      }
    }
    if (rows != hd.h) throw GangError(kCannotShow);
    return finish(area.result(), size, hd.w, hd.h);
  } catch (const std::exception&) {
    throw GangError(kCannotShow);
  }
}

Thumb makeThumb(std::span<const uint8_t> bytes) {
  try {
    PngHeader hd = readPngHeader(bytes, "design");
    if (uint64_t{hd.w} * hd.h > kFullDecodePixels) return makeThumbByRows(bytes);
    return makeThumb(gangDecode_(bytes, "design"));
  } catch (const std::exception&) {
    throw GangError(kCannotShow);
  }
}

}  // namespace ruvex
