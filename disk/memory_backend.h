// A whole library kept in memory, answering the same operations as the disk: for the page opened
// in an ordinary browser. Nothing is written to a disk and everything is gone with the object.
#pragma once

#include <list>
#include <mutex>
#include <unordered_map>

#include "disk/backend.h"

namespace ruvex {

class MemoryBackend : public Backend {
 public:
  // The store starts with the one folder "/Demo Library". `capacity` bounds the bytes of all files
  // together; a write beyond it fails and stores nothing.
  explicit MemoryBackend(uint64_t capacity = kDefaultCapacity);

  static constexpr uint64_t kDefaultCapacity = uint64_t{2} << 30;

  bool real() const override { return false; }
  AppPaths paths() override;
  std::vector<DirEntry> listDir(const std::string& path) override;
  void makeDir(const std::string& path) override;
  bool exists(const std::string& path) override;
  std::vector<uint8_t> readBytes(const std::string& path) override;
  std::vector<uint8_t> readHead(const std::string& path, uint64_t len) override;
  std::optional<std::string> readText(const std::string& path) override;
  void writeText(const std::string& path, std::string_view text, WriteMode mode) override;
  void writeBytes(const std::string& path, std::span<const uint8_t> bytes, WriteMode mode) override;
  void copyFile(const std::string& from, const std::string& to) override;
  void renamePath(const std::string& from, const std::string& to) override;
  void deletePath(const std::string& path, const std::string& library) override;
  void discardOrderSheetFile(const std::string& path, const std::string& library) override;
  // The page shows a stored picture itself and tells the user what reveal would do; here both
  // only succeed.
  void open(const std::string& path) override;
  void reveal(const std::string& path) override;

  // When the store was made, in milliseconds since 1970: the `modified` of every folder.
  uint64_t startTime() const { return startTime_; }

 private:
  struct File {
    std::vector<uint8_t> bytes;
    uint64_t modified = 0;
  };
  // A map that keeps the order in which keys were first stored; replacing keeps the place.
  template <class Value>
  struct OrderedMap {
    std::list<std::pair<std::string, Value>> items;
    std::unordered_map<std::string, typename std::list<std::pair<std::string, Value>>::iterator> index;

    Value* find(const std::string& key);
    void put(const std::string& key, Value value);
    void erase(const std::string& key);
  };
  struct Folder {};

  template <class Value, class OnDrop>
  void moveAll(OrderedMap<Value>& map, const std::string& from, const std::string& to, OnDrop onDrop);
  void makeFolders(const std::string& path);
  void store(const std::string& path, std::vector<uint8_t> bytes);
  const File& fileAt(const std::string& path);

  std::mutex mutex_;
  uint64_t capacity_;
  uint64_t used_ = 0;
  uint64_t startTime_;
  OrderedMap<File> files_;
  OrderedMap<Folder> folders_;
};

}  // namespace ruvex
