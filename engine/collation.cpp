// ICU collators for names and texts, made once per thread and locale.
#include "engine/collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace ruvex {

namespace {

enum class Kind { Names, Text };

std::string userLocale() {
  for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') return icuLocaleOf(v);
  }
  return "root";
}

std::shared_ptr<const icu::Collator> makeCollator(const std::string& locale, Kind kind) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale where = locale == "root" ? icu::Locale::getRoot() : icu::Locale(locale.c_str());
  std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(where, status));
  if (U_FAILURE(status) || !c) {
    status = U_ZERO_ERROR;
    c.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !c) return nullptr;
  }
  if (kind == Kind::Names) {
    c->setStrength(icu::Collator::PRIMARY);
    c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  }
  return std::shared_ptr<const icu::Collator>(c.release());
}

// Collators are not shared between threads; each thread keeps the ones it has made.
std::shared_ptr<const icu::Collator> collatorFor(const std::string& locale, Kind kind) {
  thread_local std::map<std::pair<std::string, Kind>, std::shared_ptr<const icu::Collator>> made;
  auto key = std::make_pair(locale, kind);
  auto it = made.find(key);
  if (it == made.end()) it = made.emplace(std::move(key), makeCollator(locale, kind)).first;
  return it->second;
}

}  // namespace

std::string icuLocaleOf(std::string_view posixLocale) {
  std::string_view v = posixLocale;
  v = v.substr(0, std::min(v.find('.'), v.find('@')));
  if (v.empty() || v == "C" || v == "POSIX") return "root";
  return std::string(v);
}

Collation Collation::forNames() {
  std::string locale = userLocale();
  return Collation(collatorFor(locale, Kind::Names), locale);
}

Collation Collation::forText() {
  std::string locale = userLocale();
  return Collation(collatorFor(locale, Kind::Text), locale);
}

int Collation::compare(std::string_view a, std::string_view b) const {
  if (!collator_) return a.compare(b);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r =
      collator_->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                             icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  if (U_FAILURE(status)) return a.compare(b);
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

void sortNamesAtoZ(std::vector<std::string>& names) {
  const Collation order = Collation::forNames();
  std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return a.empty() && !b.empty();
    return order.less(a, b);
  });
}

}  // namespace ruvex
