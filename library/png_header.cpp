// Reading a PNG's header facts.
#include "library/png_header.h"

#include "engine/gang_error.h"
#include "engine/png_shared.h"

namespace ruvex {

// One walk gathers the facts as the chunks come, so a repeated chunk overrides the earlier one.
// Checks that need the whole header wait until the walk has ended.
HeaderFacts pngHeader(std::span<const uint8_t> bytes) {
  if (!hasPngSignature(bytes)) throw GangError("not a PNG file");
  HeaderFacts out;
  bool sawIhdr = false;
  walkChunks(bytes, [&](const ChunkView& c) {
    if (c.type == "IHDR") {
      const IhdrFields ihdr = readIhdrFields(c.data);
      // Ten bytes hold width, height, depth and colour type, the fields used here; the last three
      // IHDR bytes may be missing.
      if (ihdr.bytes < 10) throw GangError("the image header is cut short");
      out.w = ihdr.w;
      out.h = ihdr.h;
      out.depth = static_cast<uint8_t>(ihdr.bitDepth);
      out.ct = static_cast<uint8_t>(ihdr.colorType);
      sawIhdr = true;
    } else if (c.type == "pHYs") {
      // A pHYs cut off by the end of the bytes read is passed over: its unit is not known.
      if (auto dpi = physDpi(c.data)) out.dpi = dpi;
    } else if (c.type == "iCCP") {
      out.icc = std::vector<uint8_t>(c.data.begin(), c.data.end());  // cut at the end of the bytes read
    } else if (c.type == "sRGB") {
      // The chunk's presence is enough; its rendering intent is not read.
      out.srgb = true;
    }
    // Returning false ends the walk.
    return c.type != "IDAT" && c.type != "IEND";
  });
  if (!sawIhdr || out.w == 0) throw GangError("no image header");
  out.color = out.ct != 0 && out.ct != 4;
  // Dropped after the walk, so it does not matter whether the iCCP came before or after the IHDR.
  if (!out.color) out.icc.reset();
  return out;
}

std::string base64(std::span<const uint8_t> bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += digits[(v >> s) & 63];
  }
  // One or two bytes are left over. A lone 'x' (0x78) gives digits 30 and 0, then two pads:
  // "eA==".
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
  // Absent facts are answered as null, so the keys are the same for every file.
  j["dpi"] = header.dpi ? Json(*header.dpi) : Json(nullptr);
  j["icc"] = header.icc ? Json(base64(*header.icc)) : Json(nullptr);
  j["srgb"] = header.srgb;
  j["color"] = header.color;
  return j;
}

}  // namespace ruvex
