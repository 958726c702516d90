// The platform table of the handler package and the design-table address rule.
#include "plindor/api/core/common.hpp"
#include "plindor/service/core/json_resource.hpp"

#include <gtest/gtest.h>

namespace plindor::api {
namespace {

TEST(ServiceMap, NamesTheFourPlatformsOnly) {
  // at() throws for a number that is not in the table, so a lost platform fails the test here.
  EXPECT_EQ(ServiceMap.at(1).ServiceName, "微信");
  EXPECT_EQ(ServiceMap.at(4).ApiKey, "VV_RELEASE_GM_API");
  EXPECT_EQ(ServiceMap.at(4).ServiceName, "Tovtov");
  EXPECT_FALSE(ServiceMap.contains(5));
  EXPECT_FALSE(ServiceMap.contains(0));
}

// Dots are refused only as a whole path segment: "..x/y.." passes, "a/.." does not. Escapes are
// seen through more than once, as "%252e%252e" becomes "%2e%2e" and then "..". The name with five
// nested escapes is refused although it would end as "..json", which climbs nowhere. A percent
// sign without two hex digits after it is plain text, so "a%2.json" comes out as "a%252.json".
TEST(DesignTableUrl, EscapesAndRefusesClimbing) {
  struct Case {
    const char* version;
    const char* name;
    const char* want;  // nullptr: refused
  } cases[] = {
      {"v1", "item.json", "http://t/v1/item.json"},
      {"v1", "sub/odd?#%.json", "http://t/v1/sub/odd%3F%23%25.json"},
      {"v1", "..x/y..", "http://t/v1/..x/y.."},
      {"v1", "../item.json", nullptr},
      {"v1", "a/..", nullptr},
      {"..", "item.json", nullptr},
      {"v1/../..", "item.json", nullptr},
      {"v1", "./item.json", nullptr},
      {".", "item.json", nullptr},
      {"v1", "a/./b", nullptr},
      {"v1", "..\\item.json", nullptr},
      {"v1\\x", "item.json", nullptr},
      {"v1", "%2e%2E/item.json", nullptr},
      {"v1", "a%2F..%2fitem.json", nullptr},
      {"v1", "..%5citem.json", nullptr},
      {"%252e%252e", "item.json", nullptr},
      {"v1", "%25252525252e.json", nullptr},
      {"v1", ".hidden/..x", "http://t/v1/.hidden/..x"},
      {"v1", "a%2.json", "http://t/v1/a%252.json"},
  };
  for (const auto& c : cases) {
    auto url = service::DesignTableUrl("http://t/", c.version, c.name);
    if (!c.want) {
      // ASSERT leaves the test at the first wrong row, so the error is read only from a refusal
      // and the address only from a success.
      ASSERT_FALSE(url) << c.name;
      EXPECT_EQ(url.error().message, "参数错误");
    } else {
      ASSERT_TRUE(url) << c.name;
      EXPECT_EQ(*url, c.want);
    }
  }
}

}  // namespace
}  // namespace plindor::api
