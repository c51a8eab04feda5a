// The system's own collation (CompareStringEx) behind the collation interface. The names order
// ignores case and accents and reads runs of digits by their value, as ICU's primary strength with
// numeric collation does; the text order is the locale's default one.
#include <windows.h>

#include "engine/collation.h"
#include "engine/unicode_text.h"

namespace ruvex {

class SystemCollator {
 public:
  std::wstring locale;  // a locale name such as "sv-SE"; empty for the invariant (root) order
  DWORD flags = 0;
};

namespace {

std::wstring wide(std::string_view text) {
  const std::u16string s = utf16Of(text);
  return std::wstring(s.begin(), s.end());
}

}  // namespace

std::shared_ptr<const SystemCollator> makeSystemCollator(const std::string& locale, CollationKind kind) {
  auto c = std::make_shared<SystemCollator>();
  if (locale != "root") {
    std::string name = locale;
    for (char& ch : name) ch = ch == '_' ? '-' : ch;
    c->locale = wide(name);
    // A language the system does not know sorts in the root order.
    if (!IsValidLocaleName(c->locale.c_str())) c->locale.clear();
  }
  if (kind == CollationKind::Names)
    c->flags = LINGUISTIC_IGNORECASE | LINGUISTIC_IGNOREDIACRITIC | SORT_DIGITSASNUMBERS;
  return c;
}

std::optional<int> systemCompare(const SystemCollator& collator, std::string_view a, std::string_view b) {
  const std::wstring wa = wide(a), wb = wide(b);
  const wchar_t* where = collator.locale.empty() ? LOCALE_NAME_INVARIANT : collator.locale.c_str();
  const int r = CompareStringEx(where, collator.flags, wa.data(), static_cast<int>(wa.size()), wb.data(),
                                static_cast<int>(wb.size()), nullptr, nullptr, 0);
  if (r == 0) return std::nullopt;
  return r - CSTR_EQUAL;
}

std::string systemLocale() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH];
  const int n = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  if (n <= 1) return "root";
  std::u16string s(name, name + n - 1);
  std::string locale = utf8Of(s);
  for (char& ch : locale) ch = ch == '-' ? '_' : ch;
  return locale;
}

}  // namespace ruvex
