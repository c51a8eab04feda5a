// Joining the parts of a path the page sends.
#include "disk/path_parts.h"

namespace ruvex {

std::string joinParts(std::initializer_list<std::string_view> parts) {
  std::string out;
  bool first = true;
  for (std::string_view p : parts) {
    if (!first) {
      while (!p.empty() && (p.front() == '/' || p.front() == '\\')) p.remove_prefix(1);
    }
    while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.remove_suffix(1);
    if (!first) out += '/';
    out += p;
    first = false;
  }
  return out;
}

}  // namespace ruvex
