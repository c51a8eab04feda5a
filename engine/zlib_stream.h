// The zlib-format (RFC 1950) compressor and decompressor: one-shot calls and a small stream wrapper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace ruvex {

// No cap on the output of a one-shot decompression beyond what memory allows.
inline constexpr size_t kNoOutputCap = static_cast<size_t>(-1);

// One-shot: kind "in" decompresses, any other kind compresses at zlib's default level. format must
// be "deflate" (the zlib format). Decompressing fails with a GangError "compressed data is damaged"
// for corrupt or cut-off input, and "compressed data is too large" when the output would exceed
// maxOut bytes. Bytes after the end of the stream are ignored.
std::vector<uint8_t> gangStream_(std::string_view kind, std::string_view format,
                                 std::span<const uint8_t> input, size_t maxOut = kNoOutputCap);

// A deflate stream in the zlib format, fed block by block. Output is appended to the caller's
// vector as it is produced. finish() ends the stream; it must be called once, after the last write.
class ZlibDeflater {
 public:
  explicit ZlibDeflater(int level = -1);  // -1: zlib's default level
  ~ZlibDeflater();
  ZlibDeflater(const ZlibDeflater&) = delete;
  ZlibDeflater& operator=(const ZlibDeflater&) = delete;

  void write(std::span<const uint8_t> in, std::vector<uint8_t>& out);
  void finish(std::vector<uint8_t>& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// An inflate stream in the zlib format, fed block by block. Each call returns as many bytes as it
// could produce into out (at most out.size()); consumed() reports how much of the last input was
// taken, so the caller feeds the rest again. done() is true once the stream's end has been read.
// Corrupt data fails with a GangError "compressed data is damaged".
class ZlibInflater {
 public:
  ZlibInflater();
  ~ZlibInflater();
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;

  size_t inflate(std::span<const uint8_t> in, std::span<uint8_t> out);
  size_t consumed() const;
  bool done() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ruvex
