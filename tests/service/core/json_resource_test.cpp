#include "plindor/service/core/json_resource.hpp"

#include <gtest/gtest.h>

namespace {

using plindor::service::DesignTableUrl;

// The request's values only ever add to the base's path: a base that has none yet (the shipped
// empty setting, or one ending in its host or port) is refused before any request leaves.
TEST(DesignTableUrl, TheValuesNeverChooseTheHost) {
  struct Case {
    const char* base;
    const char* version;
    const char* want;  // nullptr: refused
  } cases[] = {
      {"", "evil.example/x", nullptr},
      {"http://tables", ".evil.example", nullptr},
      {"http://tables:8080", "1", nullptr},
      {"tables", "v1", nullptr},
      {"http:///", "v1", nullptr},
      {"http://tables/", "v1", "http://tables/v1/item.json"},
      {"http://tables/design-", "v1", "http://tables/design-v1/item.json"},
      {"tables/", "v1", "tables/v1/item.json"},
      {"http://tables/", "evil.example/x", "http://tables/evil.example/x/item.json"},
  };
  for (const Case& c : cases) {
    auto url = DesignTableUrl(c.base, c.version, "item.json");
    if (!c.want) {
      ASSERT_FALSE(url) << c.base << " + " << c.version << " = " << *url;
      EXPECT_NE(url.error().message.find("ADMIN_JSON_RESOURCE_URL"), std::string::npos);
    } else {
      ASSERT_TRUE(url) << c.base << ": " << url.error().message;
      EXPECT_EQ(*url, c.want);
    }
  }
}

}  // namespace
