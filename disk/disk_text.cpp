// Text helpers of the disk service.
#include "disk/disk_text.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

#include "engine/ascii_text.h"

namespace ruvex {

#ifdef _WIN32
// Turns system error numbers into text and carries file names between the disk's raw bytes and
// UTF-8. sequenceLength decides whether a character is well formed, and lossyUtf8, nameOnWire and
// isValidUtf8 advance through their input by its answer. nameOnWire and systemPath are a pair, one
// writing escapes and the other undoing them, whereas lossyUtf8 drops the bad bytes for good. The
// last two functions judge a file name by its spelling alone.
std::string osErrorText(int error) {
  // The system's own sentence for a Win32 error code, as its programs show it.
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the pointer
  // argument, hence the cast of &text; it must be copied before LocalFree releases it.
  // IGNORE_INSERTS is needed because no values are passed for placeholders in the message.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string message;
  if (n > 0 && text) message.assign(text, text + n);
  if (text) LocalFree(text);
  // System messages usually end in a line break, which would split the sentence from the error
  // number.
  while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r' || message.back() == u' '))
    message.pop_back();
  if (message.empty()) message = u"Unknown error";
  return utf8Of(message) + " (os error " + std::to_string(error) + ")";
}
#else
std::string osErrorText(int error) {
  char buffer[256];
  // The GNU strerror_r may return a static text instead of filling the buffer.
  const char* message = strerror_r(error, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(error) + ")";
}
#endif

namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 when it is not one.
size_t sequenceLength(std::string_view s) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
  // `s` must not be empty, since this byte is read unchecked. Later bytes go through cont, so a
  // character cut off by the end of the text gives 0.
  unsigned char b0 = byte(0);
  if (b0 < 0x80) return 1;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    unsigned char b1 = byte(1);
    if (b0 == 0xE0 && b1 < 0xA0) return 0;   // overlong
    if (b0 == 0xED && b1 >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    unsigned char b1 = byte(1);
    if (b0 == 0xF0 && b1 < 0x90) return 0;   // overlong
    if (b0 == 0xF4 && b1 >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

// Length of the maximal prefix of an ill-formed sequence, replaced by one U+FFFD (the
// "substitution of maximal subparts" practice, as most decoders do).
size_t badPrefixLength(std::string_view s) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(0);
  size_t need = 0;
  // The range allowed for the second byte, narrowed below for the leads that could start an
  // overlong form, a surrogate or a value past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF)
    need = 1;
  else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  size_t i = 1;
  // E2 82 41 stops at 41 and returns 2, so one U+FFFD replaces two bytes and "A" is kept. The
  // result is at least 1, which keeps lossyUtf8 moving forward.
  for (; i <= need && i < s.size(); ++i) {
    unsigned char b = byte(i);
    unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) break;
  }
  return i;
}

}  // namespace

std::string lossyUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    std::string_view rest = bytes.substr(i);
    size_t n = sequenceLength(rest);
    if (n) {
      out.append(rest.substr(0, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += badPrefixLength(rest);
    }
  }
  return out;
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void appendEscapedByte(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.append(kReplacement);
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

// Lowercase digits are refused because appendEscapedByte writes capitals only.
int upperHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte an escape at the start of `s` stands for, or -1 when `s` starts with none.
int escapedByteAt(std::string_view s) {
  if (s.size() < kReplacement.size() + 2 || !s.starts_with(kReplacement)) return -1;
  int high = upperHexValue(s[kReplacement.size()]);
  int low = upperHexValue(s[kReplacement.size() + 1]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

std::string nameOnWire(std::string_view systemBytes) {
  std::string out;
  out.reserve(systemBytes.size());
  size_t i = 0;
  while (i < systemBytes.size()) {
    std::string_view rest = systemBytes.substr(i);
    size_t n = sequenceLength(rest);
    // A real U+FFFD is escaped too, as three escapes for EF, BF and BD. Left alone, one followed
    // by "E9" in a name would be turned into the byte E9 by systemPath.
    if (n == 0 || rest.starts_with(kReplacement)) {
      // Bad bytes are taken one at a time, not as a whole prefix as in lossyUtf8, so that each can
      // be restored.
      size_t bytes = n == 0 ? 1 : n;
      for (size_t k = 0; k < bytes; ++k) appendEscapedByte(out, static_cast<unsigned char>(rest[k]));
      i += bytes;
    } else {
      out.append(rest.substr(0, n));
      i += n;
    }
  }
  return out;
}

std::string systemPath(std::string_view wire) {
  if (wire.find(kReplacement) == std::string_view::npos) return std::string(wire);
  std::string out;
  out.reserve(wire.size());
  for (size_t i = 0; i < wire.size();) {
    int byte = escapedByteAt(wire.substr(i));
    if (byte >= 0) {
      out.push_back(static_cast<char>(byte));
      i += kReplacement.size() + 2;
    } else {
      // A U+FFFD that starts no escape is copied byte by byte; its second and third bytes can't be
      // mistaken for the start of another.
      out.push_back(wire[i]);
      ++i;
    }
  }
  return out;
}

bool isWireEscaped(std::string_view wire) {
  for (size_t at = wire.find(kReplacement); at != std::string_view::npos;
       at = wire.find(kReplacement, at + 1)) {
    if (escapedByteAt(wire.substr(at)) >= 0) return true;
  }
  return false;
}

bool isValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII are the common case.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t n = sequenceLength(bytes.substr(i));
    if (!n) return false;
    i += n;
  }
  return true;
}

bool isPartFileName(std::string_view name) {
  if (name.size() < 8 || name.front() != '.' || !name.ends_with(".part")) return false;
  if (name.find_first_of("/\\") != std::string_view::npos) return false;
  // For ".a.png.12-34.part" the stem is ".a.png.12-34" and the stamp after its last dot is
  // "12-34". A dot at position 0 means there is no name before the stamp.
  std::string_view stem = name.substr(0, name.size() - 5);
  size_t dot = stem.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view stamp = stem.substr(dot + 1);
  size_t dash = stamp.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == stamp.size()) return false;
  // Only the first dash is skipped, so a second one fails as a non-digit.
  for (size_t i = 0; i < stamp.size(); ++i)
    if (i != dash && (stamp[i] < '0' || stamp[i] > '9')) return false;
  return true;
}

bool isOrderSheetFileName(std::string_view name) {
  // Refusing a leading dot also keeps out part files.
  if (name.empty() || name.front() == '.' || name.find_first_of("/\\") != std::string_view::npos)
    return false;
  // A bare ".png" or ".json" is not a sheet's file.
  auto endsWith = [name](std::string_view tail) {
    return name.size() > tail.size() && endsWithIgnoringAsciiCase(name, tail);
  };
  return endsWith(".png") || endsWith(".json");
}

}  // namespace ruvex
