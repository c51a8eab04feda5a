// Text helpers of the disk service: the system's error descriptions, UTF-8 checks and case folding.
#pragma once

#include <string>
#include <string_view>

#include "engine/unicode_text.h"

namespace ruvex {

// "{message} (os error N)" for a system error number.
std::string osErrorText(int error);

// The bytes read as UTF-8, every invalid sequence replaced by U+FFFD.
std::string lossyUtf8(std::string_view bytes);

// A name or path from the disk as the interface holds it. The interface speaks UTF-8 only, yet a
// file system may hold names that are not UTF-8 (made by another system or an old program). Each
// byte of such a name that is not part of a UTF-8 character is written as U+FFFD followed by its
// value in two capital hex digits ("caf\xE9.png" becomes "caf\uFFFDE9.png"), and so is each byte
// of a U+FFFD the name really holds, so two names that differ on the disk never look alike.
std::string nameOnWire(std::string_view systemBytes);
// The name or path on the disk that nameOnWire wrote; any other text stays as it is (a U+FFFD not
// followed by two hex digits stands for itself).
std::string systemPath(std::string_view wire);
// True when the name as the interface holds it stands for a name that is not UTF-8 on the disk.
bool isWireEscaped(std::string_view wire);

// True for a name a saved sheet or its record may have in Order Sheets: a plain name, not hidden,
// ending in ".png" or ".json" (any case).
bool isOrderSheetFileName(std::string_view name);

// True for the name of a part file a write leaves while it runs: ".{name}.{pid}-{nanoseconds}.part".
bool isPartFileName(std::string_view name);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

}  // namespace ruvex
