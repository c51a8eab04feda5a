// Reading a PNG's header facts.
#include "library/png_header.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/gang_error.h"
#include "engine/png_shared.h"

namespace ruvex {

HeaderFacts pngHeader(std::span<const uint8_t> bytes) {
  if (bytes.size() < kPngSignature.size() ||
      !std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin())) {
    throw GangError("not a PNG file");
  }
  HeaderFacts out;
  const uint8_t* p = bytes.data();
  const size_t n = bytes.size();
  size_t pos = 8;
  bool sawIhdr = false;
  while (n - pos >= 8) {
    const uint32_t length = readU32be(p + pos);
    const char* type = reinterpret_cast<const char*>(p + pos + 4);
    const size_t dataAt = pos + 8;
    const size_t have = n - dataAt;  // bytes of this chunk's data that are inside what was read
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (have < 10) throw GangError("the image header is cut short");
      out.w = readU32be(p + dataAt);
      out.h = readU32be(p + dataAt + 4);
      out.depth = p[dataAt + 8];
      out.ct = p[dataAt + 9];
      sawIhdr = true;
    } else if (std::memcmp(type, "pHYs", 4) == 0) {
      // A pHYs cut off by the end of the bytes read is passed over: its unit is not known.
      if (have >= 9 && p[dataAt + 8] == 1) {
        out.dpi = std::floor(readU32be(p + dataAt) * 0.0254 * 10 + 0.5) / 10;
      }
    } else if (std::memcmp(type, "iCCP", 4) == 0) {
      size_t take = std::min<size_t>(length, have);
      out.icc = std::vector<uint8_t>(p + dataAt, p + dataAt + take);
    } else if (std::memcmp(type, "sRGB", 4) == 0) {
      out.srgb = true;
    } else if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    if (uint64_t{length} + 12 > n - pos) break;  // the next chunk would start past the bytes read
    pos += size_t{length} + 12;
  }
  if (!sawIhdr || out.w == 0) throw GangError("no image header");
  out.color = out.ct != 0 && out.ct != 4;
  if (!out.color) out.icc.reset();
  return out;
}

std::string base64(std::span<const uint8_t> bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += digits[(v >> s) & 63];
  }
  if (i < bytes.size()) {
    uint32_t v = uint32_t{bytes[i]} << 16;
    if (i + 1 < bytes.size()) v |= uint32_t{bytes[i + 1]} << 8;
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Json pngHeaderJson(const HeaderFacts& header) {
  Json j = Json::object();
  j["w"] = header.w;
  j["h"] = header.h;
  j["depth"] = header.depth;
  j["ct"] = header.ct;
  j["dpi"] = header.dpi ? Json(*header.dpi) : Json(nullptr);
  j["icc"] = header.icc ? Json(base64(*header.icc)) : Json(nullptr);
  j["srgb"] = header.srgb;
  j["color"] = header.color;
  return j;
}

}  // namespace ruvex
