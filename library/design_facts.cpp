// The design facts pass for one design.
#include "library/design_facts.h"

#include <optional>

#include "disk/path_parts.h"
#include "engine/colour_rules.h"
#include "engine/gang_error.h"
#include "engine/parallel.h"
#include "engine/png_reader.h"
#include "engine/trim.h"
#include "library/design_rules.h"
#include "library/png_header.h"
#include "library/sample_budget.h"
#include "library/thumbnail.h"

namespace ruvex {

namespace {

Json boxJson(const Box& b) {
  return Json{{"x", static_cast<int64_t>(b.x)},
              {"y", static_cast<int64_t>(b.y)},
              {"w", static_cast<int64_t>(b.w)},
              {"h", static_cast<int64_t>(b.h)}};
}

// Designs decoded for their facts at the same time (the page works several out ahead on the worker
// threads) hold at most a share of the machine's memory between them; one design alone may take
// more.
SampleBudget& factsBudget() {
  static SampleBudget budget(samplesShare(usableMemoryBytes()));
  return budget;
}

// From this many pixels on, the passes over a decoded picture are worth threads of their own.
constexpr uint64_t kSideBySidePixels = 4'000'000;

uint64_t sampleBytes(const HeaderFacts& header) {
  return uint64_t{header.w} * header.h * 4 * (header.depth > 8 ? 2 : 1);
}

}  // namespace

uint64_t factsPeakBytes(uint64_t fileBytes, const HeaderFacts& header) {
  uint64_t need = fileBytes;
  if (uint64_t{header.w} * header.h <= kFullDecodePixels)
    need += fileBytes + 2 * sampleBytes(header) + header.h;
  return need;
}

namespace {

bool isTrue(const Json& old, const char* key) {
  if (!old.is_object()) return false;
  auto it = old.find(key);
  return it != old.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

void requirePlainName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
      name.find('\0') != std::string::npos) {
    throw GangError("\"" + name + "\" is not a name inside the library");
  }
}

Json designFacts(Backend& backend, const FactsRequest& rq) {
  requirePlainName(rq.customer);
  requirePlainName(rq.file);
  const std::string folder = joinParts({rq.library, "Customers", rq.customer});

  Json info = Json::object();
  info["v"] = kFactsVersion;
  info["size"] = rq.size;
  info["modified"] = rq.modified;
  if (rq.old.is_object()) {
    auto it = rq.old.find("dpiSet");
    if (it != rq.old.end() && it->is_number() && isUsableDpi(it->get<double>())) info["dpiSet"] = *it;
  }
  if (isTrue(rq.old, "filler")) info["filler"] = true;
  if (isTrue(rq.old, "shopFiller")) info["shopFiller"] = true;

  std::vector<uint8_t> bytes;
  HeaderFacts header;
  ProfileFacts profile;
  std::optional<SampleBudget::Hold> hold;
  try {
    const std::string path = joinParts({folder, rq.file});
    // What the pass holds at its peak is taken from the budget before the file is read, from the
    // size the folder listing gave and the header at the file's head.
    // A picture the sheet could never open is refused with the decoder's own text before the
    // file is read.
    const HeaderFacts head = pngHeader(backend.readHead(path, kPngHeadBytes));
    requireOpenableSize(head.w, head.h, head.depth, rq.file);
    const uint64_t need = factsPeakBytes(rq.size, head);
    hold.emplace(factsBudget().take(need));
    bytes = backend.readBytes(path);
    header = pngHeader(bytes);
    // The file grew since it was listed: what it needs now is taken instead.
    if (const uint64_t now = factsPeakBytes(bytes.size(), header); now > need) {
      hold.reset();
      hold.emplace(factsBudget().take(now));
    }
    requireOpenableSize(header.w, header.h, header.depth, rq.file);
    std::optional<std::span<const uint8_t>> icc;
    if (header.icc) icc = std::span<const uint8_t>(*header.icc);
    profile = gangProfile_(header.color, icc, header.srgb);
  } catch (const std::exception& e) {
    info["error"] = failureText(e, "design facts");
    return info;
  }
  info["w"] = header.w;
  info["h"] = header.h;
  // A DPI past any printer's is a broken file's, and is no DPI to the page either.
  info["dpi"] = header.dpi && *header.dpi <= kMaxUsableDpi ? Json(*header.dpi) : Json(nullptr);
  info["depth"] = header.depth;
  info["profile"] = toJson(profile);

  std::optional<Thumb> thumb;
  bool decodeFailed = false;
  if (uint64_t{header.w} * header.h <= kFullDecodePixels) {
    try {
      DecodedImage img = gangDecode_(bytes, rq.file);
      bytes = {};
      // The trim, the soft-edge facts and the thumbnail each read the whole picture: for a large
      // one they are worked out side by side.
      std::optional<Box> box;
      AlphaStats stats;
      const unsigned threads = uint64_t{header.w} * header.h >= kSideBySidePixels ? 3 : 1;
      parallelFor(3, threads, [&](size_t task, unsigned) {
        if (task == 0) {
          box = gangTrimBox_(img);
        } else if (task == 1) {
          stats = gangAlphaStats_(img);
        } else {
          try {
            thumb = makeThumb(img);
          } catch (const std::exception&) {
          }
        }
      });
      if (!box) {
        info["error"] = std::string(kNothingToPrint);
      } else {
        info["trim"] = boxJson(*box);
        info["halo"] = stats.haloRisk;
        info["softPct"] = stats.softPct;
      }
      info["exact"] = true;
    } catch (const std::exception& e) {
      info["error"] = failureText(e, "design facts");
      decodeFailed = true;
    }
  } else {
    try {
      thumb = makeThumb(bytes);
    } catch (const std::exception&) {
    }
  }
  bytes = {};
  hold.reset();

  if (!decodeFailed && thumb) {
    if (!info.contains("trim")) info["trim"] = thumb->trim ? boxJson(*thumb->trim) : Json(nullptr);
    try {
      backend.writeBytes(joinParts({folder, ".thumbs", rq.file}), thumb->png, WriteMode::Replace);
      info["tscale"] = thumb->scale;
      return info;
    } catch (const std::exception&) {
    }
  }
  info["noThumb"] = true;
  return info;
}

}  // namespace ruvex
