// The command-line tool's whole-file read: the disk service's reader, failing in the tool's words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/disk_backend.h"
#include "disk/file_facts.h"
#include "engine/gang_error.h"

namespace ruvex::cli {

// The whole plain file, or a GangError "{path}: {reason}" ("it is not a plain file", or the
// system's "{message} (os error N)"; "File too large" past the reader's limit).
inline std::vector<uint8_t> readWhole(const std::string& path) {
  std::vector<uint8_t> bytes;
#ifdef _WIN32
  if (auto error = readPlainFile(path, kReadWholeLimit, bytes)) {
    throw GangError(path + ": " + readFailureText(error));
#else
  if (int error = readPlainFile(path, kReadWholeLimit, bytes)) {
    throw GangError(path + ": " + diskFailureText(error));
#endif
  }
  return bytes;
}

}  // namespace ruvex::cli
