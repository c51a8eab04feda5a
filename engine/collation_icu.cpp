// ICU's collators behind the collation interface.
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include "engine/collation.h"

namespace ruvex {

// The header only declares this class, so files that include it need no ICU headers.
class SystemCollator {
 public:
  explicit SystemCollator(std::unique_ptr<icu::Collator> made) : collator(std::move(made)) {}
  std::unique_ptr<icu::Collator> collator;
};

std::shared_ptr<const SystemCollator> makeSystemCollator(const std::string& locale, CollationKind kind) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale where = locale == "root" ? icu::Locale::getRoot() : icu::Locale(locale.c_str());
  std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(where, status));
  if (U_FAILURE(status) || !c) {
    // ICU calls do nothing when handed a failed status, so it must be cleared before the second
    // try with the root order.
    status = U_ZERO_ERROR;
    c.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !c) return nullptr;
  }
  if (kind == CollationKind::Names) {
    // Primary strength compares base letters only, so "Crème" equals "creme". Numeric collation
    // reads runs of digits as numbers, putting 2 before 10. Text keeps the locale's defaults.
    c->setStrength(icu::Collator::PRIMARY);
    c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  }
  return std::make_shared<const SystemCollator>(std::move(c));
}

std::optional<int> systemCompare(const SystemCollator& collator, std::string_view a, std::string_view b) {
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r =
      collator.collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                     icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  // Gives no answer instead of 0, so a failure can't be taken for equal texts and the caller can
  // use its own fallback.
  if (U_FAILURE(status)) return std::nullopt;
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

std::string systemLocale() {
  // userLocale() asks here only after the environment variables gave nothing.
  return "root";
}

}  // namespace ruvex
