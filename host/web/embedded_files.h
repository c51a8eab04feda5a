// The page's files carried inside the executable: Brotli-compressed at build time, decompressed
// when served, each under its URL path ("/index.html", "/shell/main.js", "/assets/ruvex-icon.png").
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ruvex {

struct EmbeddedFile {
  const char* path;     // URL path, beginning with "/"
  const uint8_t* data;  // the Brotli stream
  size_t size;          // bytes of the Brotli stream
  size_t rawSize;       // bytes of the file itself
};

class EmbeddedFiles {
 public:
  explicit EmbeddedFiles(std::span<const EmbeddedFile> files);

  // The file served for a URL path; "/" is the start page. Nothing for an unknown path.
  const EmbeddedFile* find(std::string_view urlPath) const;
  // The file's own bytes. Throws a GangError when the stored stream is damaged, which only a broken
  // build can cause.
  std::vector<uint8_t> read(const EmbeddedFile& file) const;
  std::vector<std::string> paths() const;

 private:
  std::span<const EmbeddedFile> files_;
};

// The content type served for a URL path, by its extension ("application/octet-stream" when unknown).
std::string_view contentTypeFor(std::string_view urlPath);

// The page's security policy: scripts, styles, fonts and commands from the application's own origin
// only; pictures also from blob: and data: (thumbnails and previews made in the page).
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; connect-src 'self'; img-src 'self' blob: data:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'; font-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// The files of this build's page, generated at build time.
const EmbeddedFiles& pageFiles();

}  // namespace ruvex
