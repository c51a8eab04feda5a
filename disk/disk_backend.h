// The real file system behind Backend: the safe write (part file, then commit), guarded delete,
// open and reveal through a Launcher, and the application's XDG paths.
#pragma once

#include "disk/backend.h"
#include "disk/launcher.h"

namespace ruvex {

class DiskBackend : public Backend {
 public:
  explicit DiskBackend(Launcher& launcher) : launcher_(launcher) {}

  bool real() const override { return true; }
  AppPaths paths() override;
  std::vector<DirEntry> listDir(const std::string& path) override;
  void makeDir(const std::string& path) override;
  bool exists(const std::string& path) override;
  std::vector<uint8_t> readBytes(const std::string& path) override;
  std::vector<uint8_t> readHead(const std::string& path, uint64_t len) override;
  std::optional<std::string> readText(const std::string& path) override;
  void writeText(const std::string& path, std::string_view text, WriteMode mode) override;
  void writeBytes(const std::string& path, std::span<const uint8_t> bytes, WriteMode mode) override;
  bool replaceTextIf(const std::string& path, std::string_view text, const std::string& version) override;
  std::unique_ptr<PartWriter> beginWrite(const std::string& path, WriteMode mode) override;
  void copyFile(const std::string& from, const std::string& to) override;
  void renamePath(const std::string& from, const std::string& to) override;
  void deletePath(const std::string& path, const std::string& library) override;
  void discardOrderSheetFile(const std::string& path, const std::string& library) override;
  void open(const std::string& path) override;
  void reveal(const std::string& path) override;

 private:
  Launcher& launcher_;
};

// The largest file read_bytes and read_text load whole; bigger files fail with the system's
// "File too large" before anything is allocated.
inline constexpr uint64_t kReadWholeLimit = uint64_t{4} << 30;

// A lock file of replaceTextIf older than this was left by a writer that is gone (its whole hold
// is one read and one small write) and is taken away.
inline constexpr int64_t kStaleLockMs = 30000;
// How long replaceTextIf waits for another computer's lock before it gives up with a text.
inline constexpr int kLockWaitMs = 10000;

}  // namespace ruvex
