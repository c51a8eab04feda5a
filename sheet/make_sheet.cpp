// Making a sheet and saving it in Order Sheets.
#include "sheet/make_sheet.h"

#include <chrono>
#include <cmath>
#include <set>

#include "disk/path_parts.h"
#include "engine/colour_rules.h"
#include "engine/gang_error.h"
#include "library/design_facts.h"
#include "library/design_rules.h"
#include "sheet/hot_folder.h"
#include "sheet/sheet_names.h"
#include "sheet/sheet_request.h"
#include "sheet/sheet_settings.h"
#include "sheet/unfinished_saves.h"

namespace ruvex {

namespace {

// The most names one save tries before giving up; every refusal means another computer took the
// name a moment ago, so this is never reached in a shop.
constexpr int kMaxClaims = 10000;

using Step = std::function<void(const std::string&)>;

// What make_sheet is asked for, checked before anything is read.
struct MakeRequest {
  SheetRequest sheet;
  std::string customers;  // the library's Customers folder
  const std::string& library() const { return sheet.library; }
  const ShopSettings& settings() const { return sheet.settings; }
};

MakeRequest requestOf(const Json& args) {
  MakeRequest r{SheetRequest::from(args, RequestUse::Make), ""};
  r.customers = joinParts({r.sheet.library, "Customers"});
  return r;
}

// Every line's design file, read through the backend in line order; the first that cannot be
// read ends the make.
std::vector<DesignFile> readDesigns(Backend& backend, const MakeRequest& r, const Step& step) {
  std::vector<DesignFile> designs;
  const std::vector<SheetLine>& lines = r.sheet.lines;
  designs.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const SheetLine& l = lines[i];
    step("Reading " + l.file + " (" + std::to_string(i + 1) + " of " + std::to_string(lines.size()) + ")…");
    DesignFile d;
    d.itemNumber = keyOf(l.customer, l.file);
    d.name = d.itemNumber;
    d.customer = l.customer;
    d.qty = l.qty;
    if (isUsableDpi(l.facts.dpiSet)) d.dpi = l.facts.dpiSet;
    d.bytes = backend.readBytes(joinParts({r.customers, l.customer, l.file}));
    designs.push_back(std::move(d));
  }
  return designs;
}

// The usable fillers, read through the backend; one that cannot be read is left out with a
// warning.
std::vector<FillerFile> readFillers(Backend& backend, const MakeRequest& r,
                                    std::vector<std::string>& warnings) {
  std::vector<FillerFile> fillers;
  for (const SheetFiller& f : r.sheet.fillers) {
    const std::string& customer = f.customer;
    const std::string& file = f.file;
    if (!isUsableFiller(f.facts, r.settings().trim)) continue;
    FillerFile in;
    in.id = keyOf(customer, file);
    in.name = file;
    in.customer = customer;
    in.dpi = dpiOf(f.facts);
    in.shop = f.facts.shopFiller;
    try {
      requirePlainName(customer);
      requirePlainName(file);
      in.bytes = backend.readBytes(joinParts({r.customers, customer, file}));
    } catch (const std::exception&) {
      warnings.push_back(customer + " / " + file + " could not be read, so it was not used as a filler.");
      continue;
    }
    fillers.push_back(std::move(in));
  }
  return fillers;
}

// A failure's text as a person reads it, without the "exists:" the page would look for.
std::string userText(const GangError& e) {
  std::string_view text = e.what();
  if (text.starts_with(kExistsPrefix)) text.remove_prefix(kExistsPrefix.size());
  return std::string(text);
}

// Saving one make in Order Sheets, so that no moment of it leaves a record that lies: the name is
// claimed with a record listing no sheets (the history shows it as unfinished, never as an order),
// each sheet is committed as soon as the build has written it and its file is then let go, and
// only then does the full record replace the claim.
class OrderSave {
 public:
  OrderSave(Backend& backend, const MakeRequest& r, long long now)
      : backend_(backend), r_(r), now_(now), folder_(orderSheetsFolder(r.library())) {}

  bool claimed() const { return !name_.empty(); }

  // Claims the first free name for `count` sheets by writing the claim new-only: a name another
  // computer takes meanwhile moves the claim on to the next.
  void claim(size_t count) {
    count_ = count;
    backend_.makeDir(folder_);
    std::set<std::string> taken;
    for (const DirEntry& e : backend_.listDir(folder_)) taken.insert(lowerCase(e.name));
    std::string base = cleanName(r_.sheet.name);
    if (base.empty()) base = "GS-" + stamp(static_cast<std::time_t>(now_ / 1000));
    Json claim = recordOf({});
    SheetNameClaim names(base, count, std::move(taken));
    for (int attempt = 0;; ++attempt) {
      std::string candidate = names.next();
      setRecordName(claim, candidate);
      claimText_ = jsonText(claim, 1);
      try {
        backend_.writeText(recordPath(candidate), claimText_, WriteMode::NewOnly);
        name_ = candidate;
        return;
      } catch (const ExistsError&) {
        if (attempt >= kMaxClaims) throw;
        names.refused(candidate);
      }
    }
  }

  // Commits sheet k under its name, new-only, and lets its file go.
  void saveSheet(size_t k, WrittenSheet& sheet, const Step& step) {
    const std::string file = sheetFileName(name_, k, count_);
    step("Saving " + file + "…");
    try {
      backend_.writeBytes(joinParts({folder_, file}), sheet.blob, WriteMode::NewOnly);
    } catch (const GangError& e) {
      throw GangError(userText(e) + "\n" + withdraw());
    }
    written_.push_back(file);
    sheet.fileBytes = sheet.blob.size();
    std::vector<uint8_t>().swap(sheet.blob);
  }

  size_t savedSheets() const { return written_.size(); }

  // Replaces the claim with the full record and answers it. The claim is replaced only while it is
  // what was written or what another computer made of it since (a rename rewriting its items); the
  // record then lists every sheet, each already whole on disk.
  Json finish(const BuildResult& built) {
    Json record = recordOf(built.sheets);
    setRecordName(record, name_);
    const std::string text = jsonText(record, 1);
    std::string version = textVersion(claimText_);
    for (int tries = 0; !backend_.replaceTextIf(recordPath(name_), text, version); ++tries) {
      if (tries >= kMaxClaims) throw GangError("The record of " + name_ + " kept changing; try again.");
      version = backend_.readTextVersioned(recordPath(name_)).version;
    }
    return record;
  }

  // Takes back a save that could not be finished: the sheet files it wrote, then its claim, so that
  // nothing a shop could take for a finished order is left in Order Sheets. The claim goes last:
  // while it stands, its name keeps every other computer off these sheet names, so only files this
  // save wrote are ever removed. Answers the line that tells the shop what became of them.
  std::string withdraw() {
    std::vector<std::string> kept;
    auto discard = [&](const std::string& file) {
      try {
        backend_.discardOrderSheetFile(joinParts({folder_, file}), r_.library());
      } catch (const GangError& e) {
        kept.push_back(file + " (" + userText(e) + ")");
      }
    };
    for (const std::string& file : written_) discard(file);
    discard(name_ + ".json");
    if (kept.empty()) {
      return name_ + " was not saved: its record" +
             (written_.empty() ? " was" : " and the sheets already written were") +
             " removed from Order Sheets.";
    }
    std::string line =
        "These files of the unfinished sheet " + name_ + " could not be removed from Order Sheets: ";
    for (size_t i = 0; i < kept.size(); ++i) line += (i ? ", " : "") + kept[i];
    return line + ". Delete them before printing.";
  }

 private:
  std::string recordPath(const std::string& name) const { return joinParts({folder_, name + ".json"}); }

  Json recordOf(std::span<const WrittenSheet> sheets) const {
    RecordInputs rec;
    rec.created = isoUtc(now_);
    rec.dpi = dpi_;
    rec.depth = depth_;
    rec.layoutMode = r_.settings().layoutMode;
    rec.fillGaps = r_.settings().fillGaps;
    rec.settings = r_.sheet.settingsJson;
    for (const SheetLine& l : r_.sheet.lines) rec.items.push_back({l.customer, l.file, l.qty});
    rec.sheets = sheets;
    return orderRecord(rec);
  }

 public:
  int dpi_ = 300;
  int depth_ = 8;

 private:
  Backend& backend_;
  const MakeRequest& r_;
  long long now_;
  std::string folder_;
  std::string name_;
  std::string claimText_;
  size_t count_ = 0;
  std::vector<std::string> written_;
};

}  // namespace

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
  BusyGuard guard = startMaking();
  const MakeRequest request = requestOf(args);
  const Step step = [this](const std::string& text) { setStep(text); };
  std::vector<std::string> warnings;

  std::vector<DesignFile> designs = readDesigns(backend_, request, step);
  BuildOptions options = buildOptionsOf(request.settings());
  if (request.settings().fillGaps) options.fillers = readFillers(backend_, request, warnings);
  options.onStep = [&step](std::string_view text) { step(std::string(text)); };
  // Each sheet goes to disk as soon as it is written, under a name claimed once their number is
  // known; a builder that hands all sheets back at the end has them saved after it.
  OrderSave save(backend_, request, clock_());
  options.onArranged = [&](size_t count) {
    setStep("Saving…");
    save.claim(count);
  };
  options.onSheet = [&](size_t k, WrittenSheet& sheet) { save.saveSheet(k, sheet, step); };
  try {
    removeStaleParts(backend_, request.library(), static_cast<uint64_t>(clock_()));
  } catch (const GangError&) {
    // Tidying is never a reason not to make the sheet.
  }
  BuildResult built;
  try {
    built = builder_(designs, options);
  } catch (const GangError& e) {
    if (!save.claimed()) throw;
    throw GangError(userText(e) + "\n" + save.withdraw());
  } catch (...) {
    if (save.claimed()) save.withdraw();
    throw;
  }
  designs.clear();
  options.fillers.reset();
  for (std::string& w : built.warnings) warnings.push_back(std::move(w));

  setStep("Saving…");
  save.dpi_ = built.dpi;
  save.depth_ = built.depth;
  if (!save.claimed()) save.claim(built.sheets.size());
  for (size_t k = save.savedSheets(); k < built.sheets.size(); ++k) save.saveSheet(k, built.sheets[k], step);
  Json record;
  try {
    record = save.finish(built);
  } catch (const GangError& e) {
    throw GangError(userText(e) + "\n" + save.withdraw());
  }
  return Json{{"record", std::move(record)}, {"warnings", warnings}};
}

SheetMaker::BusyGuard SheetMaker::startMaking() {
  std::lock_guard lock(mutex_);
  if (building_) throw GangError("A sheet is already being made.");
  building_ = true;
  step_ = "Reading the print files…";
  return BusyGuard(*this);
}

SheetMaker::BusyGuard::~BusyGuard() {
  std::lock_guard lock(maker_.mutex_);
  maker_.building_ = false;
  maker_.step_.clear();
}

}  // namespace ruvex
