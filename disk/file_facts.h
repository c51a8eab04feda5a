// What kind of entry a path names, and making and removing single folders, the same on every
// system, for the command-line tool; and the system's own file helpers (posix_io.h or win32_io.h).
#pragma once

#include <cstdint>
#include <string>

#ifdef _WIN32
#include "disk/win32_io.h"
#else
#include "disk/posix_io.h"
#endif

namespace ruvex {

enum class EntryKind { Missing, File, Folder, Other };
enum class Links { Followed, NotFollowed };

struct EntryFacts {
  EntryKind kind = EntryKind::Missing;
  uint64_t size = 0;  // bytes of a file
  int error = 0;      // why it could not be examined (0 when it is simply not there)
};

EntryFacts entryFacts(const std::string& path, Links links);

// Makes one folder whose parent exists. Returns the system's error number or code, else 0.
int makeFolder(const std::string& path);
// Removes the folder when it is empty; anything else is left as it is.
void removeEmptyFolder(const std::string& path);

// The error numbers or codes the tool reports itself: "not a folder" and "the name is taken".
int notAFolderError();
int alreadyThereError();

}  // namespace ruvex
