// gangsheet build: gang sheets from a job file (or PNG files named on the command line), saved in
// a folder with their order record, without ever replacing a file there; a short summary on a
// terminal, the result as JSON otherwise.
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "cli/build_job.h"
#include "cli/read_whole.h"
#include "cli/subcommand.h"
#include "disk/disk_backend.h"
#include "disk/disk_text.h"
#include "disk/file_facts.h"
#include "disk/safe_write.h"
#include "engine/build.h"
#include "engine/gang_error.h"
#include "engine/json.h"
#include "engine/number_text.h"
#include "sheet/hot_folder.h"
#include "sheet/make_sheet.h"
#include "sheet/order_record.h"
#include "sheet/plan.h"
#include "sheet/sheet_names.h"
#include "sheet/unfinished_saves.h"

namespace ruvex::cli {

namespace {

// Whether the stream is a terminal a person watches (a console window on Windows).
bool isTerminal(FILE* stream) {
#ifdef _WIN32
  return ::_isatty(::_fileno(stream)) != 0;
#else
  return ::isatty(::fileno(stream)) == 1;
#endif
}

namespace fs = std::filesystem;

// The sheets were saved, but copying them into the hot folder failed.
constexpr int kExitNotSent = 3;

// --- Progress on standard error -----------------------------------------------------------------

// One live line on a terminal, one line per step otherwise.
class Progress {
 public:
  Progress() : isLive_(isTerminal(stderr)) {}
  void step(std::string_view text) {
    if (isLive_) {
      std::cerr << "\r\x1b[K" << text << std::flush;
      shown_ = true;
    } else {
      std::cerr << text << "\n" << std::flush;
    }
  }
  void clear() {
    if (shown_) std::cerr << "\r\x1b[K" << std::flush;
    shown_ = false;
  }

 private:
  bool isLive_;
  bool shown_ = false;
};

// --- What this run puts on the disk -------------------------------------------------------------

// The output folder, made with every missing folder above it. Unless kept, the folders this run
// made are removed again when it goes (only while empty: nothing else is ever removed).
class OutputFolder {
 public:
  explicit OutputFolder(const std::string& dir) : dir_(dir) {
    std::vector<std::string> missing;
    for (std::string p = dir; !p.empty(); p = parentOf(p)) {
      const EntryFacts facts = entryFacts(p, Links::NotFollowed);
      if (facts.kind != EntryKind::Missing || facts.error != 0) break;
      missing.push_back(p);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (int error = makeFolder(*it); error != 0 && error != alreadyThereError()) fail(error);
      made_.push_back(*it);
    }
    const EntryFacts facts = entryFacts(dir, Links::Followed);
    if (facts.error != 0) fail(facts.error);
    if (facts.kind != EntryKind::Folder) fail(notAFolderError());
  }
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  ~OutputFolder() {
    if (kept_) return;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) removeEmptyFolder(*it);
  }

  void keep() { kept_ = true; }
  const std::string& path() const { return dir_; }
  std::string fileAt(std::string_view name) const { return joinPath(dir_, name); }

 private:
  [[noreturn]] void fail(int error) {
    const std::string text = "Can't make the folder " + dir_ + ": " + osErrorText(error);
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) removeEmptyFolder(*it);
    throw GangError(text);
  }

  std::string dir_;
  std::vector<std::string> made_;
  bool kept_ = false;
};

// Removes the part files a killed run left in the folder, once plainly stale (a part file being
// written by another run is younger). Best effort.
void removeStalePartsIn(const std::string& dir) {
  std::error_code error;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    if (!isPartFileName(name) || !entry.is_regular_file(error)) continue;
    const auto written = entry.last_write_time(error);
    if (error || now - written < std::chrono::milliseconds(kStalePartAgeMs)) continue;
    ::unlink(entry.path().c_str());
  }
}

[[noreturn]] void failTaken(const std::string& path, const char* outcome) {
  throw GangError(path + " already exists; " + outcome);
}

// The sheets' name, claimed before anything is read by writing its record new-only, as the window
// does: a name another run or computer holds fails at once. Unless kept, the claim is taken back
// when it goes.
class NameClaim {
 public:
  NameClaim(const OutputFolder& folder, const std::string& name, const std::string& recordText)
      : record_(folder.fileAt(name + ".json")) {
    const std::string sheet = folder.fileAt(name + ".png");
    if (entryFacts(sheet, Links::NotFollowed).kind != EntryKind::Missing)
      failTaken(sheet, "nothing was written");
    try {
      writeAtomic(record_, std::span(reinterpret_cast<const uint8_t*>(recordText.data()), recordText.size()),
                  WriteMode::NewOnly);
    } catch (const ExistsError&) {
      failTaken(record_, "nothing was written");
    }
  }
  NameClaim(const NameClaim&) = delete;
  NameClaim& operator=(const NameClaim&) = delete;
  ~NameClaim() {
    if (!kept_) ::unlink(record_.c_str());
  }

  void keep() { kept_ = true; }
  const std::string& recordPath() const { return record_; }

 private:
  std::string record_;
  bool kept_ = false;
};

// --- The order record ---------------------------------------------------------------------------

// The record in the window's format: the job's options as the settings it was made with, its
// designs as the lines, each piece with its design's customer and file name. Without a result,
// the claim: the same record with no sheets, which the window's history leaves out.
std::string recordText(const Job& job, const std::string& name, const BuildResult* result) {
  const BuildOptions& o = job.options;
  RecordInputs in;
  in.created = isoUtc(systemMillis());
  if (result) {
    in.dpi = result->dpi;
    in.depth = result->depth;
    in.sheets = result->sheets;
  }
  in.layoutMode = layoutModeOf(o);
  in.fillGaps = o.fillGaps;
  const double widthIn = o.widthIn.value_or(0) == 0 ? 22 : *o.widthIn;  // 0 counts as unset
  in.settings = Json{{"widthIn", widthIn},
                     {"lengthIn", o.maxLengthIn.value_or(0)},
                     {"padToLength", o.padToLength},
                     {"edgeIn", o.edgeIn.value_or(0.25)},
                     {"gapIn", o.gapIn.value_or(0.25)},
                     {"trim", o.trim},
                     {"stripDust", o.stripDust}};
  std::map<std::string, std::pair<std::string, std::string>> byItem;  // itemNumber → customer, file
  for (size_t i = 0; i < job.designs.size(); ++i) {
    const std::string file = job.designPaths[i].filename().string();
    in.items.push_back(MadeLine{job.designCustomers[i], file, std::max<int64_t>(job.designs[i].qty, 1)});
    byItem.try_emplace(job.designs[i].itemNumber, job.designCustomers[i], file);
  }
  Json record = orderRecord(in);
  setRecordName(record, name);
  for (size_t s = 0; result && s < result->sheets.size(); ++s) {
    Json& pieces = record["sheets"][s]["pieces"];
    size_t k = 0;
    for (const WrittenPiece& p : result->sheets[s].pieces) {
      if (p.filler) continue;
      if (auto it = byItem.find(p.itemNumber); it != byItem.end()) {
        pieces[k]["customer"] = it->second.first;
        pieces[k]["file"] = it->second.second;
      }
      ++k;
    }
  }
  return jsonText(record, 1);
}

// --- Reading, building, saving --------------------------------------------------------------------

// Every design file, read before the build so that all that are missing are reported together.
void readDesignFiles(Job& job) {
  std::string unreadable;
  for (size_t i = 0; i < job.designs.size(); ++i) {
    try {
      job.designs[i].bytes = readWhole(job.designPaths[i].string());
    } catch (const GangError& e) {
      unreadable += (unreadable.empty() ? "" : "\n") + std::string(e.what());
    }
  }
  if (!unreadable.empty()) throw GangError(unreadable);
}

// The filler files; one that cannot be read is handed on without bytes, and the build warns.
void readFillerFiles(Job& job) {
  if (job.fillers.empty()) return;
  for (size_t i = 0; i < job.fillers.size(); ++i) {
    try {
      job.fillers[i].bytes = readWhole(job.fillerPaths[i].string());
    } catch (const GangError&) {
      job.fillers[i].bytes.reset();
    }
  }
  job.options.fillers = std::move(job.fillers);
}

BuildResult buildSheets(Job& job, Progress& progress) {
  job.options.dropBytes = true;
  job.options.onStep = [&progress](std::string_view text) { progress.step(text); };
  return gangBuild_(job.designs, job.options);
}

std::span<const uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Removes the sheets committed before a later write failed.
void takeBack(const std::vector<PendingWrite>& pending, size_t committed) {
  for (size_t i = 0; i < committed; ++i) ::unlink(pending[i].target().c_str());
}

// Saves every sheet and the finished record, or none of them: all part files first, then the
// sheets' new-only commits and last the record over the claim; a commit that fails takes back the
// sheets committed before it.
std::vector<std::string> saveSheets(const OutputFolder& folder, const std::string& name,
                                    const BuildResult& result, const NameClaim& claim,
                                    const std::string& record) {
  std::vector<std::string> paths;
  for (const auto& n : sheetFileNames(name, result.sheets.size())) {
    paths.push_back(folder.fileAt(n));
    if (entryFacts(paths.back(), Links::NotFollowed).kind != EntryKind::Missing)
      failTaken(paths.back(), "nothing was written");
  }
  std::vector<PendingWrite> pending;
  pending.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    try {
      pending.emplace_back(paths[i], result.sheets[i].blob, WriteMode::NewOnly);
    } catch (const ExistsError&) {
      failTaken(paths[i], "nothing was written");
    }
  }
  PendingWrite finished(claim.recordPath(), bytesOf(record), WriteMode::Replace);
  size_t done = 0;
  try {
    for (; done < pending.size(); ++done) pending[done].commit();
    finished.commit();
  } catch (const ExistsError&) {
    takeBack(pending, done);
    failTaken(paths[done], "nothing was replaced");
  } catch (...) {
    takeBack(pending, done);
    throw;
  }
  return paths;
}

// The hot folder must be there: copying into a mistyped one would make it, where the RIP never looks.
void checkHotFolder(const std::string& dir) {
  const EntryFacts facts = entryFacts(dir, Links::Followed);
  if (facts.kind == EntryKind::Missing)
    throw GangError("The hot folder " + dir + " does not exist; nothing was made.");
  if (facts.kind != EntryKind::Folder)
    throw GangError("The hot folder " + dir + " is not a folder; nothing was made.");
}

// The saved sheets copied into the hot folder by the application's own rule; the names used there.
std::vector<std::string> copyToHotFolder(const std::vector<std::string>& files,
                                         const std::string& hotFolder) {
  SystemLauncher launcher;
  DiskBackend disk(launcher);
  std::vector<std::string> copied;
  for (const auto& file : files) {
    copied.push_back(copyNeverReplacing(disk, file, hotFolder, fs::path(file).filename().string()));
  }
  return copied;
}

// --- What the run reports -------------------------------------------------------------------------

// n of the word, with an "s" unless n is 1: "1 transfer", "3 fillers".
std::string plural(int64_t n, const std::string& word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// A length as the window writes it: "60 in (5 ft)" from a foot up, else "8.5 in".
std::string lengthText(double inches) {
  if (inches < 12) return inchText(inches) + " in";
  return inchText(inches) + " in (" + shortestNumber(std::floor(inches / 12 * 10 + 0.5) / 10) + " ft)";
}

// Inches rounded half up to hundredths, a whole number without a fraction.
Json roundedInches(double inches) {
  const double r = std::floor(inches * 100 + 0.5) / 100;
  if (r == std::floor(r) && std::abs(r) < 9e15) return Json(static_cast<int64_t>(r));
  return Json(r);
}

std::string megabytes(size_t bytes) {
  return shortestNumber(std::floor(static_cast<double>(bytes) / 1048576.0 * 10 + 0.5) / 10);
}

struct Outcome {
  std::vector<std::string> files;
  std::string record;
  std::optional<std::vector<std::string>> sent;  // the names in the hot folder
  std::optional<std::string> sendFailure;
};

Json resultJson(const BuildResult& result, const Outcome& o) {
  Json out = toJson(result, o.files);
  // Lengths as the window shows them; the pixel sizes beside them are exact.
  for (Json& sheet : out["sheets"]) {
    sheet["widthIn"] = roundedInches(sheet["widthIn"].get<double>());
    sheet["lengthIn"] = roundedInches(sheet["lengthIn"].get<double>());
  }
  out["record"] = o.record;
  if (o.sent) out["hotFolder"] = *o.sent;
  return out;
}

// The summary a person reads: what was made, each sheet file with its size, the warnings, the
// record and the hot folder.
void printSummary(std::ostream& out, const BuildResult& result, const Outcome& o,
                  const std::string& hotFolder) {
  int64_t transfers = 0, fillers = 0;
  double total = 0;
  for (const WrittenSheet& s : result.sheets) {
    for (const WrittenPiece& p : s.pieces) (p.filler ? fillers : transfers) += 1;
    total += s.lengthIn;
  }
  const size_t n = result.sheets.size();
  out << plural(transfers, "transfer") << (fillers > 0 ? " and " + plural(fillers, "filler") : "") << " on "
      << (n == 1 ? std::string("one sheet") : std::to_string(n) + " sheets") << ", "
      << inchText(result.sheets.front().widthIn) << " in wide and " << lengthText(total) << " long"
      << (n == 1 ? "" : " in all") << ":\n";
  for (size_t i = 0; i < result.sheets.size(); ++i) {
    const WrittenSheet& s = result.sheets[i];
    out << "  " << o.files[i] << "  " << inchText(s.widthIn) << " × " << inchText(s.lengthIn) << " in  "
        << megabytes(s.blob.size()) << " MB\n";
  }
  out << "Record: " << o.record << "\n";
  if (!result.warnings.empty()) {
    out << "Warnings:\n";
    for (const std::string& w : result.warnings) out << "  " << w << "\n";
  }
  if (o.sent) {
    out << "Sent to the RIP hot folder " << hotFolder << ": ";
    for (size_t i = 0; i < o.sent->size(); ++i) out << (i ? ", " : "") << (*o.sent)[i];
    out << "\n";
  }
}

int runBuild(int argc, char** argv) {
  BuildRequest request;
  Job job;
  try {
    request = parseBuildArgs(argc, argv);
    if (request.help) {
      std::cout << kBuildUsage;
      return kExitOk;
    }
    if (!request.out) throw UsageError("--out DIR is required");
    job = readJob(request);
  } catch (const UsageError& e) {
    return usageError("build", e.what());
  }

  Progress progress;
  try {
    checkJobLimits(job);
    if (request.hotFolder) checkHotFolder(*request.hotFolder);
    OutputFolder folder(request.out->string());
    removeStalePartsIn(request.out->string());
    NameClaim claim(folder, job.name, recordText(job, job.name, nullptr));
    readDesignFiles(job);
    readFillerFiles(job);
    const BuildResult result = buildSheets(job, progress);
    Outcome outcome;
    outcome.files = saveSheets(folder, job.name, result, claim, recordText(job, job.name, &result));
    outcome.record = claim.recordPath();
    claim.keep();
    folder.keep();
    progress.clear();
    if (request.hotFolder) {
      try {
        outcome.sent = copyToHotFolder(outcome.files, *request.hotFolder);
      } catch (const GangError& e) {
        outcome.sendFailure = e.what();
      }
    }
    if (request.json || !isTerminal(stdout)) {
      std::cout << resultJson(result, outcome).dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
    } else {
      printSummary(std::cout, result, outcome, request.hotFolder.value_or(""));
    }
    std::cout << std::flush;
    if (outcome.sendFailure) {
      std::cerr << "Could not send to the hot folder: " << *outcome.sendFailure
                << "\nThe sheets are saved in " << folder.path() << ".\n";
      return kExitNotSent;
    }
    return kExitOk;
  } catch (const GangError& e) {
    progress.clear();
    std::cerr << e.what() << "\n";
  } catch (const std::bad_alloc&) {
    progress.clear();
    std::cerr << "There is not enough memory to make these sheets.\n";
  }
  return kExitFailed;
}

const bool registered =
    registerSubcommand({"build", "make gang-sheet PNGs from a job file or PNG designs", runBuild});

}  // namespace

}  // namespace ruvex::cli
