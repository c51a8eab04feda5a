// What the flush to disk costs a safe write: the same file written through writeAtomic (part
// file flushed, committed, folder flushed) and through a plain write-and-rename without flushing.
//   disk_write_bench [FOLDER] [MEGABYTES]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "disk/posix_io.h"
#include "disk/safe_write.h"

using namespace ruvex;

namespace {

// Times two ways of writing a file, at one big and one small size, and prints the medians.
// plainWrite goes through a part file and a rename but asks for no flush. main wraps either writer
// in a lambda that builds the file name from the run number, and medianSeconds calls that lambda
// once per run, so the runs of a series write to different names.
void plainWrite(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string part = partFileFor(path);
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  // The checks stop at the first failure, so the rename is reached only after the write and the
  // close have both succeeded.
  if (fd < 0 || writeAll(fd, bytes) != 0 || ::close(fd) != 0 || ::rename(part.c_str(), path.c_str()) != 0) {
    std::perror("plain write");
    std::exit(1);
  }
}

template <class F>
double medianSeconds(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    f(i);
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  // The middle of the sorted times: index 1 of 3 runs, index 50 of 101. One slow run does not move
  // it. runs must be at least 1.
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
  size_t megabytes = argc > 2 ? std::stoul(argv[2]) : 200;
  // A subfolder of its own, so that remove_all at the end leaves the rest of the given folder
  // alone.
  folder += "/ruvex-write-bench";
  std::filesystem::create_directories(folder);

  std::vector<uint8_t> big(megabytes << 20);
  // Keeps bits 24 to 31 of the product: i = 1 gives 158, i = 2 gives 60.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  std::vector<uint8_t> small(4096, 'x');

  // name is copied because it is a parameter that ends with the outer lambda, before the inner one
  // runs; the vectors live in main.
  auto flushed = [&](const std::vector<uint8_t>& bytes, const char* name) {
    return
        [&, name](int i) { writeAtomic(folder + "/" + name + std::to_string(i), bytes, WriteMode::Replace); };
  };
  auto plain = [&](const std::vector<uint8_t>& bytes, const char* name) {
    return [&, name](int i) { plainWrite(folder + "/" + name + std::to_string(i), bytes); };
  };
  ::sync();
  double bigPlain = medianSeconds(3, plain(big, "plain-big"));
  ::sync();
  double bigFlushed = medianSeconds(3, flushed(big, "flushed-big"));
  double smallPlain = medianSeconds(101, plain(small, "plain-small"));
  double smallFlushed = medianSeconds(101, flushed(small, "flushed-small"));
  std::printf("%zu MB file: without flushing %.3f s (%.0f MB/s), with flushing %.3f s (%.0f MB/s)\n",
              megabytes, bigPlain, static_cast<double>(megabytes) / bigPlain, bigFlushed,
              static_cast<double>(megabytes) / bigFlushed);
  std::printf("4 KB file: without flushing %.3f ms, with flushing %.3f ms\n", smallPlain * 1e3,
              smallFlushed * 1e3);
  std::filesystem::remove_all(folder);
}
