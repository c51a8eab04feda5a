// Test fixture: the same library on the real disk (a temporary folder) and in memory, so every
// service test runs on both backends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "disk/disk_backend.h"
#include "disk/disk_test_support.h"
#include "disk/launcher.h"
#include "disk/memory_backend.h"

namespace ruvex::fixture {

enum class Store { Disk, Memory };

inline std::string storeName(const ::testing::TestParamInfo<Store>& info) {
  return info.param == Store::Disk ? "disk" : "memory";
}

class OnBothBackends : public ::testing::TestWithParam<Store> {
 protected:
  void SetUp() override {
    if (GetParam() == Store::Disk) {
      folder_ = std::make_unique<testing::TempDir>();
      library_ = folder_->path() + "/Library";
      backend_ = std::make_unique<DiskBackend>(launcher_);
    } else {
      library_ = "/Demo Library";
      backend_ = std::make_unique<MemoryBackend>();
    }
    backend_->makeDir(library_);
  }
  Backend& backend() { return *backend_; }
  const std::string& library() const { return library_; }
  std::string at(const std::string& rest) const { return library_ + "/" + rest; }
  void put(const std::string& rest, const std::vector<uint8_t>& bytes) {
    backend_->writeBytes(at(rest), bytes, WriteMode::Replace);
  }

 private:
  RecordingLauncher launcher_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<testing::TempDir> folder_;  // the disk backend's folder, removed afterwards
  std::string library_;
};

}  // namespace ruvex::fixture
