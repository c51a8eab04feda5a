// Planning the sheet from saved facts.
#include "sheet/plan.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/arrange.h"
#include "engine/build.h"
#include "engine/colour_rules.h"
#include "engine/film_rules.h"
#include "engine/resample.h"
#include "engine/shop_rules.h"
#include "library/design_rules.h"
#include "sheet/order_record.h"
#include "sheet/sheet_settings.h"

namespace ruvex {

namespace {

constexpr double kGrid = 300;

double px(double inches) {
  return std::floor(inches * kGrid + 0.5);
}

std::string textMember(const Json& o, const char* key) {
  const Json& v = memberOf(o, key);
  return v.is_string() ? v.get<std::string>() : "";
}

// One usable line of the sheet, sized on the grid.
struct PlanRow {
  size_t line = 0;
  std::string customer;
  std::string file;
  int64_t qty = 1;
  const Json* info = nullptr;
  Box box;
  double pw = 1;
  double ph = 1;
};

// A known gap filler offered to the arrangement.
struct PlanFiller {
  std::string key;
  std::string file;
};

std::string withoutPng(const std::string& file) {
  if (file.size() >= 4) {
    std::string tail = file.substr(file.size() - 4);
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (tail == ".png") return file.substr(0, file.size() - 4);
  }
  return file;
}

Json boxJson(const Box& b) {
  return Json{{"x", b.x}, {"y", b.y}, {"w", b.w}, {"h", b.h}};
}

Json filmJson(const FilmStats& f) {
  return Json{{"cost", f.cost},           {"saved", f.saved},       {"util", f.util},
              {"utilMains", f.utilMains}, {"packedIn", f.packedIn}, {"paddedIn", f.paddedIn}};
}

FilmStats filmOf(double widthIn, double packedIn, double paddedIn, double mainSqIn, double fillerSqIn,
                 double rate) {
  return gangFilmStats_(Json{{"widthIn", widthIn},
                             {"packedIn", packedIn},
                             {"paddedIn", paddedIn},
                             {"mainSqIn", mainSqIn},
                             {"fillerSqIn", fillerSqIn},
                             {"rate", rate}});
}

// The length a sheet is written at: its content with both edges, or the chosen length when sheets
// are held to it and the content is shorter.
struct SheetLengths {
  double content = 0;
  double written = 0;
};

SheetLengths lengthsOf(const ArrangedSheet& s, double edge, const ShopSettings& st) {
  SheetLengths l;
  l.content = edge + s.height + edge;
  l.written = l.content;
  if (st.lengthIn != 0 && st.padToLength) l.written = std::max(l.content, px(st.lengthIn));
  return l;
}

// One mode's arrangement: none when a piece cannot be placed.
using Arranged = std::optional<std::vector<ArrangedSheet>>;

}  // namespace

std::string inchText(double n) {
  return jsonText(Json(std::floor(n * 100 + 0.5) / 100), 0);
}

Json planSheet(const Json& args) {
  const ShopSettings st = ShopSettings::from(memberOf(args, "settings"));
  const Json& lines = memberOf(args, "lines");
  Json problems = Json::array();

  // 1. Usable lines.
  std::vector<PlanRow> rows;
  if (lines.is_array()) {
    for (size_t i = 0; i < lines.size(); ++i) {
      const Json& l = lines[i];
      PlanRow r;
      r.line = i;
      r.customer = textMember(l, "customer");
      r.file = textMember(l, "file");
      const Json& q = memberOf(l, "qty");
      double qty = q.is_number() ? std::floor(q.get<double>()) : 1;
      r.qty = !(qty >= 1) ? 1 : static_cast<int64_t>(std::min(qty, 1e9));  // refused below when too many
      const Json& info = memberOf(l, "info");
      std::string problem =
          info.is_object() ? designProblem(info) : std::string("Not found — was it moved or renamed?");
      if (!problem.empty()) {
        problems.push_back(r.customer + " / " + r.file + ": " + problem);
        continue;
      }
      r.info = &info;
      rows.push_back(std::move(r));
    }
  }
  Json plan = Json::object();
  plan["problems"] = problems;
  if (rows.empty()) {
    plan["sheets"] = Json::array();
    return plan;
  }
  plan["dpi"] = kGrid;

  // 2. Sizes on the grid.
  for (PlanRow& r : rows) {
    double dpi = *dpiOf(*r.info);
    r.box = designBox(*r.info, st.trim);
    PxSize size = gangPxSize_(r.box, dpi, kGrid);
    r.pw = size.w;
    r.ph = size.h;
  }

  // 3. Colour profiles, each design once under its key.
  std::vector<NamedProfile> named;
  std::set<std::string> seen;
  for (const PlanRow& r : rows) {
    std::string key = keyOf(r.customer, r.file);
    if (!seen.insert(key).second) continue;
    std::optional<ProfileFacts> profile;
    const Json& p = memberOf(*r.info, "profile");
    if (p.is_object()) {
      try {
        profile = profileFactsFromJson(p);
      } catch (const std::exception&) {
      }
    }
    named.push_back({key, profile});
  }
  for (const std::string& t : gangProfileProblems_(named)) problems.push_back(t);
  if (!problems.empty()) {
    plan["problems"] = problems;
    plan["sheets"] = Json::array();
    return plan;
  }

  // 4. Notes.
  Json notes = Json::array();
  std::vector<std::string> haloFiles;
  for (const PlanRow& r : rows) {
    if (truthy(memberOf(*r.info, "halo")) &&
        std::find(haloFiles.begin(), haloFiles.end(), r.file) == haloFiles.end()) {
      haloFiles.push_back(r.file);
    }
  }
  if (!haloFiles.empty()) {
    std::string text = "White-ink halo risk (soft, semi-transparent edges): ";
    for (size_t i = 0; i < haloFiles.size(); ++i) text += (i ? ", " : "") + haloFiles[i];
    notes.push_back(text);
  }
  if (st.fillGaps) {
    const Json& warnings = memberOf(args, "fillerWarnings");
    if (warnings.is_array()) {
      for (const Json& w : warnings) {
        if (w.is_string()) notes.push_back(w);
      }
    }
  }
  plan["notes"] = notes;

  // 5. Geometry.
  const double sheetW = px(st.widthIn);
  const double edge = px(st.edgeIn);
  const double gap = px(st.gapIn);
  const double usable = sheetW - 2 * edge;
  const double maxLen = st.lengthIn != 0 ? px(st.lengthIn) - 2 * edge : 0;
  const LayoutMode mode = layoutModeOf(st.layoutMode);
  const bool turns = gangModeTurns_(mode);

  // 6. Fit.
  for (const PlanRow& r : rows) {
    bool upright = r.pw <= usable && (maxLen == 0 || r.ph <= maxLen);
    bool turned = turns && r.ph <= usable && (maxLen == 0 || r.pw <= maxLen);
    if (!upright && !turned) {
      problems.push_back(r.customer + " / " + r.file + " (" + inchText(r.pw / kGrid) + " × " +
                         inchText(r.ph / kGrid) + " in) does not fit the sheet");
    }
  }
  if (!problems.empty()) {
    plan["problems"] = problems;
    plan["sheets"] = Json::array();
    return plan;
  }

  // 7. Pieces, copies of one line together; no more than the build would make.
  int64_t copies = 0;
  for (const PlanRow& r : rows) copies += r.qty;
  if (copies > kMaxBuildCopies) {
    problems.push_back("A build can make at most " + std::to_string(kMaxBuildCopies) + " copies.");
    plan["problems"] = problems;
    plan["sheets"] = Json::array();
    return plan;
  }
  std::vector<Piece> pieces;
  pieces.reserve(static_cast<size_t>(copies));
  for (size_t k = 0; k < rows.size(); ++k) {
    for (int64_t c = 0; c < rows[k].qty; ++c)
      pieces.push_back(Piece{rows[k].pw, rows[k].ph, rows[k].customer, k});
  }

  // 8, 9. Fillers and their cap.
  std::vector<FillerSpec> specs;
  std::map<std::string, PlanFiller> known;
  if (st.fillGaps) {
    const Json& fillers = memberOf(args, "fillers");
    for (const Json& f : listOf(fillers)) {
      const Json& info = memberOf(f, "info");
      if (!isUsableFiller(info, st.trim)) continue;
      std::string customer = textMember(f, "customer");
      std::string file = textMember(f, "file");
      std::string key = keyOf(customer, file);
      if (known.count(key)) continue;
      PrintSize size = *printSize(info, st.trim);
      specs.push_back(FillerSpec{key, std::max(1.0, px(size.w)), std::max(1.0, px(size.h)), customer,
                                 truthy(memberOf(info, "shopFiller"))});
      known[key] = PlanFiller{key, file};
    }
  }
  const double cap = st.fillerMax;

  // 10, 13. The chosen mode and the three others, arranged side by side.
  auto arrange = [&](LayoutMode m) { return gangArrange_(pieces, usable, gap, m, maxLen, specs, true, cap); };
  std::vector<LayoutMode> modes;
  for (const LayoutModeRow& row : kLayoutModes) modes.push_back(layoutModeOf(row.mode));
  std::map<size_t, std::future<Arranged>> pending;
  for (size_t m = 0; m < modes.size(); ++m) {
    if (modes[m] != mode) pending[m] = std::async(std::launch::async, arrange, modes[m]);
  }
  Arranged chosen = arrange(mode);
  std::vector<Arranged> byMode(modes.size());
  for (auto& [m, f] : pending) byMode[m] = f.get();
  for (size_t m = 0; m < modes.size(); ++m) {
    if (modes[m] == mode) byMode[m] = chosen;
  }

  if (!chosen) {
    problems.push_back("A design is too wide for the sheet.");
    plan["problems"] = problems;
    plan["sheets"] = Json::array();
    return plan;
  }

  // 11. The planned sheets.
  Json sheets = Json::array();
  double packedIn = 0, paddedIn = 0, mainSq = 0, fillSq = 0, saved = 0;
  int64_t fillerCount = 0;
  std::vector<std::string> fillerOrder;
  std::map<std::string, int64_t> fillerCounts;
  for (const ArrangedSheet& s : *chosen) {
    Json placed = Json::array();
    double mainPx = 0, fillPx = 0;
    for (const Placement& p : s.placed) {
      const PlanRow& r = rows[pieces[p.i].src];
      placed.push_back(Json{{"line", r.line},
                            {"box", boxJson(r.box)},
                            {"pw", r.pw},
                            {"ph", r.ph},
                            {"x", edge + p.x},
                            {"y", edge + p.y},
                            {"w", p.w},
                            {"h", p.h},
                            {"turned", p.turned}});
      mainPx += p.w * p.h;
    }
    for (const FillerPlacement& f : s.fillers) {
      auto it = known.find(f.id);
      placed.push_back(Json{{"filler", true},
                            {"spec", it == known.end() ? Json(nullptr) : Json(f.id)},
                            {"x", edge + f.x},
                            {"y", edge + f.y},
                            {"w", f.w},
                            {"h", f.h},
                            {"turned", f.turned}});
      fillPx += f.w * f.h;
      if (fillerCounts[f.id]++ == 0) fillerOrder.push_back(f.id);
      ++fillerCount;
    }
    SheetLengths len = lengthsOf(s, edge, st);
    double sheetMain = mainPx / (kGrid * kGrid), sheetFill = fillPx / (kGrid * kGrid);
    saved +=
        filmOf(st.widthIn, len.content / kGrid, len.written / kGrid, sheetMain, sheetFill, st.filmRate).saved;
    packedIn += len.content / kGrid;
    paddedIn += len.written / kGrid;
    mainSq += sheetMain;
    fillSq += sheetFill;
    Json cuts = Json::array();
    for (double c : s.cuts) cuts.push_back(edge + c);
    Json bands = Json::array();
    for (const Band& b : s.bands) bands.push_back(Json{{"name", b.name}, {"y", edge + b.y}});
    sheets.push_back(Json{{"W", sheetW},
                          {"H", len.written},
                          {"placed", std::move(placed)},
                          {"cuts", std::move(cuts)},
                          {"bands", std::move(bands)}});
  }

  // 12. Totals.
  Json fillerList = Json::array();
  for (const std::string& id : fillerOrder) {
    auto it = known.find(id);
    std::string label = it == known.end() ? id : withoutPng(it->second.file);
    fillerList.push_back(label + " × " + std::to_string(fillerCounts[id]));
  }
  FilmStats film = filmOf(st.widthIn, packedIn, paddedIn, mainSq, fillSq, st.filmRate);
  film.saved = saved;
  plan["sheets"] = std::move(sheets);
  plan["count"] = pieces.size();
  plan["fillerCount"] = fillerCount;
  plan["fillerList"] = std::move(fillerList);
  plan["packedIn"] = packedIn;
  plan["paddedIn"] = paddedIn;
  plan["mainSq"] = mainSq;
  plan["fillSq"] = fillSq;
  plan["film"] = filmJson(film);

  // 13. The modes' film costs.
  Json modeCosts = Json::array();
  for (size_t m = 0; m < modes.size(); ++m) {
    double cost = 0;
    if (byMode[m]) {
      for (const ArrangedSheet& s : *byMode[m]) {
        SheetLengths len = lengthsOf(s, edge, st);
        cost += filmOf(st.widthIn, len.content / kGrid, len.written / kGrid, 0, 0, st.filmRate).cost;
      }
    }
    modeCosts.push_back(Json{{"mode", std::string(kLayoutModes[m].mode)},
                             {"label", std::string(kLayoutModes[m].label)},
                             {"cost", cost},
                             {"on", modes[m] == mode}});
  }
  plan["modes"] = std::move(modeCosts);
  return plan;
}

}  // namespace ruvex
