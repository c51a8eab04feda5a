// Designs above the full-decode limit: their thumbnails and facts come from a row-by-row read, and
// the whole picture is never held.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "disk/memory_backend.h"
#include "engine/png_shared.h"
#include "library/design_facts.h"
#include "library/thumbnail.h"

namespace ruvex {
namespace {

// A w × h RGBA PNG holding an opaque white disc of radius r around the centre, compressed as it is
// made so that only one row and the compressed file are ever held.
std::vector<uint8_t> discPng(uint32_t w, uint32_t h, double r) {
  std::vector<uint8_t> png(kPngSignature.begin(), kPngSignature.end());
  std::vector<uint8_t> ihdr(13, 0);
  writeU32be(ihdr.data(), w);
  writeU32be(ihdr.data() + 4, h);
  ihdr[8] = 8, ihdr[9] = 6;
  appendChunk(png, "IHDR", ihdr);
  std::vector<uint8_t> phys = {0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1};
  appendChunk(png, "pHYs", phys);
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_RLE), Z_OK);
  std::vector<uint8_t> row(size_t{w} * 4 + 1);
  std::vector<uint8_t> out(1 << 20);
  const double cx = w / 2.0, cy = h / 2.0;
  for (uint32_t y = 0; y <= h; ++y) {
    bool last = y == h;
    if (!last) {
      std::fill(row.begin(), row.end(), 0);
      double dy = y + 0.5 - cy;
      if (std::abs(dy) < r) {
        double half = std::sqrt(r * r - dy * dy);
        auto x0 = static_cast<uint32_t>(std::max(0.0, cx - half)),
             x1 = static_cast<uint32_t>(std::min<double>(w, cx + half));
        for (uint32_t x = x0; x < x1; ++x) {
          uint8_t* p = &row[1 + size_t{x} * 4];
          p[0] = p[1] = p[2] = p[3] = 255;
        }
      }
      z.next_in = row.data();
      z.avail_in = static_cast<uInt>(row.size());
    }
    int flush = last ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      size_t made = out.size() - z.avail_out;
      if (made > 0) appendChunk(png, "IDAT", std::span<const uint8_t>(out.data(), made));
    } while (z.avail_out == 0 || (last && z.avail_in > 0));
  }
  deflateEnd(&z);
  appendChunk(png, "IEND", {});
  return png;
}

double peakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

TEST(BigDesign, a_20000_square_design_thumbnails_under_300_mb) {
  std::vector<uint8_t> png = discPng(20000, 20000, 5000);
  auto start = std::chrono::steady_clock::now();
  Thumb t = makeThumb(png);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(t.w, 400u);
  EXPECT_EQ(t.h, 400u);
  ASSERT_TRUE(t.trim);
  // The disc spans 10000 design pixels from 5000; the estimate is within a thumbnail pixel (50).
  EXPECT_NEAR(t.trim->x, 5000, 50);
  EXPECT_NEAR(t.trim->w, 10000, 100);
  double peak = peakMb();
  std::printf("thumbnail of 20000 x 20000: %.2f s, peak resident memory %.1f MB (file %.1f MB)\n", seconds,
              peak, static_cast<double>(png.size()) / 1048576.0);
  EXPECT_LT(peak, 300);
}

TEST(BigDesign, facts_above_the_decode_limit_take_the_trim_from_the_thumbnail) {
  MemoryBackend backend;
  backend.writeBytes("/Demo Library/Customers/Acme/banner.png", discPng(8000, 5001, 2000),
                     WriteMode::Replace);
  Json f = designFacts(backend, FactsRequest{"/Demo Library", "Acme", "banner.png", 1, 2, nullptr});
  EXPECT_EQ(f["w"], 8000);
  EXPECT_EQ(f["dpi"], 300);
  EXPECT_FALSE(f.contains("exact"));
  EXPECT_FALSE(f.contains("halo"));
  EXPECT_FALSE(f.contains("error"));
  EXPECT_EQ(f["tscale"], 0.05);
  ASSERT_TRUE(f["trim"].is_object());
  EXPECT_NEAR(f["trim"]["x"].get<double>(), 2000, 20);
  EXPECT_NEAR(f["trim"]["w"].get<double>(), 4000, 40);
  EXPECT_TRUE(backend.exists("/Demo Library/Customers/Acme/.thumbs/banner.png"));
}

}  // namespace
}  // namespace ruvex
