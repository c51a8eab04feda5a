// The folder where `gangsheet serve --disk` keeps the files a browser hands over (picked or
// dropped designs): private to one server, removed with everything in it when the server stops,
// and removed at the next start when a server that is gone left it behind.
#pragma once

#include <filesystem>
#include <string>

namespace ruvex::cli {

// Folders of this name prefix under the temporary folder are picked-files folders.
inline constexpr std::string_view kPickedPrefix = "ruvex-picked-";

class PickedFolder {
 public:
  // Makes a fresh folder under `base` and marks it as held by this process for as long as the
  // object lives. Throws a GangError when it cannot be made.
  explicit PickedFolder(const std::filesystem::path& base);
  ~PickedFolder();
  PickedFolder(const PickedFolder&) = delete;
  PickedFolder& operator=(const PickedFolder&) = delete;

  const std::string& path() const { return path_; }

  // Removes the folder and everything in it (links inside are removed as links). Returns false,
  // with the reason in `error`, when something could not be removed.
  bool remove(std::string& error);

 private:
  std::string path_;
  int lock_ = -1;  // held for the object's life: the mark that the folder is in use
};

// Removes every picked-files folder under `base` that belongs to this user and that no running
// server holds: one whose mark is free, or, for a folder without a mark (an older server's), one
// left untouched for a minute. Returns how many were removed; failures are skipped.
int removeAbandonedPickedFolders(const std::filesystem::path& base);

}  // namespace ruvex::cli
