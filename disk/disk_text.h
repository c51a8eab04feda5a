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

// True for a name a saved sheet or its record may have in Order Sheets: a plain name, not hidden,
// ending in ".png" or ".json" (any case).
bool isOrderSheetFileName(std::string_view name);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

}  // namespace ruvex
