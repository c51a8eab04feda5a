// Fuzz entry point for a drop's text/uri-list: one URI a line, any bytes; every path given back is
// an absolute path without a NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/web/drop_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> uris(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n')
      uris.emplace_back();
    else
      uris.back().push_back(static_cast<char>(data[i]));
  }
  for (const std::string& path : ruvex::localPathsOfUris(uris)) {
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) std::abort();
  }
  return 0;
}
