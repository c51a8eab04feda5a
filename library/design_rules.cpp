// Rules read off a design's facts.
#include "library/design_rules.h"

#include <cmath>

#include "engine/colour_rules.h"
#include "engine/number_text.h"

namespace ruvex {

namespace {

std::optional<double> numberAt(const Json& o, const char* key) {
  if (!o.is_object()) return std::nullopt;
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

}  // namespace

const Json& memberOf(const Json& o, const char* key) {
  static const Json kNull;
  if (!o.is_object()) return kNull;
  auto it = o.find(key);
  return it == o.end() ? kNull : *it;
}

const Json::array_t& listOf(const Json& v) {
  static const Json::array_t kNone;
  return v.is_array() ? v.get_ref<const Json::array_t&>() : kNone;
}

bool truthy(const Json& v) {
  if (v.is_null() || v.is_discarded()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) {
    double d = v.get<double>();
    return d != 0 && d == d;
  }
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  return true;
}

std::optional<double> dpiOf(const Json& info) {
  if (auto set = numberAt(info, "dpiSet"); isUsableDpi(set)) return set;
  if (auto own = numberAt(info, "dpi"); isUsableDpi(own)) return own;
  return std::nullopt;
}

std::string designProblem(const Json& info) {
  if (!info.is_object()) return "Not read yet";
  if (auto it = info.find("error");
      it != info.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
    return it->get<std::string>();
  }
  if (!dpiOf(info)) return "No DPI saved in the file — set its print width";
  std::optional<ProfileFacts> profile;
  if (auto it = info.find("profile"); it != info.end() && it->is_object()) {
    try {
      profile = profileFactsFromJson(*it);
    } catch (const std::exception&) {
      // Facts from another version without a readable profile count as untagged.
    }
  }
  std::vector<std::string> problems = gangProfileProblems_({{"It", profile}});
  return problems.empty() ? "" : problems.front();
}

DpiLevel dpiLevel(double dpi, double minDpi) {
  const std::string n = shortestNumber(std::floor(dpi + 0.5));
  if (std::floor(dpi + 0.5) >= 300) return {"ok", n + " DPI ✓"};
  if (std::floor(dpi + 0.5) >= minDpi) return {"soft", "⚠ " + n + " DPI — may print soft"};
  return {"low", "⚠ " + n + " DPI — low resolution, likely blurry"};
}

std::string haloExplanation(double softPct) {
  return shortestNumber(std::floor(softPct * 10 + 0.5) / 10) +
         "% of the art is in soft, semi-transparent areas (glows, shadows, feathered edges). The RIP lays "
         "white "
         "ink under them, which can print as a pale halo. Consider a hard edge or a solid colour.";
}

Box designBox(const Json& info, bool trim) {
  if (trim && info.is_object()) {
    auto it = info.find("trim");
    if (it != info.end() && it->is_object()) {
      auto x = numberAt(*it, "x"), y = numberAt(*it, "y"), w = numberAt(*it, "w"), h = numberAt(*it, "h");
      if (x && y && w && h) return Box{*x, *y, *w, *h};
    }
  }
  return Box{0, 0, numberAt(info, "w").value_or(0), numberAt(info, "h").value_or(0)};
}

std::optional<PrintSize> printSize(const Json& info, bool trim) {
  std::optional<double> d = dpiOf(info);
  if (!d) return std::nullopt;
  Box b = designBox(info, trim);
  return PrintSize{b.w / *d, b.h / *d};
}

bool isUsableFiller(const Json& info, bool trim) {
  if (!info.is_object() || !truthy(memberOf(info, "filler"))) return false;
  if (!designProblem(info).empty()) return false;
  std::optional<PrintSize> size = printSize(info, trim);
  return size && size->w > 0 && size->h > 0;
}

}  // namespace ruvex
