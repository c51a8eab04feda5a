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
#include "engine/ascii_text.h"
#include "engine/build.h"
#include "engine/colour_rules.h"
#include "engine/film_rules.h"
#include "engine/grid.h"
#include "engine/resample.h"
#include "engine/shop_rules.h"
#include "library/design_rules.h"
#include "sheet/order_record.h"
#include "sheet/sheet_request.h"
#include "sheet/sheet_settings.h"

namespace ruvex {

namespace {

// One usable line of the sheet, sized on the grid.
struct PlanRow {
  size_t line = 0;
  std::string customer;
  std::string file;
  int64_t qty = 1;
  const DesignFacts* facts = nullptr;
  Box box;
  double pw = 1;
  double ph = 1;
};

// A known gap filler offered to the arrangement.
struct PlanFiller {
  std::string key;
  std::string file;
};

// An object written member by member, in order. The plan's objects never repeat a key, so the
// members go straight onto the end, without the look for an existing key that each insertion into
// an ordered object would make: for the thousands of copies a big sheet holds, that look and the
// building from a list of pairs cost more than laying the sheet out. Room for every member is made
// first, since a growing object copies its members (their keys are constant, so they cannot be
// moved): a sheet that grew after taking its placements would copy every one of them.
class Members {
 public:
  explicit Members(size_t count) { members().reserve(count); }
  Members& add(const char* key, Json value) {
    members().emplace_back(key, std::move(value));
    return *this;
  }
  Json take() { return std::move(object_); }

 private:
  Json::object_t& members() { return object_.get_ref<Json::object_t&>(); }
  Json object_ = Json::object();
};

Json boxJson(const Box& b) {
  return Members(4).add("x", b.x).add("y", b.y).add("w", b.w).add("h", b.h).take();
}

// A copy on the planned sheet: what it is (the members given) followed by where it lies, in sheet
// pixels with the edge, and whether it is turned.
Json placedJson(Members what, double edge, double x, double y, double w, double h, bool turned) {
  return what.add("x", edge + x).add("y", edge + y).add("w", w).add("h", h).add("turned", turned).take();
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

namespace {

// One plan on its way: the settings, the usable lines sized on the grid, the film and the plan
// as it is filled in. Each stage is one member function; planSheet runs them in order, and a
// stage that finds problems ends the plan with them and no sheets.
class PlanRun {
 public:
  // problems, dpi, notes, sheets, count, fillerCount, fillerList, packedIn, paddedIn, mainSq,
  // fillSq, film, modes and searchSavedIn.
  static constexpr size_t kPlanMembers = 14;

  explicit PlanRun(const Json& args) : request_(SheetRequest::from(args, RequestUse::Plan)) {
    // Room for every member at once, as in Members: a copy of the sheets copies every placement.
    plan_.get_ref<Json::object_t&>().reserve(kPlanMembers);
  }

  // The finished plan, handed over rather than copied.
  Json take() { return std::move(plan_); }

  // The plan with the problems found and no sheets.
  Json refused() {
    plan_["problems"] = problems_;
    plan_["sheets"] = Json::array();
    return plan_;
  }

  // The usable lines; a line whose design has a problem is reported and left out. False when no
  // line is left.
  bool readLines() {
    // Sizes a build would refuse are the plan's one problem, as they would be the make's.
    if (!request_.sizesProblem.empty()) {
      problems_.push_back(request_.sizesProblem);
      plan_["problems"] = problems_;
      plan_["sheets"] = Json::array();
      return false;
    }
    for (size_t i = 0; i < request_.lines.size(); ++i) {
      const SheetLine& l = request_.lines[i];
      PlanRow r;
      r.line = i;
      r.customer = l.customer;
      r.file = l.file;
      r.qty = l.qty;  // refused below when too many
      std::string problem =
          l.facts.known ? designProblem(l.facts) : std::string("Not found — was it moved or renamed?");
      if (!problem.empty()) {
        problems_.push_back(r.customer + " / " + r.file + ": " + problem);
        continue;
      }
      r.facts = &l.facts;
      rows_.push_back(std::move(r));
    }
    plan_["problems"] = problems_;
    if (rows_.empty()) {
      plan_["sheets"] = Json::array();
      return false;
    }
    plan_["dpi"] = kGrid;
    return true;
  }

  void sizeOnGrid() {
    for (PlanRow& r : rows_) {
      double dpi = *dpiOf(*r.facts);
      r.box = designBox(*r.facts, st_.trim);
      PxSize size = gangPxSize_(r.box, dpi, kGrid);
      r.pw = size.w;
      r.ph = size.h;
    }
  }

  // Whether the colour profiles, each design once under its key, can share a sheet.
  bool checkProfiles() {
    std::vector<NamedProfile> named;
    std::set<std::string> seen;
    for (const PlanRow& r : rows_) {
      std::string key = keyOf(r.customer, r.file);
      if (!seen.insert(key).second) continue;
      named.push_back({key, r.facts->profile});
    }
    for (const std::string& t : gangProfileProblems_(named)) problems_.push_back(t);
    return problems_.empty();
  }

  // The halo note and, with gap filling, the fillers' warnings.
  void addNotes() {
    Json notes = Json::array();
    std::vector<std::string> haloFiles;
    for (const PlanRow& r : rows_) {
      if (r.facts->halo && std::find(haloFiles.begin(), haloFiles.end(), r.file) == haloFiles.end()) {
        haloFiles.push_back(r.file);
      }
    }
    if (!haloFiles.empty()) {
      std::string text = "White-ink halo risk (soft, semi-transparent edges): ";
      for (size_t i = 0; i < haloFiles.size(); ++i) text += (i ? ", " : "") + haloFiles[i];
      notes.push_back(text);
    }
    if (st_.fillGaps) {
      for (const std::string& w : request_.fillerWarnings) notes.push_back(w);
    }
    plan_["notes"] = notes;
  }

  // Whether every line fits the sheet, upright or (where the mode turns) turned.
  bool checkFit() {
    const bool turns = gangModeTurns_(mode_);
    for (const PlanRow& r : rows_) {
      bool upright = r.pw <= usable_ && (maxLen_ == 0 || r.ph <= maxLen_);
      bool turned = turns && r.ph <= usable_ && (maxLen_ == 0 || r.pw <= maxLen_);
      if (!upright && !turned) {
        problems_.push_back(r.customer + " / " + r.file + " (" + inchText(r.pw / kGrid) + " × " +
                            inchText(r.ph / kGrid) + " in) does not fit the sheet");
      }
    }
    return problems_.empty();
  }

  // The pieces, copies of one line together; none when there are more than the build would make.
  std::optional<std::vector<Piece>> piecesOfLines() {
    int64_t copies = 0;
    for (const PlanRow& r : rows_) copies += r.qty;
    if (copies > kMaxBuildCopies) {
      problems_.push_back("A build can make at most " + std::to_string(kMaxBuildCopies) + " copies.");
      return std::nullopt;
    }
    std::vector<Piece> pieces;
    pieces.reserve(static_cast<size_t>(copies));
    for (size_t k = 0; k < rows_.size(); ++k) {
      for (int64_t c = 0; c < rows_[k].qty; ++c)
        pieces.push_back(Piece{rows_[k].pw, rows_[k].ph, rows_[k].customer, k});
    }
    return pieces;
  }

  // The known usable fillers, when gaps are filled.
  void offerFillers() {
    if (!st_.fillGaps) return;
    for (const SheetFiller& f : request_.fillers) {
      if (!isUsableFiller(f.facts, st_.trim)) continue;
      std::string key = keyOf(f.customer, f.file);
      if (known_.count(key)) continue;
      PrintSize size = *printSize(f.facts, st_.trim);
      specs_.push_back(FillerSpec{key, std::max(1.0, px(size.w)), std::max(1.0, px(size.h)), f.customer,
                                  f.facts.shopFiller});
      known_[key] = PlanFiller{key, f.file};
    }
  }

  // The chosen mode and the three others, arranged side by side, in the table's order. Only the
  // chosen mode's sheets get their gap fillers: fillers go into film the pieces leave empty and
  // never make a sheet longer, so the other modes' sheets, whose lengths alone are compared, come
  // out the same without them.
  //
  // With the deeper search, the chosen mode is also arranged with the standard search alone (also
  // without fillers), for the film the deeper search saves; rows are shelved, never searched.
  std::vector<Arranged> arrangeEveryMode(const std::vector<Piece>& pieces) {
    static const std::vector<FillerSpec> kNoFillers;
    auto arrange = [&](LayoutMode m, const std::vector<FillerSpec>& fillers, PackSearch search) {
      return gangArrange_(pieces, usable_, gap_, m, maxLen_, fillers, true, st_.fillerMax, search);
    };
    std::map<size_t, std::future<Arranged>> pending;
    for (size_t m = 0; m < std::size(kLayoutModes); ++m) {
      if (modeAt(m) != mode_)
        pending[m] =
            std::async(std::launch::async, arrange, modeAt(m), std::cref(kNoFillers), st_.packSearch);
    }
    std::optional<std::future<Arranged>> standard;
    if (st_.packSearch == PackSearch::Deep && mode_ != LayoutMode::Rows)
      standard = std::async(std::launch::async, arrange, mode_, std::cref(kNoFillers), PackSearch::Standard);
    std::vector<Arranged> byMode(std::size(kLayoutModes));
    byMode[chosenIndex()] = arrange(mode_, specs_, st_.packSearch);
    for (auto& [m, f] : pending) byMode[m] = f.get();
    if (standard) standard_ = standard->get();
    return byMode;
  }

  const Arranged& chosen(const std::vector<Arranged>& byMode) const { return byMode[chosenIndex()]; }

  bool hasSheets(const std::vector<Arranged>& byMode) {
    if (byMode[chosenIndex()]) return true;
    problems_.push_back("A design is too wide for the sheet.");
    return false;
  }

  // The planned sheets of the chosen mode and their totals.
  void describeSheets(const std::vector<Piece>& pieces, const std::vector<ArrangedSheet>& chosen) {
    Json sheets = Json::array();
    double packedIn = 0, paddedIn = 0, mainSq = 0, fillSq = 0, saved = 0;
    int64_t fillerCount = 0;
    std::vector<std::string> fillerOrder;
    std::map<std::string, int64_t> fillerCounts;
    for (const ArrangedSheet& s : chosen) {
      Json placed = Json::array();
      placed.get_ref<Json::array_t&>().reserve(s.placed.size() + s.fillers.size());
      double mainPx = 0, fillPx = 0;
      for (const Placement& p : s.placed) {
        const PlanRow& r = rows_[pieces[p.i].src];
        placed.push_back(placedJson(
            std::move(
                Members(9).add("line", r.line).add("box", boxJson(r.box)).add("pw", r.pw).add("ph", r.ph)),
            edge_, p.x, p.y, p.w, p.h, p.turned));
        mainPx += p.w * p.h;
      }
      for (const FillerPlacement& f : s.fillers) {
        auto it = known_.find(f.id);
        placed.push_back(placedJson(
            std::move(
                Members(7).add("filler", true).add("spec", it == known_.end() ? Json(nullptr) : Json(f.id))),
            edge_, f.x, f.y, f.w, f.h, f.turned));
        fillPx += f.w * f.h;
        if (fillerCounts[f.id]++ == 0) fillerOrder.push_back(f.id);
        ++fillerCount;
      }
      SheetLengths len = lengthsOf(s, edge_, st_);
      double sheetMain = mainPx / (kGrid * kGrid), sheetFill = fillPx / (kGrid * kGrid);
      saved +=
          filmOf(st_.widthIn, len.content / kGrid, len.written / kGrid, sheetMain, sheetFill, st_.filmRate)
              .saved;
      packedIn += len.content / kGrid;
      paddedIn += len.written / kGrid;
      mainSq += sheetMain;
      fillSq += sheetFill;
      Json cuts = Json::array();
      for (double c : s.cuts) cuts.push_back(edge_ + c);
      Json bands = Json::array();
      for (const Band& b : s.bands) bands.push_back(Json{{"name", b.name}, {"y", edge_ + b.y}});
      sheets.push_back(Members(5)
                           .add("W", sheetW_)
                           .add("H", len.written)
                           .add("placed", std::move(placed))
                           .add("cuts", std::move(cuts))
                           .add("bands", std::move(bands))
                           .take());
    }

    Json fillerList = Json::array();
    for (const std::string& id : fillerOrder) {
      auto it = known_.find(id);
      std::string label = it == known_.end() ? id : withoutPngSuffix(it->second.file);
      fillerList.push_back(label + " × " + std::to_string(fillerCounts[id]));
    }
    FilmStats film = filmOf(st_.widthIn, packedIn, paddedIn, mainSq, fillSq, st_.filmRate);
    film.saved = saved;
    plan_["sheets"] = std::move(sheets);
    plan_["count"] = pieces.size();
    plan_["fillerCount"] = fillerCount;
    plan_["fillerList"] = std::move(fillerList);
    plan_["packedIn"] = packedIn;
    plan_["paddedIn"] = paddedIn;
    plan_["mainSq"] = mainSq;
    plan_["fillSq"] = fillSq;
    plan_["film"] = filmJson(film);
  }

  // The film, in inches, the chosen mode's sheets take less than the standard search's would: 0
  // without the deeper search, or when it found nothing shorter.
  void compareSearches(const std::vector<ArrangedSheet>& chosen) {
    double saved = 0;
    if (standard_) {
      saved = filmLength(*standard_) - filmLength(chosen);
      // Lengths add up in whole pixels; the difference is exact, and never below 0.
      saved = std::max(0.0, saved) / kGrid;
    }
    plan_["searchSavedIn"] = saved;
  }

  // Every mode's film cost, the chosen one marked, and the film its designs take up (`lengthIn`,
  // the sheets' content lengths added up): sheets of a fixed full length cost the same in every
  // mode, and then only that length tells the modes apart.
  void compareModes(const std::vector<Arranged>& byMode) {
    Json modeCosts = Json::array();
    for (size_t m = 0; m < byMode.size(); ++m) {
      double cost = 0, lengthIn = 0;
      if (byMode[m]) {
        for (const ArrangedSheet& s : *byMode[m]) {
          SheetLengths len = lengthsOf(s, edge_, st_);
          cost += filmOf(st_.widthIn, len.content / kGrid, len.written / kGrid, 0, 0, st_.filmRate).cost;
          lengthIn += len.content / kGrid;
        }
      }
      modeCosts.push_back(Json{{"mode", std::string(kLayoutModes[m].name)},
                               {"label", std::string(kLayoutModes[m].label)},
                               {"cost", cost},
                               {"on", modeAt(m) == mode_},
                               {"lengthIn", lengthIn}});
    }
    plan_["modes"] = std::move(modeCosts);
  }

 private:
  static LayoutMode modeAt(size_t m) { return kLayoutModes[m].mode; }

  // The film a set of sheets takes, in pixels, as written.
  double filmLength(const std::vector<ArrangedSheet>& sheets) const {
    double total = 0;
    for (const ArrangedSheet& s : sheets) total += lengthsOf(s, edge_, st_).written;
    return total;
  }

  size_t chosenIndex() const {
    size_t m = 0;
    while (m + 1 < std::size(kLayoutModes) && modeAt(m) != mode_) ++m;
    return m;
  }

  const SheetRequest request_;
  const ShopSettings& st_ = request_.settings;
  // The film.
  const double sheetW_ = px(st_.widthIn);
  const double edge_ = px(st_.edgeIn);
  const double gap_ = px(st_.gapIn);
  const double usable_ = sheetW_ - 2 * edge_;
  const double maxLen_ = st_.lengthIn != 0 ? px(st_.lengthIn) - 2 * edge_ : 0;
  const LayoutMode mode_ = st_.layoutMode;

  Json plan_ = Json::object();
  Json problems_ = Json::array();
  std::vector<PlanRow> rows_;
  std::vector<FillerSpec> specs_;
  std::map<std::string, PlanFiller> known_;
  Arranged standard_;  // the chosen mode with the standard search, when the deeper one is used
};

}  // namespace

Json planSheet(const Json& args) {
  PlanRun run(args);
  if (!run.readLines()) return run.take();
  run.sizeOnGrid();
  if (!run.checkProfiles()) return run.refused();
  run.addNotes();
  if (!run.checkFit()) return run.refused();
  const std::optional<std::vector<Piece>> pieces = run.piecesOfLines();
  if (!pieces) return run.refused();
  run.offerFillers();
  const std::vector<Arranged> byMode = run.arrangeEveryMode(*pieces);
  if (!run.hasSheets(byMode)) return run.refused();
  run.describeSheets(*pieces, *run.chosen(byMode));
  run.compareModes(byMode);
  run.compareSearches(*run.chosen(byMode));
  return run.take();
}

}  // namespace ruvex
