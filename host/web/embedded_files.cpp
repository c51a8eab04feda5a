// Looking up and decompressing the embedded page files.
#include "host/web/embedded_files.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

#include "engine/gang_error.h"

namespace ruvex {

// Serves page files from a table in memory: find matches a URL path to an entry, read unpacks that
// entry with Brotli, and contentTypeFor names the type to send with it. The object only views the
// table, so the array must outlive it and the pointers find returns.
EmbeddedFiles::EmbeddedFiles(std::span<const EmbeddedFile> files) : files_(files) {}

const EmbeddedFile* EmbeddedFiles::find(std::string_view urlPath) const {
  if (urlPath == "/") urlPath = "/index.html";
  for (const EmbeddedFile& f : files_) {
    // The null test comes first because a string_view can't be compared with a null pointer. The
    // match is exact, so case matters and a query string would prevent it.
    if (f.path != nullptr && urlPath == f.path) return &f;
  }
  return nullptr;
}

std::vector<uint8_t> EmbeddedFiles::read(const EmbeddedFile& file) const {
  std::vector<uint8_t> out(file.rawSize);
  // Goes in as the room available and comes back as the number of bytes written.
  size_t size = out.size();
  // An empty file is stored as an empty stream; the decoder wants at least one byte of output room.
  if (file.rawSize == 0) return out;
  // Output larger than rawSize makes the decoder fail; smaller output decodes well, and only the
  // size comparison catches it.
  if (BrotliDecoderDecompress(file.size, file.data, &size, out.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != file.rawSize) {
    throw GangError(std::string("the embedded file ") + file.path + " is damaged");
  }
  return out;
}

std::vector<std::string> EmbeddedFiles::paths() const {
  std::vector<std::string> out;
  for (const EmbeddedFile& f : files_) {
    if (f.path != nullptr && f.path[0] != '\0') out.emplace_back(f.path);
  }
  return out;
}

std::string_view contentTypeFor(std::string_view urlPath) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ttf", "font/ttf"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
      {".ico", "image/x-icon"},
  }};
  const size_t slash = urlPath.rfind('/');
  const size_t dot = urlPath.rfind('.');
  // The dot must follow the last slash, so "/v1.2/readme" has no extension, while "/app.min.js"
  // gives ".js".
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string_view ext = urlPath.substr(dot);
    for (const auto& [e, type] : kTypes) {
      // The comparison is case-sensitive: ".PNG" falls through to the general binary type.
      if (ext == e) return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace ruvex
