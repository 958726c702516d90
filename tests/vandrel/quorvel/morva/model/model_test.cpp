/*
 * Checks the model's time type and a small record against the JSON decoder and encoder. Int64Time
 * holds Unix seconds but appears in JSON as quoted local text, so the fixture sets the zone first.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "vandrel/platform/json/decode.hpp"
#include "vandrel/quorvel/morva/model/model.hpp"

namespace vandrel::model {
namespace {

// The time sits between two plain numbers, so a test can see what was decoded before it and what
// after it.
struct Festival {
  std::int64_t A = 0;
  Int64Time T;
  std::int64_t B = 0;
  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"a", &Festival::A}, json::Field{"t", &Festival::T}, json::Field{"b", &Festival::B}};
  }
};

class Int64TimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
  }
};

TEST_F(Int64TimeTest, ReadsQuotedLocalText) {
  Festival f;
  // Unmarshal returns an optional error, so an empty result means success.
  EXPECT_FALSE(json::Unmarshal(R"({"a":1,"t":"2024-01-01 00:00:00","b":2})", f));
  EXPECT_EQ(f.T.value, 1704038400);
  EXPECT_EQ(f.B, 2);
  auto text = json::Marshal(f);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "{\"a\":1,\"t\":\"2024-01-01 00:00:00\",\"b\":2}\n");
}

TEST_F(Int64TimeTest, AValueThatIsNoTimeEndsTheDecoding) {
  for (const char* t : {"null", "5", "\"2024-02-30 00:00:00\"", "\"\""}) {
    Festival f;
    // 42 is a marker: finding it afterwards shows that a rejected time leaves the old value alone.
    f.T.value = 42;
    std::string doc = std::string(R"({"a":1,"t":)") + t + R"(,"b":2})";
    EXPECT_TRUE(json::Unmarshal(doc, f).has_value()) << t;
    EXPECT_EQ(f.A, 1) << t;
    EXPECT_EQ(f.T.value, 42) << t;
    EXPECT_EQ(f.B, 0) << t;  // keys after the bad time are not read
  }
}

// An id of 0 is still written, not left out as an empty value.
TEST(DropMaterial, Keys) {
  json::Slice<DropMaterial> list{{1001, 5}, {0, 7}};
  EXPECT_EQ(*json::Marshal(list), "[{\"id\":1001,\"count\":5},{\"id\":0,\"count\":7}]\n");
}

}  // namespace
}  // namespace vandrel::model
