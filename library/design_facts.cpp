// The design facts pass for one design.
#include "library/design_facts.h"

#include <optional>

#include "engine/colour_rules.h"
#include "engine/gang_error.h"
#include "engine/png_reader.h"
#include "engine/trim.h"
#include "library/design_rules.h"
#include "library/png_header.h"
#include "library/sample_budget.h"
#include "library/thumbnail.h"

namespace ruvex {

namespace {

std::string joined(const std::string& a, const std::string& b) {
  std::string out = a;
  while (!out.empty() && (out.back() == '/' || out.back() == '\\')) out.pop_back();
  return out + "/" + b;
}

Json boxJson(const Box& b) {
  return Json{{"x", static_cast<int64_t>(b.x)},
              {"y", static_cast<int64_t>(b.y)},
              {"w", static_cast<int64_t>(b.w)},
              {"h", static_cast<int64_t>(b.h)}};
}

// Designs decoded for their facts at the same time (the page works a few out ahead on the worker
// threads) hold at most about this many bytes of samples between them; one design alone may take
// more.
constexpr uint64_t kFactsSampleBytes = uint64_t{512} << 20;

SampleBudget& factsBudget() {
  static SampleBudget budget(kFactsSampleBytes);
  return budget;
}

uint64_t sampleBytes(const HeaderFacts& header) {
  return uint64_t{header.w} * header.h * 4 * (header.depth > 8 ? 2 : 1);
}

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
  const std::string folder = joined(joined(rq.library, "Customers"), rq.customer);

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
  try {
    bytes = backend.readBytes(joined(folder, rq.file));
    header = pngHeader(bytes);
    std::optional<std::span<const uint8_t>> icc;
    if (header.icc) icc = std::span<const uint8_t>(*header.icc);
    profile = gangProfile_(header.color, icc, header.srgb);
  } catch (const std::exception& e) {
    info["error"] = failureText(e, "design facts");
    return info;
  }
  info["w"] = header.w;
  info["h"] = header.h;
  info["dpi"] = header.dpi ? Json(*header.dpi) : Json(nullptr);
  info["depth"] = header.depth;
  info["profile"] = toJson(profile);

  std::optional<Thumb> thumb;
  bool decodeFailed = false;
  if (uint64_t{header.w} * header.h <= kFullDecodePixels) {
    try {
      const SampleBudget::Hold hold = factsBudget().take(sampleBytes(header));
      DecodedImage img = gangDecode_(bytes, rq.file);
      std::optional<Box> box = gangTrimBox_(img);
      if (!box) {
        info["error"] = std::string(kNothingToPrint);
      } else {
        AlphaStats stats = gangAlphaStats_(img);
        info["trim"] = boxJson(*box);
        info["halo"] = stats.haloRisk;
        info["softPct"] = stats.softPct;
      }
      info["exact"] = true;
      try {
        thumb = makeThumb(img);
      } catch (const std::exception&) {
      }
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

  if (!decodeFailed && thumb) {
    if (!info.contains("trim")) info["trim"] = thumb->trim ? boxJson(*thumb->trim) : Json(nullptr);
    try {
      backend.writeBytes(joined(joined(folder, ".thumbs"), rq.file), thumb->png, WriteMode::Replace);
      info["tscale"] = thumb->scale;
      return info;
    } catch (const std::exception&) {
    }
  }
  info["noThumb"] = true;
  return info;
}

}  // namespace ruvex
