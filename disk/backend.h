// The interface's one door to the disk: the operations every service and command goes through.
//
// Two variants answer them: DiskBackend (the real file system) and MemoryBackend (a library held in
// memory, for the page opened in an ordinary browser). Every failure is a GangError carrying the
// text shown to the user; a refusal to replace an existing file is an ExistsError, whose text
// begins with "exists:".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/gang_error.h"

namespace ruvex {

// One entry of a folder listing. A symbolic link is never a folder, whatever it points to.
struct DirEntry {
  std::string name;       // the entry's own name; bytes that are not UTF-8 become U+FFFD
  bool isDir = false;     // "is_dir" on the wire
  uint64_t size = 0;      // bytes; 0 for a folder
  uint64_t modified = 0;  // last write, whole milliseconds since 1970 (0 before 1970)

  bool operator==(const DirEntry&) const = default;
};

// Where the application keeps its files and how the interface joins path components.
struct AppPaths {
  std::string config;          // the configuration folder (may not exist yet)
  std::string defaultLibrary;  // the library folder proposed when the shop has chosen none
  std::string sep;             // the separator between path components

  bool operator==(const AppPaths&) const = default;
};

// Whether a write may replace an existing file.
enum class WriteMode { Replace, NewOnly };

// A file's text together with a version that changes whenever its bytes do.
struct VersionedText {
  std::optional<std::string> text;  // nothing when the file is not there
  std::string version;              // "" when the file is not there
};

// The version of a file holding `bytes` (its size and a 64-bit hash of them), or "" for none.
std::string textVersion(const std::optional<std::string>& bytes);

// A file being written a piece at a time (an upload): the pieces go to a part file beside the
// target as they come, so the file is never held whole, and the target appears only at commit(),
// whole. A writer dropped before commit() leaves nothing behind. Failures are the safe write's.
class PartWriter {
 public:
  virtual ~PartWriter() = default;
  virtual void write(std::span<const uint8_t> bytes) = 0;
  virtual void commit() = 0;
};

// The most read_head hands back, whatever length is asked for.
inline constexpr uint64_t kReadHeadLimit = 1048576;

class Backend {
 public:
  virtual ~Backend() = default;

  // True for the disk-backed variant, false for the in-memory library.
  virtual bool real() const = 0;

  virtual AppPaths paths() = 0;
  // Every entry of the folder in the order the store yields them; a path that is not there gives
  // an empty list.
  virtual std::vector<DirEntry> listDir(const std::string& path) = 0;
  // Makes the folder and every missing folder above it; an existing folder is success.
  virtual void makeDir(const std::string& path) = 0;
  // Never fails: false also when the path cannot be examined.
  virtual bool exists(const std::string& path) = 0;
  virtual std::vector<uint8_t> readBytes(const std::string& path) = 0;
  // At most min(len, kReadHeadLimit) bytes from the start of the file (the in-memory library has
  // no cap).
  virtual std::vector<uint8_t> readHead(const std::string& path, uint64_t len) = 0;
  // The file as UTF-8 text, or nothing when the path is not there.
  virtual std::optional<std::string> readText(const std::string& path) = 0;
  // Writes whole or not at all; with WriteMode::NewOnly an existing file is never replaced and the
  // failure is an ExistsError.
  virtual void writeText(const std::string& path, std::string_view text, WriteMode mode) = 0;
  virtual void writeBytes(const std::string& path, std::span<const uint8_t> bytes, WriteMode mode) = 0;
  // readText with the version of what was read.
  virtual VersionedText readTextVersioned(const std::string& path);
  // Replaces the file with `text` only while it is still at `version` (as readTextVersioned gave
  // it; "" for a file that was not there), and answers whether it did. Several computers changing
  // one shared file read it, merge into it and write it with this, reading again when it answers
  // false, so none loses what another wrote. This one holds only against writers of this process;
  // the disk holds against every computer on the library.
  virtual bool replaceTextIf(const std::string& path, std::string_view text, const std::string& version);
  // A writeBytes whose bytes come a piece at a time. Fails at once, before any piece, for what can
  // be told then (the folder cannot be made, a new-only target is there). This one gathers the
  // pieces and writes them at commit(); the disk streams them into the part file.
  virtual std::unique_ptr<PartWriter> beginWrite(const std::string& path, WriteMode mode);
  // Copies a file; never replaces anything at `to`.
  virtual void copyFile(const std::string& from, const std::string& to) = 0;
  // Renames or moves a file or folder; refuses an existing target unless only the letter case
  // changes.
  virtual void renamePath(const std::string& from, const std::string& to) = 0;
  // Deletes a customer folder, a design or a thumbnail inside `library`'s Customers folder, and
  // nothing else.
  virtual void deletePath(const std::string& path, const std::string& library) = 0;
  // Removes a sheet PNG or a record ("*.png" or "*.json", a plain file, never a folder or a link),
  // or a part file a write left there, lying directly inside `library`'s Order Sheets folder, and
  // nothing else: how a save that could not be finished takes back the files it wrote.
  virtual void discardOrderSheetFile(const std::string& path, const std::string& library) = 0;
  // Hands a folder or a PNG file to the system; returns as soon as the system has been asked.
  virtual void open(const std::string& path) = 0;
  // Shows the file or folder selected in a file manager window.
  virtual void reveal(const std::string& path) = 0;
};

// The pieces gathered in memory until commit() hands them to writeBytes.
class GatheringWriter : public PartWriter {
 public:
  GatheringWriter(Backend& backend, std::string path, WriteMode mode)
      : backend_(backend), path_(std::move(path)), mode_(mode) {}
  void write(std::span<const uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  void commit() override {
    backend_.writeBytes(path_, bytes_, mode_);
    bytes_ = {};
  }

 private:
  Backend& backend_;
  std::string path_;
  WriteMode mode_;
  std::vector<uint8_t> bytes_;
};

inline std::unique_ptr<PartWriter> Backend::beginWrite(const std::string& path, WriteMode mode) {
  return std::make_unique<GatheringWriter>(*this, path, mode);
}

}  // namespace ruvex
