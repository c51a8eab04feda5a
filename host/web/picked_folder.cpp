// The folder for a browser's picked and dropped files.
#include "host/web/picked_folder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#endif

#include <filesystem>

#include "disk/disk_text.h"
#include "disk/file_facts.h"

namespace ruvex {

std::string makePickedFolder(std::string& failure) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
#ifdef _WIN32
  // The temporary folder is the user's own on Windows; the name only has to be new.
  if (ec) {
    failure = ec.message();
    return {};
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name =
        "ruvex-picked-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(wallClockNanos());
    const std::string folder = utf8OfWide((base / name).wstring());
    const int error = makeFolder(folder);
    if (error == 0) return folder;
    if (error != alreadyThereError()) {
      failure = osErrorText(error);
      return {};
    }
  }
  failure = osErrorText(alreadyThereError());
  return {};
#else
  if (ec) base = "/tmp";
  std::string pattern = (base / "ruvex-picked-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    failure = std::strerror(errno);
    return {};
  }
  return pattern;
#endif
}

}  // namespace ruvex
