// What `gangsheet build` is asked to make: the job file or the designs named on the command line,
// with the flags laid over the job's options, read into the build's own records and checked before
// any picture is read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/build.h"
#include "engine/json.h"

namespace ruvex::cli {

// A malformed request: exit status 2, its text the one-line reason.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The job as the build takes it, with the file each design and filler is read from and, for the
// order record, each design's customer and file name.
struct Job {
  std::vector<DesignFile> designs;
  std::vector<std::filesystem::path> designPaths;
  std::vector<std::string> designCustomers;  // the given customer, else the item number's, else ""
  std::vector<FillerFile> fillers;
  std::vector<std::filesystem::path> fillerPaths;
  BuildOptions options;
  std::string name = "sheet";
};

// An option given as a flag: its member in the job's options, its value, and the flag's name for
// messages.
struct FlagOption {
  std::string key;
  Json value;
  std::string flag;
};

// The command line of `gangsheet build`.
struct BuildRequest {
  std::vector<std::string> inputs;   // one job file, or PNG designs
  std::vector<std::string> fillers;  // --filler, in order
  std::vector<FlagOption> options;   // laid over the job's, in order
  std::optional<std::filesystem::path> out;
  std::optional<std::string> name;
  std::optional<int64_t> qty;
  std::optional<double> dpi;
  std::optional<std::string> hotFolder;
  bool json = false;
  bool help = false;
};

// Reads the flags. Fails with a UsageError naming the flag ("--width-in must be more than 0").
BuildRequest parseBuildArgs(int argc, char** argv);

// The job of the job file or of the designs named, with the flags laid over it. Fails with a
// UsageError naming the member's path in the job ("designs[2].quantity is unknown; …") or the
// flag.
Job readJob(const BuildRequest& request);

// The sheet name as given, checked: a final ".png" (any case) is dropped; empty names, a leading
// dot, slashes, control characters and text that is not UTF-8 are refused, naming `label`.
std::string checkedSheetName(std::string name, const std::string& label);

// The most bytes of design files one job reads (they are held together until the build takes
// them in).
inline constexpr uintmax_t kMaxJobBytes = uintmax_t{8} << 30;

// Refuses, before any picture is decoded, what the build's limits would refuse only after reading
// every picture: more copies than one build makes, more design bytes than one job may read,
// pictures that would take more memory on the grid than a build holds (judged from the headers,
// and from one reading of each file the job lists more than once).
void checkJobLimits(const Job& job);

// The text of --help.
extern const char* const kBuildUsage;

}  // namespace ruvex::cli
