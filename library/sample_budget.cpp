// The share of the machine's memory given to designs decoded at once.
#include "library/sample_budget.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <fstream>
#include <string>

namespace ruvex {

#ifndef _WIN32
namespace {

// The control group's memory limit (cgroup v2, as a container or a systemd slice sets it); 0 when
// there is none ("max") or it cannot be read.
uint64_t cgroupLimit() {
  std::ifstream in("/sys/fs/cgroup/memory.max");
  std::string text;
  if (!(in >> text) || text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  try {
    return std::stoull(text);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace
#endif

uint64_t usableMemoryBytes() {
#ifdef _WIN32
  // The memory Windows can give this process: the physical memory, or less under a job's limit.
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return std::min<uint64_t>(status.ullTotalPhys, status.ullTotalVirtual);
#else
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  const uint64_t physical = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
  const uint64_t limit = cgroupLimit();
  if (physical == 0) return limit;
  return limit == 0 ? physical : std::min(physical, limit);
#endif
}

uint64_t samplesShare(uint64_t memoryBytes) {
  constexpr uint64_t kLeast = uint64_t{512} << 20;
  constexpr uint64_t kMost = uint64_t{4} << 30;
  return std::clamp(memoryBytes / 4, kLeast, kMost);
}

}  // namespace ruvex
