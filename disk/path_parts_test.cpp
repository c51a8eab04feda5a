// Joining the parts of a path the page sends.
#include "disk/path_parts.h"

#include <gtest/gtest.h>

namespace ruvex {
namespace {

TEST(JoinParts, joins_with_one_slash_dropping_either_separator_at_the_joins) {
  EXPECT_EQ(joinParts({"/lib/", "Customers", "/Acme/", "logo.png"}), "/lib/Customers/Acme/logo.png");
  EXPECT_EQ(joinParts({"C:\\Shop\\", "\\Customers"}), "C:\\Shop/Customers");
  EXPECT_EQ(joinParts({"", "Customers"}), "/Customers");
  EXPECT_EQ(joinParts({"/", "Customers"}), "/Customers");
}

}  // namespace
}  // namespace ruvex
