// Alphabetical order as the shop's language has it, for customer names and other shown names.
//
// The order follows the user's locale (LC_ALL, then LC_COLLATE, then LANG; on Windows, when none
// is set, the user's own language). In the C or POSIX locale (services, CI) the language-neutral
// root order is used, which still ignores case, rather than the POSIX order, which sorts every
// capital before every small letter.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvex {

// The system's collator for one locale and kind of order (ICU's, or the system's own on Windows).
class SystemCollator;
enum class CollationKind { Names, Text };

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
  Collation(std::shared_ptr<const SystemCollator> collator, std::string locale)
      : collator_(std::move(collator)), locale_(std::move(locale)) {}

  std::shared_ptr<const SystemCollator> collator_;  // null only when the system could not make one
  std::string locale_;
};

// The ICU locale id for a POSIX locale value such as "de_DE.UTF-8@euro"; "root" for C and POSIX.
std::string icuLocaleOf(std::string_view posixLocale);

// The system's collator for a locale id of icuLocaleOf's form, the root order when the locale is
// unknown; null when the system has none at all. Made once per thread by the callers.
std::shared_ptr<const SystemCollator> makeSystemCollator(const std::string& locale, CollationKind kind);
// The system's comparison: negative, zero or positive; nothing when it failed on these texts.
std::optional<int> systemCompare(const SystemCollator& collator, std::string_view a, std::string_view b);
// The user's language as the system reports it, in icuLocaleOf's form; "root" when it has none.
std::string systemLocale();

// Sorts names A to Z for lists: the empty name first, the rest by Collation::forNames(); names that
// compare equal keep their order in the list.
void sortNamesAtoZ(std::vector<std::string>& names);

}  // namespace ruvex
