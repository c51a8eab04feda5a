// Collators for names and texts, made once per thread and locale.
#include "engine/collation.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace ruvex {

namespace {

// The first variable that is set and not empty decides, in the order POSIX gives them. A value of
// C also ends the search, and gives the root order.
std::string userLocale() {
  for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') return icuLocaleOf(v);
  }
  return systemLocale();
}

// Collators are not shared between threads; each thread keeps the ones it has made.
std::shared_ptr<const SystemCollator> collatorFor(const std::string& locale, CollationKind kind) {
  // A null result is kept as well, so a locale without a collator isn't tried again on this
  // thread.
  thread_local std::map<std::pair<std::string, CollationKind>, std::shared_ptr<const SystemCollator>> made;
  auto key = std::make_pair(locale, kind);
  auto it = made.find(key);
  if (it == made.end()) it = made.emplace(std::move(key), makeSystemCollator(locale, kind)).first;
  return it->second;
}

}  // namespace

std::string icuLocaleOf(std::string_view posixLocale) {
  std::string_view v = posixLocale;
  // With neither mark present both finds give npos and the whole value stays. The cut comes before
  // the comparison so that "C.UTF-8" becomes "C" and then "root".
  v = v.substr(0, std::min(v.find('.'), v.find('@')));
  if (v.empty() || v == "C" || v == "POSIX") return "root";
  return std::string(v);
}

Collation Collation::forNames() {
  std::string locale = userLocale();
  return Collation(collatorFor(locale, CollationKind::Names), locale);
}

Collation Collation::forText() {
  std::string locale = userLocale();
  return Collation(collatorFor(locale, CollationKind::Text), locale);
}

int Collation::compare(std::string_view a, std::string_view b) const {
  if (!collator_) return a.compare(b);
  // Falls back to plain byte order when there is no collator or its comparison fails.
  return systemCompare(*collator_, a, b).value_or(a.compare(b));
}

void sortNamesAtoZ(std::vector<std::string>& names) {
  const Collation order = Collation::forNames();
  std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    // Two empty names must count as equal, or the sort would lack the strict order it requires.
    if (a.empty() || b.empty()) return a.empty() && !b.empty();
    return order.less(a, b);
  });
}

}  // namespace ruvex
