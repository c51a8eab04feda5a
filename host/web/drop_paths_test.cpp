// Dropped URIs become local paths; anything that is not a file of this computer is left out.
#include "host/web/drop_paths.h"

#include <gtest/gtest.h>

namespace ruvex {
namespace {

TEST(DropPaths, keeps_local_files_in_order_and_drops_the_rest) {
  const std::vector<std::string> uris = {
      "file:///home/shop/Designs/logo.png",
      "file:///home/shop/Two%20words%20%C3%A9.png\r\n",
      "FILE://localhost/srv/share/100%25.png",
      "http://example.com/a.png",
      "file://otherhost/share/a.png",
      "file:relative.png",
      "file:///bad%zzescape.png",
      "file:///trailing%2",
      "file:///nul%00byte.png",
      std::string("file:///raw\0nul.png", 19),
      "file:///with/query.png?x=1",
      "",
  };
  const std::vector<std::string> expected = {
      "/home/shop/Designs/logo.png",
      "/home/shop/Two words \xC3\xA9.png",
      "/srv/share/100%.png",
      "/with/query.png",
  };
  EXPECT_EQ(localPathsOfUris(uris), expected);
  EXPECT_TRUE(localPathsOfUris({}).empty());
}

}  // namespace
}  // namespace ruvex
