// Writing the diagnostic log.
#include "host/web/diagnostic_log.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace ruvex {

namespace {

// Formats one log entry and appends it to a file, moving a full file aside first. appendLogLine
// does the file work and supplies the time from here, while formatLogLine touches neither clock
// nor disk, so its result depends on its arguments alone.
std::string localTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
#ifdef _WIN32
  localtime_s(&parts, &now);
#else
  localtime_r(&now, &parts);
#endif
  char text[32];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return std::string(text, n);
}

}  // namespace

std::string formatLogLine(std::string_view text, std::string_view timestamp) {
  std::string line(timestamp);
  line += ' ';
  // The limit covers the text only; the timestamp and its space come on top.
  const size_t limit = line.size() + kLogLineMaxBytes;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (line.size() >= limit) {
      // Cut on a character boundary so the file stays valid UTF-8.
      while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) line.pop_back();
      // The loop above stops at a lead byte, which goes too, so the last multi-byte character is
      // dropped even if it was complete.
      if (!line.empty() && static_cast<unsigned char>(line.back()) >= 0xC0) line.pop_back();
      line += " …";
      break;
    }
    if (c == '\n') {
      line += "\n  ";
    } else if (c == '\r') {
      continue;
    } else if (c < 0x20 && c != '\t') {
      continue;
    } else if (c == 0x7F) {
      continue;
    } else {
      line += static_cast<char>(c);
    }
  }
  line += '\n';
  return line;
}

std::string appendLogLine(const std::string& path, std::string_view text) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path file(path);
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  const auto size = fs::file_size(file, ec);
  // A missing file sets ec and skips the move. The size is tested before writing, so the file may
  // pass the limit by one entry.
  if (!ec && size >= kLogRotateBytes) {
    fs::path old = file;
    old.replace_filename("ruvex.old.log");
    // A failed move is ignored, and the entry is then added to the full file.
    fs::rename(file, old, ec);
  }
  std::ofstream out(file, std::ios::binary | std::ios::app);
  if (!out) return std::string("can't open ") + path + ": " + std::strerror(errno);
  out << formatLogLine(text, localTimestamp());
  // Flushing brings a write error out before the stream is tested.
  out.flush();
  if (!out) return std::string("can't write ") + path;
  return {};
}

}  // namespace ruvex
