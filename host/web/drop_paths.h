// The local paths of a drop's text/uri-list: file URIs of this computer only, percent-decoded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ruvex {

// "file:///home/a/x%20y.png" and "file://localhost/…" give their paths; other schemes, other hosts,
// relative or malformed URIs and paths holding a NUL are left out. Order is kept.
std::vector<std::string> localPathsOfUris(const std::vector<std::string>& uris);

}  // namespace ruvex
