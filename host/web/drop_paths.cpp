// Turning dropped URIs into local paths.
#include "host/web/drop_paths.h"

#include <optional>

#include "engine/ascii_text.h"

namespace ruvex {

namespace {

// Each URI is trimmed, checked for scheme and host, cut at its query or fragment, and only then
// percent-decoded; one that fails a step is skipped without affecting the others.
std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') return std::nullopt;  // would name another file once handed to the system
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must exist, so "%2" at the end is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hexValue(text[i + 1]);
    const int lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const char byte = static_cast<char>(hi * 16 + lo);
    if (byte == '\0') return std::nullopt;
    out += byte;
    // With the loop's own step this passes all three characters of the escape.
    i += 2;
  }
  return out;
}

}  // namespace

std::vector<std::string> localPathsOfUris(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (std::string_view uri : uris) {
    while (!uri.empty() && (uri.back() == '\r' || uri.back() == '\n' || uri.back() == ' '))
      uri.remove_suffix(1);
    if (!startsWithIgnoringAsciiCase(uri, "file://")) continue;
    std::string_view rest = uri.substr(7);
    // Removes 9 characters, "localhost" without its slash, so the path stays absolute.
    if (startsWithIgnoringAsciiCase(rest, "localhost/")) rest.remove_prefix(9);
    if (rest.empty() || rest.front() != '/') continue;  // another computer's file, or malformed
    // Cutting before decoding keeps an escaped "%23" or "%3F" as part of the file name.
    const size_t cut = rest.find_first_of("?#");
    if (cut != std::string_view::npos) rest = rest.substr(0, cut);
    if (auto path = percentDecode(rest)) paths.push_back(std::move(*path));
  }
  return paths;
}

}  // namespace ruvex
