// Fuzz entry point for gangsheet build's job file: any bytes read as a job either become the
// build's records or fail with a usage error or a GangError, never a crash. The bytes are written
// to a job file in a private folder, as gangsheet reads a job only from a file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/build_job.h"
#include "engine/gang_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path job = [] {
    const auto dir =
        std::filesystem::temp_directory_path() / ("ruvex-job-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir / "job.json";
  }();
  std::ofstream(job, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));
  ruvex::cli::BuildRequest request;
  request.inputs = {job.string()};
  try {
    ruvex::cli::checkJobLimits(ruvex::cli::readJob(request));
  } catch (const ruvex::cli::UsageError&) {
  } catch (const ruvex::GangError&) {
  }
  return 0;
}
