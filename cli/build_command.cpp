// gangsheet build: gang sheets from a job file (or PNG files named on the command line), written
// into a folder without ever replacing a file there; the result as JSON on standard output.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cli/read_whole.h"
#include "cli/subcommand.h"
#include "disk/disk_backend.h"
#include "disk/posix_io.h"
#include "disk/safe_write.h"
#include "engine/build.h"
#include "engine/gang_error.h"
#include "engine/json.h"
#include "sheet/hot_folder.h"

namespace ruvex::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: gangsheet build JOB.json --out DIR [options]\n"
    "       gangsheet build DESIGN.png... --out DIR [options]\n\n"
    "Lays the designs out on gang sheets and writes them into DIR as NAME.png, or NAME-1ofN.png ...\n"
    "when there are several (NAME defaults to \"sheet\"). A file already in the way stops the build\n"
    "before anything is written; nothing is ever replaced. The result goes to standard output as JSON\n"
    "(dpi, depth, warnings, dustCleared, designs, sheets); progress goes to standard error.\n\n"
    "JOB.json:\n"
    "  {\"designs\": [{\"path\", \"qty\", \"dpi\"?, \"customer\"?, \"itemNumber\"?, \"name\"?}],\n"
    "   \"fillers\": [{\"path\", \"id\"?, \"name\"?, \"dpi\"?, \"customer\"?, \"shop\"?}]?,\n"
    "   \"options\": {widthIn, edgeIn, gapIn, trim, layout, turn, minDpi, maxLengthIn, padToLength,\n"
    "               stripDust, faint, fillGaps, fillerMax, drawCuts, drawLabels}?,\n"
    "   \"name\": \"...\"?}\n"
    "  Relative paths are relative to the job file. A design's itemNumber defaults to its file name.\n\n"
    "options (they also override the job's):\n"
    "  --out DIR             the folder to write the sheets into (made when missing)\n"
    "  --name NAME           the sheets' file name, without .png\n"
    "  --qty N               copies of each design named on the command line (default 1)\n"
    "  --dpi D               the DPI of designs named on the command line that were saved without one\n"
    "  --width-in W          film width in inches (22)\n"
    "  --edge-in E           empty margin on every side (0.25)\n"
    "  --gap-in G            space between designs (0.25)\n"
    "  --layout MODE         tight, upright, rows or bands (tight)\n"
    "  --max-length-in L     sheet length; longer jobs go on several sheets (no limit)\n"
    "  --pad-to-length       write every sheet the full length\n"
    "  --min-dpi D           warn about designs under this DPI (150)\n"
    "  --no-trim             use whole pictures, transparent borders included\n"
    "  --strip-dust          clear faint specks\n"
    "  --draw-cuts           print cut lines between rows and bands (gap of 0.1 in or more)\n"
    "  --draw-labels         print each band's customer name above it\n"
    "  --hot-folder DIR      also copy the finished sheets into the RIP's hot folder DIR, never\n"
    "                        replacing a file there (a taken name gets \" (2)\", \" (3)\" ...)\n"
    "Exit status: 0 when the sheets were written, 1 when the build failed (the reason on standard\n"
    "error, no file written), 2 for a malformed request.\n";

// All design files of one job are held while it is built; more than this fails before reading.
constexpr uintmax_t kMaxJobBytes = uintmax_t{8} << 30;
constexpr size_t kMaxNameBytes = 200;

// A malformed request: exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// --- The job file -------------------------------------------------------------------------------

std::string where(std::string_view at, std::string_view key) {
  return std::string(at) + "." + std::string(key);
}

std::optional<std::string> optString(const Json& obj, std::string_view key, std::string_view at) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw UsageError(where(at, key) + " must be a text");
  return it->get<std::string>();
}

std::optional<double> optNumber(const Json& obj, std::string_view key, std::string_view at) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_number()) throw UsageError(where(at, key) + " must be a number");
  const double v = it->get<double>();
  if (!std::isfinite(v)) throw UsageError(where(at, key) + " must be a finite number");
  return v;
}

double atLeast(std::optional<double> v, double low, const std::string& what) {
  if (*v < low) throw UsageError(what + " must be at least " + std::to_string(static_cast<int>(low)));
  return *v;
}

std::optional<bool> optBool(const Json& obj, std::string_view key, std::string_view at) {
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) throw UsageError(where(at, key) + " must be true or false");
  return it->get<bool>();
}

std::optional<double> positiveDpi(const Json& obj, std::string_view at) {
  const auto dpi = optNumber(obj, "dpi", at);
  if (dpi && *dpi < 0)
    throw UsageError(where(at, "dpi") + " must be a number above 0 (or 0 for the file's own)");
  return dpi;
}

// A name for files inside the output folder: never a path.
std::string checkedName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameBytes || name == "." || name == ".." ||
      name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    throw UsageError("the sheet name must be a plain file name of 1 to " + std::to_string(kMaxNameBytes) +
                     " bytes without slashes");
  }
  return name;
}

void checkLayout(const std::string& mode) {
  if (mode != "tight" && mode != "upright" && mode != "rows" && mode != "bands") {
    throw UsageError("layout must be \"tight\", \"upright\", \"rows\" or \"bands\", not \"" + mode + "\"");
  }
}

void readOptions(const Json& o, BuildOptions& opts) {
  static const char* const kKnown[] = {"widthIn", "edgeIn",   "gapIn",       "trim",        "layout",
                                       "turn",    "minDpi",   "maxLengthIn", "padToLength", "stripDust",
                                       "faint",   "fillGaps", "fillerMax",   "drawCuts",    "drawLabels"};
  if (!o.is_object()) throw UsageError("options must be an object");
  for (const auto& [key, value] : o.items()) {
    if (std::find(std::begin(kKnown), std::end(kKnown), key) == std::end(kKnown)) {
      throw UsageError("unknown option \"" + key + "\"");
    }
  }
  const std::string at = "options";
  if (auto v = optNumber(o, "widthIn", at)) opts.widthIn = atLeast(v, 0, "options.widthIn");
  if (auto v = optNumber(o, "edgeIn", at)) opts.edgeIn = atLeast(v, 0, "options.edgeIn");
  if (auto v = optNumber(o, "gapIn", at)) opts.gapIn = atLeast(v, 0, "options.gapIn");
  if (auto v = optBool(o, "trim", at)) opts.trim = *v;
  if (auto v = optString(o, "layout", at)) {
    checkLayout(*v);
    opts.layout = *v;
  }
  if (auto v = optBool(o, "turn", at)) opts.turn = *v;
  if (auto v = optNumber(o, "minDpi", at)) opts.minDpi = atLeast(v, 0, "options.minDpi");
  if (auto v = optNumber(o, "maxLengthIn", at)) opts.maxLengthIn = atLeast(v, 0, "options.maxLengthIn");
  if (auto v = optBool(o, "padToLength", at)) opts.padToLength = *v;
  if (auto v = optBool(o, "stripDust", at)) opts.stripDust = *v;
  if (auto v = optNumber(o, "faint", at)) {
    if (*v < 0 || *v > 1) throw UsageError("options.faint must be from 0 to 1");
    opts.faint = v;
  }
  if (auto v = optBool(o, "fillGaps", at)) opts.fillGaps = *v;
  if (auto v = optNumber(o, "fillerMax", at)) opts.fillerMax = v;
  if (auto v = optBool(o, "drawCuts", at)) opts.drawCuts = *v;
  if (auto v = optBool(o, "drawLabels", at)) opts.drawLabels = *v;
}

// The job as the build takes it, with the file each design and filler is read from.
struct Job {
  std::vector<DesignFile> designs;
  std::vector<fs::path> designPaths;
  std::vector<FillerFile> fillers;
  std::vector<fs::path> fillerPaths;
  BuildOptions options;
  std::string name = "sheet";
};

fs::path resolved(const fs::path& base, const std::string& path) {
  const fs::path p(path);
  return p.is_absolute() ? p : base / p;
}

// A design read from `path` with the defaults: its file name as item number and name, one copy.
DesignFile designAt(const fs::path& path) {
  DesignFile d;
  d.itemNumber = path.filename().string();
  d.name = d.itemNumber;
  d.qty = 1;
  return d;
}

// Entry i of a list of designs or fillers: an object with a path.
const Json& entryOf(const Json& list, size_t i, const std::string& at, const fs::path& base, fs::path& path) {
  const Json& e = list[i];
  if (!e.is_object()) throw UsageError(at + " must be an object");
  const auto text = optString(e, "path", at);
  if (!text || text->empty()) throw UsageError(at + ".path is missing");
  path = resolved(base, *text);
  return e;
}

void readDesignEntries(const Json& job, const fs::path& base, Job& out) {
  const auto designs = job.find("designs");
  if (designs == job.end() || !designs->is_array()) throw UsageError("the job needs a list of designs");
  for (size_t i = 0; i < designs->size(); ++i) {
    const std::string at = "designs[" + std::to_string(i) + "]";
    fs::path path;
    const Json& e = entryOf(*designs, i, at, base, path);
    DesignFile d = designAt(path);
    d.itemNumber = optString(e, "itemNumber", at).value_or(d.itemNumber);
    d.name = optString(e, "name", at).value_or(d.itemNumber);
    const auto qty = optNumber(e, "qty", at);
    if (qty && (*qty < 0 || *qty != std::floor(*qty)))
      throw UsageError(at + ".qty must be a whole number, 0 or more");
    if (qty && *qty > double(kMaxBuildCopies)) {
      throw UsageError(at + ".qty must be at most " + std::to_string(kMaxBuildCopies));
    }
    if (qty) d.qty = static_cast<int64_t>(*qty);
    d.dpi = positiveDpi(e, at);
    d.customer = optString(e, "customer", at);
    out.designs.push_back(std::move(d));
    out.designPaths.push_back(std::move(path));
  }
}

void readFillerEntries(const Json& job, const fs::path& base, Job& out) {
  const auto fillers = job.find("fillers");
  if (fillers == job.end() || fillers->is_null()) return;
  if (!fillers->is_array()) throw UsageError("fillers must be a list");
  for (size_t i = 0; i < fillers->size(); ++i) {
    const std::string at = "fillers[" + std::to_string(i) + "]";
    fs::path path;
    const Json& e = entryOf(*fillers, i, at, base, path);
    FillerFile f;
    f.id = optString(e, "id", at).value_or(path.filename().string());
    f.name = optString(e, "name", at).value_or("");
    f.dpi = positiveDpi(e, at);
    f.customer = optString(e, "customer", at).value_or("");
    f.shop = optBool(e, "shop", at).value_or(false);
    out.fillers.push_back(std::move(f));
    out.fillerPaths.push_back(std::move(path));
  }
}

Job readJob(const fs::path& jobPath) {
  std::vector<uint8_t> bytes;
  try {
    bytes = readWhole(jobPath.string());
  } catch (const GangError& e) {
    throw UsageError(e.what());
  }
  Json job = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (job.is_discarded()) throw UsageError(jobPath.string() + ": not valid JSON");
  if (!job.is_object()) throw UsageError(jobPath.string() + ": the job must be a JSON object");
  const fs::path base = jobPath.parent_path();
  Job out;
  readDesignEntries(job, base, out);
  readFillerEntries(job, base, out);
  if (const auto options = job.find("options"); options != job.end() && !options->is_null()) {
    readOptions(*options, out.options);
  }
  if (auto name = optString(job, "name", "job")) out.name = checkedName(*name);
  return out;
}

// --- Progress on standard error -----------------------------------------------------------------

// One live line on a terminal, one line per step otherwise.
class Progress {
 public:
  Progress() : isLive_(::isatty(STDERR_FILENO) == 1) {}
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

// --- Writing the sheets ---------------------------------------------------------------------------

std::vector<std::string> sheetNames(const std::string& name, size_t count) {
  if (count == 1) return {name + ".png"};
  std::vector<std::string> names;
  for (size_t i = 1; i <= count; ++i)
    names.push_back(name + "-" + std::to_string(i) + "of" + std::to_string(count) + ".png");
  return names;
}

[[noreturn]] void failTaken(const std::string& path, const char* outcome) {
  throw GangError(path + " already exists; " + outcome);
}

// Removes the sheets committed before a later one failed.
void takeBack(const std::vector<PendingWrite>& pending, size_t committed) {
  for (size_t i = 0; i < committed; ++i) ::unlink(pending[i].target().c_str());
}

// Writes every sheet or none, each through the safe write: all part files first, then the
// new-only commits; a commit that fails takes back the ones made before it.
std::vector<std::string> writeSheets(const fs::path& dir, const std::string& name,
                                     const BuildResult& result) {
  std::vector<std::string> paths;
  for (const auto& n : sheetNames(name, result.sheets.size())) {
    paths.push_back((dir / n).string());
    struct stat st;
    if (lstatPath(paths.back(), st) == 0) failTaken(paths.back(), "nothing was written");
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
  size_t done = 0;
  try {
    for (; done < pending.size(); ++done) pending[done].commit();
  } catch (const ExistsError&) {
    takeBack(pending, done);
    failTaken(paths[done], "nothing was replaced");
  } catch (...) {
    takeBack(pending, done);
    throw;
  }
  return paths;
}

// The written sheets copied into the hot folder by the application's own rule; the names used there.
std::vector<std::string> copyToHotFolder(const std::vector<std::string>& files,
                                         const std::string& hotFolder) {
  GioLauncher launcher;
  DiskBackend disk(launcher);
  std::vector<std::string> copied;
  for (const auto& file : files) {
    copied.push_back(copyNeverReplacing(disk, file, hotFolder, fs::path(file).filename().string()));
  }
  return copied;
}

// --- The command ----------------------------------------------------------------------------------

struct Request {
  std::vector<std::string> inputs;
  std::optional<fs::path> out;
  Json options = Json::object();  // from the flags, laid over the job's
  std::optional<std::string> name;
  std::optional<int64_t> qty;
  std::optional<double> dpi;
  std::optional<std::string> hotFolder;
  bool help = false;
};

double numberArg(const std::string& flag, const char* text) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(v)) {
    throw UsageError(flag + " needs a number, not \"" + std::string(text) + "\"");
  }
  return v;
}

Request parseArgs(int argc, char** argv) {
  Request r;
  const std::pair<const char*, const char*> numberFlags[] = {
      {"--width-in", "widthIn"},          {"--edge-in", "edgeIn"}, {"--gap-in", "gapIn"},
      {"--max-length-in", "maxLengthIn"}, {"--min-dpi", "minDpi"}, {"--faint", "faint"},
      {"--filler-max", "fillerMax"}};
  const std::pair<const char*, std::pair<const char*, bool>> boolFlags[] = {
      {"--pad-to-length", {"padToLength", true}}, {"--no-trim", {"trim", false}},
      {"--strip-dust", {"stripDust", true}},      {"--draw-cuts", {"drawCuts", true}},
      {"--draw-labels", {"drawLabels", true}},    {"--fill-gaps", {"fillGaps", true}}};
  bool onlyFiles = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) throw UsageError(arg + " needs a value");
      return argv[++i];
    };
    if (onlyFiles || arg.empty() || arg[0] != '-') {
      r.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyFiles = true;
    } else if (arg == "--help" || arg == "-h") {
      r.help = true;
    } else if (arg == "--out") {
      r.out = value();
    } else if (arg == "--hot-folder") {
      r.hotFolder = value();
    } else if (arg == "--name") {
      r.name = checkedName(value());
    } else if (arg == "--layout") {
      const std::string mode = value();
      checkLayout(mode);
      r.options["layout"] = mode;
    } else if (arg == "--qty") {
      const double q = numberArg(arg, value());
      if (q < 0 || q != std::floor(q) || q > double(kMaxBuildCopies)) {
        throw UsageError("--qty needs a whole number from 0 to " + std::to_string(kMaxBuildCopies));
      }
      r.qty = static_cast<int64_t>(q);
    } else if (arg == "--dpi") {
      r.dpi = numberArg(arg, value());
      if (*r.dpi < 0) throw UsageError("--dpi needs a number above 0");
    } else {
      bool known = false;
      for (const auto& [flag, key] : numberFlags) {
        if (arg == flag) {
          r.options[key] = numberArg(arg, value());
          known = true;
        }
      }
      for (const auto& [flag, setting] : boolFlags) {
        if (arg == flag) {
          r.options[setting.first] = setting.second;
          known = true;
        }
      }
      if (!known) throw UsageError("unknown option " + arg);
    }
  }
  return r;
}

bool endsWith(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
  }
  return true;
}

Job jobOf(const Request& r) {
  if (r.inputs.empty()) throw UsageError("name a job file or PNG designs");
  Job job;
  const bool isJob = r.inputs.size() == 1 && endsWith(r.inputs[0], ".json");
  if (isJob) {
    job = readJob(r.inputs[0]);
    if (r.qty || r.dpi) throw UsageError("--qty and --dpi are for designs named on the command line");
  } else {
    for (const auto& input : r.inputs) {
      if (endsWith(input, ".json")) throw UsageError("give either one job file or PNG designs, not both");
      DesignFile d = designAt(input);
      d.qty = r.qty.value_or(1);
      d.dpi = r.dpi;
      job.designs.push_back(std::move(d));
      job.designPaths.emplace_back(input);
    }
  }
  readOptions(r.options, job.options);
  if (r.name) job.name = *r.name;
  return job;
}

// Every design file, read before the build so that all that are missing are reported together.
void readDesignFiles(Job& job) {
  uintmax_t total = 0;
  for (const auto& path : job.designPaths) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (!ec) total += size;
  }
  if (total > kMaxJobBytes) {
    throw GangError("The design files add up to more than " + std::to_string(kMaxJobBytes >> 30) +
                    " GB, more than one build can read.");
  }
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

// The result on standard output, after the copy into the hot folder when one was asked for.
int report(const BuildResult& result, const std::vector<std::string>& files,
           const std::optional<std::string>& hotFolder) {
  Json out = toJson(result, files);
  std::optional<std::string> sendFailure;
  if (hotFolder) {
    try {
      out["hotFolder"] = copyToHotFolder(files, *hotFolder);
    } catch (const GangError& e) {
      sendFailure = e.what();
    }
  }
  std::cout << out.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n" << std::flush;
  if (sendFailure) {
    std::cerr << "Could not send to the hot folder: " << *sendFailure << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

int runBuild(int argc, char** argv) {
  Request request;
  Job job;
  try {
    request = parseArgs(argc, argv);
    if (request.help) {
      std::cout << kUsage;
      return kExitOk;
    }
    if (!request.out) throw UsageError("--out DIR is required");
    job = jobOf(request);
  } catch (const UsageError& e) {
    std::cerr << "gangsheet build: " << e.what() << "\n\n" << kUsage;
    return kExitUsage;
  }

  Progress progress;
  try {
    readDesignFiles(job);
    readFillerFiles(job);
    const BuildResult result = buildSheets(job, progress);
    const std::vector<std::string> files = writeSheets(*request.out, job.name, result);
    progress.clear();
    return report(result, files, request.hotFolder);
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
