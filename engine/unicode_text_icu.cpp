// Case mapping and decomposition with ICU.
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "engine/unicode_text.h"

namespace ruvex {

namespace {

// The length travels with the pointer because a string_view need not end in a zero byte.
icu::UnicodeString fromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

std::string lowerCase(std::string_view text) {
  icu::UnicodeString u = fromUtf8(text);
  // The root locale keeps the result the same on every machine; under a Turkish locale "I" would
  // become a dotless i.
  u.toLower(icu::Locale::getRoot());
  return toUtf8(u);
}

std::string upperCase(std::string_view text) {
  icu::UnicodeString u = fromUtf8(text);
  u.toUpper(icu::Locale::getRoot());
  return toUtf8(u);
}

std::optional<std::string> decomposed(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this shared instance, so it must not be deleted here.
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString out = nfd->normalize(fromUtf8(text), status);
  // The same status is tested again because normalizing can fail even after the instance was
  // obtained.
  if (U_FAILURE(status)) return std::nullopt;
  return toUtf8(out);
}

}  // namespace ruvex
