// zlib-format compression and decompression, one-shot and as streams.
#include "engine/zlib_stream.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

#include "engine/gang_error.h"

namespace ruvex {

namespace {

constexpr const char* kDamaged = "compressed data is damaged";
constexpr const char* kTooLarge = "compressed data is too large";
constexpr size_t kStep = size_t{1} << 20;  // output grows in steps of this size, then doubles

// zlib counts bytes in uInt, usually narrower than size_t: with 32 bits, a plain cast of 4 GiB
// would give 0. A clamped count covers only part of the data.
uInt clampToUInt(size_t n) {
  return static_cast<uInt>(std::min<size_t>(n, std::numeric_limits<uInt>::max()));
}

void checkFormat(std::string_view format) {
  if (format != "deflate") throw GangError("unknown compression format: " + std::string(format));
}

// Each round offers zlib the input left and the free end of out, then advances by what it took and
// wrote, until the stream ends.
std::vector<uint8_t> inflateAll(std::span<const uint8_t> input, size_t maxOut) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::bad_alloc();
  std::vector<uint8_t> out;
  const uint8_t* in = input.data();
  size_t inLeft = input.size();
  size_t produced = 0;
  uint8_t probe = 0;  // once the output reaches the cap, one byte more proves the data too large
  try {
    for (;;) {
      bool atCap = false;
      if (produced == out.size()) {
        if (out.size() >= maxOut) {
          atCap = true;
        } else {
          // From empty, the size goes 1, 2, 4, 8 MiB and so on, cut to maxOut.
          out.resize(std::min(maxOut, out.size() + std::max(kStep, out.size())));
        }
      }
      z.next_in = const_cast<Bytef*>(in);
      z.avail_in = clampToUInt(inLeft);
      // Output of exactly maxOut bytes may still have its end marker and checksum unread, so
      // inflate runs on with the probe as its room. With maxOut 5, a stream of 5 bytes ends with
      // the probe unused, while a sixth byte lands in it.
      z.next_out = atCap ? &probe : out.data() + produced;
      z.avail_out = atCap ? 1u : clampToUInt(out.size() - produced);
      const uInt availIn = z.avail_in;
      const uInt availOut = z.avail_out;
      const int rc = ::inflate(&z, Z_NO_FLUSH);
      in += availIn - z.avail_in;
      inLeft -= availIn - z.avail_in;
      // This must come before the end-of-stream test, since the byte over the cap can arrive in
      // the same call that ends the stream.
      if (atCap && z.avail_out == 0) throw GangError(kTooLarge);
      if (!atCap) produced += availOut - z.avail_out;
      if (rc == Z_STREAM_END) break;
      if (rc == Z_MEM_ERROR) throw std::bad_alloc();
      // Z_BUF_ERROR only means that no progress was possible, so it is left to the cut-off test
      // below.
      if (rc != Z_OK && rc != Z_BUF_ERROR) throw GangError(kDamaged);
      // All input taken and the stream has not ended: it was cut off.
      if (inLeft == 0 && (rc == Z_BUF_ERROR || z.avail_out != 0)) throw GangError(kDamaged);
    }
  } catch (...) {
    inflateEnd(&z);
    throw;
  }
  inflateEnd(&z);
  out.resize(produced);
  return out;
}

std::vector<uint8_t> deflateAll(std::span<const uint8_t> input) {
  std::vector<uint8_t> out;
  ZlibDeflater d;
  d.write(input, out);
  d.finish(out);
  return out;
}

}  // namespace

std::vector<uint8_t> gangStream_(std::string_view kind, std::string_view format,
                                 std::span<const uint8_t> input, size_t maxOut) {
  checkFormat(format);
  return kind == "in" ? inflateAll(input, maxOut) : deflateAll(input);
}

struct ZlibDeflater::State {
  // zlib's internal state points back to this z_stream, so it must keep its address; State lives
  // on the heap for that.
  z_stream z{};
  bool finished = false;
};

ZlibDeflater::ZlibDeflater(int level) : state_(std::make_unique<State>()) {
  // When this throws, the destructor does not run, but state_ is already built and frees the
  // State.
  if (deflateInit(&state_->z, level) != Z_OK) throw std::bad_alloc();
}

ZlibDeflater::~ZlibDeflater() {
  deflateEnd(&state_->z);
}

namespace {

void pump(z_stream& z, std::span<const uint8_t> in, std::vector<uint8_t>& out, int flush) {
  const uint8_t* p = in.data();
  size_t left = in.size();
  for (;;) {
    z.next_in = const_cast<Bytef*>(p);
    z.avail_in = clampToUInt(left);
    const uInt availIn = z.avail_in;
    const size_t room = std::max<size_t>(deflateBound(&z, z.avail_in), 64 * 1024);
    const size_t old = out.size();
    out.resize(old + room);
    z.next_out = out.data() + old;
    z.avail_out = clampToUInt(room);
    // Only the chunk holding the last of the input gets the caller's flush; Z_FINISH on an earlier
    // one would end the stream too soon.
    const int lastChunk = (left == availIn) ? flush : Z_NO_FLUSH;
    const int rc = ::deflate(&z, lastChunk);
    out.resize(out.size() - z.avail_out);
    p += availIn - z.avail_in;
    left -= availIn - z.avail_in;
    if (rc == Z_STREAM_END) return;
    if (rc == Z_STREAM_ERROR) throw GangError("the compressor failed");
    // Room left over means deflate has no more to write for now. Under Z_FINISH the loop goes on
    // until Z_STREAM_END.
    if (left == 0 && z.avail_out != 0 && lastChunk != Z_FINISH) return;
  }
}

}  // namespace

void ZlibDeflater::write(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  if (in.empty()) return;
  // Output may stay empty after a write, because deflate holds data back until it has enough or
  // finish() is called.
  pump(state_->z, in, out, Z_NO_FLUSH);
}

void ZlibDeflater::finish(std::vector<uint8_t>& out) {
  if (state_->finished) return;
  pump(state_->z, {}, out, Z_FINISH);
  state_->finished = true;
}

struct ZlibInflater::State {
  z_stream z{};
  // Covers the latest inflate call only, not a running total.
  size_t consumed = 0;
  bool done = false;
};

ZlibInflater::ZlibInflater() : state_(std::make_unique<State>()) {
  if (inflateInit(&state_->z) != Z_OK) throw std::bad_alloc();
}

ZlibInflater::~ZlibInflater() {
  inflateEnd(&state_->z);
}

size_t ZlibInflater::inflate(std::span<const uint8_t> in, std::span<uint8_t> out) {
  State& s = *state_;
  s.consumed = 0;
  // consumed is already 0 here, so bytes after the stream's end stay with the caller.
  if (s.done || out.empty()) return 0;
  z_stream& z = s.z;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = clampToUInt(in.size());
  z.next_out = out.data();
  z.avail_out = clampToUInt(out.size());
  const uInt availIn = z.avail_in;
  const uInt availOut = z.avail_out;
  const int rc = ::inflate(&z, Z_NO_FLUSH);
  s.consumed = availIn - z.avail_in;
  if (rc == Z_STREAM_END)
    s.done = true;
  else if (rc == Z_MEM_ERROR)
    throw std::bad_alloc();
  else if (rc != Z_OK && rc != Z_BUF_ERROR)
    throw GangError(kDamaged);
  // A result of 0 is no error: zlib may just need more input. Input that stops early shows only in
  // done() staying false, which the caller must check.
  return availOut - z.avail_out;
}

size_t ZlibInflater::consumed() const {
  return state_->consumed;
}
bool ZlibInflater::done() const {
  return state_->done;
}

}  // namespace ruvex
