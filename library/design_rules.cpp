// Rules read off a design's facts.
#include "library/design_rules.h"

#include <cmath>

#include "engine/number_text.h"

namespace ruvex {

// An entry that is not an object leaves known false, which designProblem reports as not read yet.
DesignFacts DesignFacts::from(const Json& info) {
  DesignFacts f;
  if (!info.is_object()) return f;
  f.known = true;
  f.error = textOrEmpty(info, "error");
  f.dpiSet = numberOrNone(info, "dpiSet");
  f.dpi = numberOrNone(info, "dpi");
  f.w = numberOrNone(info, "w").value_or(0);
  f.h = numberOrNone(info, "h").value_or(0);
  const Json& trim = memberOrNull(info, "trim");
  auto x = numberOrNone(trim, "x"), y = numberOrNone(trim, "y"), w = numberOrNone(trim, "w"),
       h = numberOrNone(trim, "h");
  // A trim with one side missing is dropped whole, and designBox then uses the full picture.
  if (x && y && w && h) f.trim = Box{*x, *y, *w, *h};
  if (const Json& p = memberOrNull(info, "profile"); p.is_object()) {
    try {
      f.profile = profileFactsFromJson(p);
    } catch (const std::exception&) {
      // Facts from another version without a readable profile count as untagged.
    }
  }
  f.halo = truthy(memberOrNull(info, "halo"));
  f.filler = truthy(memberOrNull(info, "filler"));
  f.shopFiller = truthy(memberOrNull(info, "shopFiller"));
  return f;
}

// A dpiSet of 0 with a file DPI of 300 gives 300: an unusable setting does not hide the file's own
// value.
std::optional<double> dpiOf(const DesignFacts& facts) {
  if (isUsableDpi(facts.dpiSet)) return facts.dpiSet;
  if (isUsableDpi(facts.dpi)) return facts.dpi;
  return std::nullopt;
}

// The order matters. A file that could not be read has no DPI either, so its error must come
// first, or the user would be asked for a print width instead.
std::string designProblem(const DesignFacts& facts) {
  if (!facts.known) return "Not read yet";
  if (!facts.error.empty()) return facts.error;
  if (!dpiOf(facts)) return "No DPI saved in the file — set its print width";
  // The design is named "It" so that the engine's text reads as a sentence. Only the first problem
  // is returned.
  std::vector<std::string> problems = gangProfileProblems_({{"It", facts.profile}});
  return problems.empty() ? "" : problems.front();
}

DpiLevel dpiLevel(double dpi, double minDpi) {
  // The rounded value is both shown and compared, so the words match the number: 299.5 counts as
  // 300 and is ok, 299.4 as 299 and is at best soft.
  const std::string n = shortestNumber(std::floor(dpi + 0.5));
  if (std::floor(dpi + 0.5) >= 300) return {"ok", n + " DPI ✓"};
  if (std::floor(dpi + 0.5) >= minDpi) return {"soft", "⚠ " + n + " DPI — may print soft"};
  return {"low", "⚠ " + n + " DPI — low resolution, likely blurry"};
}

std::string haloExplanation(double softPct) {
  // 12.34 becomes floor(123.9) / 10 = 12.3, and a whole 1 prints as "1" without a decimal.
  return shortestNumber(std::floor(softPct * 10 + 0.5) / 10) +
         "% of the art is in soft, semi-transparent areas (glows, shadows, feathered edges). The RIP lays "
         "white "
         "ink under them, which can print as a pale halo. Consider a hard edge or a solid colour.";
}

Box designBox(const DesignFacts& facts, bool trim) {
  if (trim && facts.trim) return *facts.trim;
  return Box{0, 0, facts.w, facts.h};
}

std::optional<PrintSize> printSize(const DesignFacts& facts, bool trim) {
  std::optional<double> d = dpiOf(facts);
  if (!d) return std::nullopt;
  Box b = designBox(facts, trim);
  // The division cannot be by zero, since dpiOf returns only usable values. A box 600 pixels wide
  // at 150 DPI prints 4 inches wide.
  return PrintSize{b.w / *d, b.h / *d};
}

bool isUsableFiller(const DesignFacts& facts, bool trim) {
  if (!facts.known || !facts.filler) return false;
  // No problem also means there is a usable DPI. The size check below still matters, because a
  // width or height that is not known reads as 0.
  if (!designProblem(facts).empty()) return false;
  std::optional<PrintSize> size = printSize(facts, trim);
  return size && size->w > 0 && size->h > 0;
}

}  // namespace ruvex
