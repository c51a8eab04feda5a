// Entry facts and single folders on POSIX systems and on Windows.
#include "disk/file_facts.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace ruvex {

#ifdef _WIN32

EntryFacts entryFacts(const std::string& path, Links links) {
  EntryFacts facts;
  const std::wstring w = widePath(path);
  if (w.empty()) {
    facts.error = ERROR_INVALID_NAME;
    return facts;
  }
  // CreateFileW opens a folder only with backup semantics. The reparse flag opens a link itself
  // rather than what it points to.
  const DWORD flags =
      FILE_FLAG_BACKUP_SEMANTICS | (links == Links::NotFollowed ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  UniqueHandle h(CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             flags, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!h.valid() || !GetFileInformationByHandle(h.get(), &info)) {
    const DWORD error = GetLastError();
    // A missing entry or parent folder leaves the kind at Missing and the error at 0; other
    // failures keep their code.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) facts.error = static_cast<int>(error);
    return facts;
  }
  const DWORD a = info.dwFileAttributes;
  // Tested before the directory bit, because a link to a folder carries both attributes and has to
  // come out as Other.
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
    facts.kind = EntryKind::Other;
  } else if (a & FILE_ATTRIBUTE_DIRECTORY) {
    facts.kind = EntryKind::Folder;
  } else {
    facts.kind = GetFileType(h.get()) == FILE_TYPE_DISK ? EntryKind::File : EntryKind::Other;
    // Widening to 64 bits before the shift keeps the high half: high 1 and low 5 give 4294967301.
    facts.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  }
  return facts;
}

int makeFolder(const std::string& path) {
  if (auto reason = unusableNameReason(path)) return ERROR_INVALID_NAME;
  return CreateDirectoryW(widePath(path).c_str(), nullptr) ? 0 : static_cast<int>(GetLastError());
}

void removeEmptyFolder(const std::string& path) {
  RemoveDirectoryW(widePath(path).c_str());
}

int notAFolderError() {
  return ERROR_DIRECTORY;
}

int alreadyThereError() {
  return ERROR_ALREADY_EXISTS;
}

#else

EntryFacts entryFacts(const std::string& path, Links links) {
  EntryFacts facts;
  struct stat st;
  const int error = links == Links::Followed ? statPath(path, st) : lstatPath(path, st);
  if (error != 0) {
    // ENOENT alone counts as "not there". A dangling link is therefore Missing when links are
    // followed, and Other when they are not.
    if (error != ENOENT) facts.error = error;
    return facts;
  }
  if (S_ISREG(st.st_mode)) {
    facts.kind = EntryKind::File;
    facts.size = static_cast<uint64_t>(st.st_size);
  } else {
    facts.kind = S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::Other;
  }
  return facts;
}

int makeFolder(const std::string& path) {
  if (!usablePath(path)) return EINVAL;
  // The process's umask narrows 0777. A taken name gives EEXIST, the same number alreadyThereError
  // returns.
  return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

void removeEmptyFolder(const std::string& path) {
  // rmdir itself refuses a folder that still has entries, so no check for emptiness comes first,
  // and its result is dropped.
  if (usablePath(path)) ::rmdir(path.c_str());
}

int notAFolderError() {
  return ENOTDIR;
}

int alreadyThereError() {
  return EEXIST;
}

#endif

}  // namespace ruvex
