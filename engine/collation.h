// Alphabetical order as the shop's language has it, for customer names and other shown names.
//
// The order follows the user's locale (LC_ALL, then LC_COLLATE, then LANG). In the C or POSIX
// locale (services, CI) the language-neutral root order is used, which still ignores case, rather
// than the POSIX order, which sorts every capital before every small letter.
#pragma once

#include <unicode/uversion.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

U_NAMESPACE_BEGIN
class Collator;
U_NAMESPACE_END

namespace ruvex {

class Collation {
 public:
  // Names as people read them: case and accents ignored, runs of digits compared by their value
  // (a 2 before a 10).
  static Collation forNames();
  // The locale's default alphabetical order, case and accents still counting as tie-breakers.
  static Collation forText();

  // Negative, zero or positive as a sorts before, with or after b. Texts are UTF-8; ill-formed
  // bytes compare as replacement characters.
  int compare(std::string_view a, std::string_view b) const;
  bool less(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }

  // The locale whose order is used, "root" for the language-neutral one.
  const std::string& locale() const { return locale_; }

 private:
  Collation(std::shared_ptr<const icu::Collator> collator, std::string locale)
      : collator_(std::move(collator)), locale_(std::move(locale)) {}

  std::shared_ptr<const icu::Collator> collator_;  // null only when ICU could not make one
  std::string locale_;
};

// The ICU locale id for a POSIX locale value such as "de_DE.UTF-8@euro"; "root" for C and POSIX.
std::string icuLocaleOf(std::string_view posixLocale);

// Sorts names A to Z for lists: the empty name first, the rest by Collation::forNames(); names that
// compare equal keep their order in the list.
void sortNamesAtoZ(std::vector<std::string>& names);

}  // namespace ruvex
