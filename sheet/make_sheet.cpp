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

// The record of the built sheets under the first free name in Order Sheets, claimed by writing
// the record new-only: a name another computer takes meanwhile moves the claim on to the next.
Json claimRecord(Backend& backend, const MakeRequest& r, const BuildResult& built, long long now) {
  const std::string folder = orderSheetsFolder(r.library());
  backend.makeDir(folder);
  std::set<std::string> taken;
  for (const DirEntry& e : backend.listDir(folder)) taken.insert(lowerCase(e.name));

  std::string base = cleanName(r.sheet.name);
  if (base.empty()) base = "GS-" + stamp(static_cast<std::time_t>(now / 1000));

  RecordInputs rec;
  rec.created = isoUtc(now);
  rec.dpi = built.dpi;
  rec.depth = built.depth;
  rec.layoutMode = r.settings().layoutMode;
  rec.fillGaps = r.settings().fillGaps;
  rec.settings = r.sheet.settingsJson;
  for (const SheetLine& l : r.sheet.lines) rec.items.push_back({l.customer, l.file, l.qty});
  rec.sheets = built.sheets;
  Json record = orderRecord(rec);

  SheetNameClaim claim(base, built.sheets.size(), std::move(taken));
  for (int attempt = 0;; ++attempt) {
    std::string candidate = claim.next();
    setRecordName(record, candidate);
    try {
      backend.writeText(joinParts({folder, candidate + ".json"}), jsonText(record, 1), WriteMode::NewOnly);
      return record;
    } catch (const ExistsError&) {
      if (attempt >= kMaxClaims) throw;
      claim.refused(candidate);
    }
  }
}

// A failure's text as a person reads it, without the "exists:" the page would look for.
std::string userText(const GangError& e) {
  std::string_view text = e.what();
  if (text.starts_with(kExistsPrefix)) text.remove_prefix(kExistsPrefix.size());
  return std::string(text);
}

// Takes back a save that could not be finished: the sheet files it wrote, then its record, so
// that nothing a shop could take for a finished order is left in Order Sheets. The record goes
// last: while it stands, its name keeps every other computer off these sheet names, so only files
// this save wrote are ever removed. Answers the line that tells the shop what became of them.
std::string withdrawSave(Backend& backend, const MakeRequest& r, const std::string& name,
                         const std::vector<std::string>& written) {
  const std::string folder = orderSheetsFolder(r.library());
  std::vector<std::string> kept;
  auto discard = [&](const std::string& file) {
    try {
      backend.discardOrderSheetFile(joinParts({folder, file}), r.library());
    } catch (const GangError& e) {
      kept.push_back(file + " (" + userText(e) + ")");
    }
  };
  for (const std::string& file : written) discard(file);
  discard(name + ".json");
  if (kept.empty()) {
    return name + " was not saved: its record" +
           (written.empty() ? " was" : " and the sheets already written were") +
           " removed from Order Sheets.";
  }
  std::string line =
      "These files of the unfinished sheet " + name + " could not be removed from Order Sheets: ";
  for (size_t i = 0; i < kept.size(); ++i) line += (i ? ", " : "") + kept[i];
  return line + ". Delete them before printing.";
}

// Every sheet file under the name its record gives it, new-only, each released once written.
// When one cannot be written, the save is taken back and the failure says so.
void saveSheets(Backend& backend, const MakeRequest& r, const Json& record, BuildResult& built,
                const Step& step) {
  const std::string folder = orderSheetsFolder(r.library());
  std::vector<std::string> written;
  for (size_t k = 0; k < built.sheets.size(); ++k) {
    const std::string file = record["sheets"][k]["file"].get<std::string>();
    step("Saving " + file + "…");
    try {
      backend.writeBytes(joinParts({folder, file}), built.sheets[k].blob, WriteMode::NewOnly);
    } catch (const GangError& e) {
      throw GangError(userText(e) + "\n" +
                      withdrawSave(backend, r, record["name"].get<std::string>(), written));
    }
    written.push_back(file);
    std::vector<uint8_t>().swap(built.sheets[k].blob);
  }
}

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
  BuildResult built = builder_(designs, options);
  designs.clear();
  options.fillers.reset();
  for (std::string& w : built.warnings) warnings.push_back(std::move(w));

  setStep("Saving…");
  Json record = claimRecord(backend_, request, built, clock_());
  saveSheets(backend_, request, record, built, step);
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
