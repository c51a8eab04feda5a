// Unicode text shared by everything that compares, folds or converts names: UTF-8 and UTF-16
// conversion, case mapping and decomposition. The case mapping and decomposition come from the
// system's Unicode library (ICU here, the system's own text functions on Windows).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ruvex {

// UTF-8 to UTF-16 and back. Ill-formed input becomes U+FFFD, one for each maximal ill-formed
// subsequence of UTF-8 and one for each unpaired surrogate of UTF-16.
std::u16string utf16Of(std::string_view text);
std::string utf8Of(std::u16string_view text);
// The code points of UTF-8 text, ill-formed bytes read as U+FFFD as utf16Of reads them.
std::u32string codePointsOf(std::string_view text);
// Appends one code point as UTF-8 (a surrogate or a value past U+10FFFF as U+FFFD).
void appendUtf8(std::string& out, char32_t c);

// Full Unicode lower-casing of UTF-8 text in the root locale ("Straße" stays, "ΣΑΣ" gets its final
// sigma); invalid sequences are read as U+FFFD first.
std::string lowerCase(std::string_view text);
// Full Unicode upper-casing in the root locale ("ß" becomes "SS").
std::string upperCase(std::string_view text);
// The canonical decomposition (NFD) of UTF-8 text; nothing when the system cannot make it.
std::optional<std::string> decomposed(std::string_view text);

}  // namespace ruvex
