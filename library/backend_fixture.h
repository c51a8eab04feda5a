// Test fixture: the same library on the real disk (a temporary folder) and in memory, so every
// service test runs on both backends.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "disk/disk_backend.h"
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
      std::string pattern = (std::filesystem::temp_directory_path() / "ruvex-services-XXXXXX").string();
      ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
      temp_ = pattern;
      library_ = temp_ + "/Library";
      backend_ = std::make_unique<DiskBackend>(launcher_);
    } else {
      library_ = "/Demo Library";
      backend_ = std::make_unique<MemoryBackend>();
    }
    backend_->makeDir(library_);
  }
  void TearDown() override {
    if (!temp_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(temp_, ignored);
    }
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
  std::string temp_;
  std::string library_;
};

}  // namespace ruvex::fixture
