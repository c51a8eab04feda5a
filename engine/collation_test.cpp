/*
 * Checks how locale values are mapped, how names and texts compare, and how lists of names are
 * sorted. The order depends on the environment, so tests that compare set LC_ALL through a guard
 * before they make a Collation. The guard puts the former value back, which keeps the tests
 * independent of each other.
 */
#include "engine/collation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "engine/test_env.h"

namespace ruvex {
namespace {

// Sets LC_ALL for the life of the guard.
class LocaleGuard {
 public:
  // The old value is copied before the change, since the pointer from getenv may not survive it.
  explicit LocaleGuard(const char* value) {
    if (const char* old = std::getenv("LC_ALL")) old_ = old;
    testing::setEnv("LC_ALL", value);
  }
  // A variable that was unset is removed again, not left empty.
  ~LocaleGuard() {
    if (old_) {
      testing::setEnv("LC_ALL", *old_);
    } else {
      testing::unsetEnv("LC_ALL");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(Collation, posix_locale_values_map_to_icu_locales) {
  EXPECT_EQ(icuLocaleOf("C"), "root");
  EXPECT_EQ(icuLocaleOf("POSIX"), "root");
  EXPECT_EQ(icuLocaleOf("C.UTF-8"), "root");
  EXPECT_EQ(icuLocaleOf("de_DE.UTF-8@euro"), "de_DE");
  EXPECT_EQ(icuLocaleOf("sv_SE"), "sv_SE");
}

TEST(Collation, the_c_locale_still_ignores_case_and_orders_numbers_by_value) {
  LocaleGuard c("C");
  const Collation names = Collation::forNames();
  EXPECT_EQ(names.locale(), "root");
  EXPECT_TRUE(names.less("apple", "Banana"));
  EXPECT_EQ(names.compare("ACME", "acme"), 0);
  EXPECT_EQ(names.compare("Crème", "creme"), 0);
  EXPECT_TRUE(names.less("Order 2", "order 10"));
  // The default order still tells case apart, though not before the letters themselves.
  const Collation text = Collation::forText();
  EXPECT_NE(text.compare("acme", "Acme"), 0);
  EXPECT_TRUE(text.less("apple", "Banana"));
}

TEST(Collation, follows_the_users_language) {
  // Swedish sorts "ö" after "z"; the root order puts it with "o".
  {
    // The inner block ends this guard, restoring LC_ALL, before the next one saves it.
    LocaleGuard sv("sv_SE.UTF-8");
    EXPECT_TRUE(Collation::forNames().less("zebra", "öl"));
  }
  LocaleGuard c("C");
  EXPECT_TRUE(Collation::forNames().less("öl", "zebra"));
}

TEST(Collation, names_sort_with_the_empty_name_first_and_ties_in_list_order) {
  LocaleGuard c("C");
  std::vector<std::string> names{"bravo", "", "Acme", "acme", "ACME", "Shop 10", "shop 9"};
  sortNamesAtoZ(names);
  // The three spellings of Acme compare equal and stay in list order, while 9 sorts before 10 by
  // value despite the different capitals.
  EXPECT_EQ(names, (std::vector<std::string>{"", "Acme", "acme", "ACME", "bravo", "shop 9", "Shop 10"}));
}

}  // namespace
}  // namespace ruvex
