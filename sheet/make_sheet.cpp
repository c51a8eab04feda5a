// Making a sheet and saving it in Order Sheets.
#include "sheet/make_sheet.h"

#include <chrono>
#include <cmath>
#include <set>

#include "engine/gang_error.h"
#include "library/design_facts.h"
#include "library/design_rules.h"
#include "sheet/hot_folder.h"
#include "sheet/sheet_names.h"
#include "sheet/sheet_settings.h"

namespace ruvex {

namespace {

// The most names one save tries before giving up; every refusal means another computer took the
// name a moment ago, so this is never reached in a shop.
constexpr int kMaxClaims = 10000;

std::string textMember(const Json& o, const char* key) {
  const Json& v = memberOf(o, key);
  return v.is_string() ? v.get<std::string>() : "";
}

// The lines as they stand when the sheet is started: customer, file and a whole quantity of at
// least 1.
struct Line {
  std::string customer;
  std::string file;
  int64_t qty = 1;
  Json info;
};

std::vector<Line> linesOf(const Json& lines) {
  if (!lines.is_array()) throw GangError("argument lines must be a list");
  std::vector<Line> out;
  for (const Json& l : lines) {
    Line line;
    line.customer = textMember(l, "customer");
    line.file = textMember(l, "file");
    const Json& q = memberOf(l, "qty");
    double qty = q.is_number() ? std::floor(q.get<double>()) : 1;
    line.qty = !(qty >= 1) ? 1 : static_cast<int64_t>(std::min(qty, 1e9));  // the build refuses too many
    line.info = memberOf(l, "info");
    requirePlainName(line.customer);
    requirePlainName(line.file);
    out.push_back(std::move(line));
  }
  return out;
}

// Clears the busy state however the make ends.
class BusyGuard {
 public:
  explicit BusyGuard(std::function<void()> done) : done_(std::move(done)) {}
  ~BusyGuard() { done_(); }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  std::function<void()> done_;
};

}  // namespace

Json buildOptionsOf(const Json& settings) {
  ShopSettings s = ShopSettings::from(settings);
  Json o = Json::object();
  o["widthIn"] = s.widthIn;
  o["edgeIn"] = s.edgeIn;
  o["gapIn"] = s.gapIn;
  o["trim"] = s.trim;
  o["minDpi"] = s.minDpi;
  o["padToLength"] = s.padToLength;
  o["layout"] = s.layoutMode;
  o["fillGaps"] = s.fillGaps;
  o["fillerMax"] = s.fillerMax;
  o["drawCuts"] = s.drawCuts;
  o["drawLabels"] = s.drawLabels;
  if (s.lengthIn != 0) o["maxLengthIn"] = s.lengthIn;
  o["stripDust"] = s.stripDust;
  o["dropBytes"] = true;
  return o;
}

long long systemMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

SheetMaker::SheetMaker(Backend& backend, Builder builder, Clock clock)
    : backend_(backend), builder_(std::move(builder)), clock_(std::move(clock)) {}

void SheetMaker::setStep(const std::string& text) {
  std::lock_guard lock(mutex_);
  step_ = text;
}

Json SheetMaker::progress() const {
  std::lock_guard lock(mutex_);
  return Json{{"building", building_}, {"step", step_}};
}

Json SheetMaker::make(const Json& args) {
  {
    std::lock_guard lock(mutex_);
    if (building_) throw GangError("A sheet is already being made.");
    building_ = true;
    step_ = "Reading the print files…";
  }
  BusyGuard guard([this] {
    std::lock_guard lock(mutex_);
    building_ = false;
    step_.clear();
  });

  if (!args.is_object()) throw GangError("the arguments of make_sheet must be an object");
  const std::string library = textMember(args, "library");
  if (library.empty()) throw GangError("missing argument: library");
  const std::vector<Line> lines = linesOf(memberOf(args, "lines"));
  if (lines.empty()) throw GangError("Nothing to put on the sheet.");
  const Json& settingsJson = memberOf(args, "settings");
  const ShopSettings settings = ShopSettings::from(settingsJson);
  const std::string customers = joinParts({library, "Customers"});

  BuildRequest request;
  request.options = buildOptionsOf(settingsJson);
  request.onStep = [this](const std::string& text) { setStep(text); };
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    setStep("Reading " + l.file + " (" + std::to_string(i + 1) + " of " + std::to_string(lines.size()) +
            ")…");
    DesignInput d;
    d.key = keyOf(l.customer, l.file);
    d.customer = l.customer;
    d.qty = l.qty;
    const Json& set = memberOf(l.info, "dpiSet");
    if (set.is_number() && set.get<double>() != 0) d.dpi = set.get<double>();
    d.bytes = backend_.readBytes(joinParts({customers, l.customer, l.file}));
    request.designs.push_back(std::move(d));
  }

  std::vector<std::string> warnings;
  if (settings.fillGaps) {
    const Json& fillers = memberOf(args, "fillers");
    for (const Json& f : listOf(fillers)) {
      std::string customer = textMember(f, "customer");
      std::string file = textMember(f, "file");
      const Json& info = memberOf(f, "info");
      if (!isUsableFiller(info, settings.trim)) continue;
      FillerInput in;
      in.id = keyOf(customer, file);
      in.name = file;
      in.customer = customer;
      in.dpi = dpiOf(info);
      in.shop = truthy(memberOf(info, "shopFiller"));
      try {
        requirePlainName(customer);
        requirePlainName(file);
        in.bytes = backend_.readBytes(joinParts({customers, customer, file}));
      } catch (const std::exception&) {
        warnings.push_back(customer + " / " + file + " could not be read, so it was not used as a filler.");
        continue;
      }
      request.fillers.push_back(std::move(in));
    }
  }

  BuildOutcome built = builder_(request);
  request = BuildRequest{};
  for (std::string& w : built.warnings) warnings.push_back(std::move(w));

  setStep("Saving…");
  const std::string folder = orderSheetsFolder(library);
  backend_.makeDir(folder);
  std::set<std::string> taken;
  for (const DirEntry& e : backend_.listDir(folder)) taken.insert(lowerCase(e.name));

  const long long now = clock_();
  std::string base = cleanName(textMember(args, "name"));
  if (base.empty()) base = "GS-" + stamp(static_cast<std::time_t>(now / 1000));

  RecordInputs rec;
  rec.created = isoUtc(now);
  rec.dpi = built.dpi;
  rec.depth = built.depth;
  rec.layoutMode = settings.layoutMode;
  rec.fillGaps = settings.fillGaps;
  rec.settings = settingsJson;
  for (const Line& l : lines) rec.items.push_back({l.customer, l.file, l.qty});
  for (const BuiltOutput& s : built.sheets) rec.sheets.push_back(s.facts);
  Json record = orderRecord(rec);

  SheetNameClaim claim(base, built.sheets.size(), std::move(taken));
  for (int attempt = 0;; ++attempt) {
    std::string candidate = claim.next();
    setRecordName(record, candidate);
    try {
      backend_.writeText(joinParts({folder, candidate + ".json"}), jsonText(record, 1), WriteMode::NewOnly);
      break;
    } catch (const GangError& e) {
      if (!isExists(e.what()) || attempt >= kMaxClaims) throw;
      claim.refused(candidate);
    }
  }

  for (size_t k = 0; k < built.sheets.size(); ++k) {
    const std::string file = record["sheets"][k]["file"].get<std::string>();
    setStep("Saving " + file + "…");
    backend_.writeBytes(joinParts({folder, file}), built.sheets[k].png, WriteMode::NewOnly);
    built.sheets[k].png = {};
    built.sheets[k].png.shrink_to_fit();
  }

  return Json{{"record", std::move(record)}, {"warnings", warnings}};
}

}  // namespace ruvex
