/*
 * Turns records into JSON and back, and parses RFC 3339 times by themselves. The tags on Item's
 * columns decide the JSON keys and which fields stay out, so a tag changed in records.hpp changes
 * the text expected here.
 */
#include "plindor/platform/orm/record_json.hpp"

#include "plindor/platform/json/write.hpp"
#include "tests/platform/orm/records.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace plindor::orm::testing {
namespace {

TEST(RecordJson, KeysAreColumnNamesTimesInChinaZoneSecretsLeftOut) {
  Item it;
  it.ID = 7;
  it.Name = "n";
  it.Price = 1.5;
  it.Enabled = true;
  it.Password = "secret";
  // The last argument counts microseconds: 250000 is a quarter of a second and prints as .25,
  // without trailing zeros.
  it.SeenAt = Time::FromWall(2025, 1, 15, 10, 0, 0, 250000);
  EXPECT_EQ(json::Serialize(ToJson(it)),
            R"({"id":7,"playerid":0,"name":"n","coin":0,"level":0,"status":0,"tag":"","enabled":true,"price":1.5,)"
            R"("seen_at":"2025-01-15T10:00:00.25+08:00","born_at":"0001-01-01T00:00:00Z","created_at":"0001-01-01T00:00:00Z",)"
            R"("updated_at":0,"deleted_at":null})");
}

TEST(RecordJson, ReadsBackWhatItWrites) {
  Item it;
  it.ID = 9;
  it.Name = "x";
  it.Level = -3;
  it.BornAt = Time::FromWall(2024, 12, 31, 23, 59, 59);
  it.DeletedAt = DeletedAt{Time::FromWall(2025, 1, 1, 0, 0, 0), true};
  auto back = FromJson<Item>(ToJson(it));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->ID, 9);
  EXPECT_EQ(back->Name, "x");
  EXPECT_EQ(back->Level, -3);
  EXPECT_EQ(back->BornAt, it.BornAt);
  // It was never set, so it went out as year 1 and has to come back as the zero time.
  EXPECT_TRUE(back->SeenAt.IsZero());
  EXPECT_EQ(back->DeletedAt, it.DeletedAt);
}

TEST(RecordJson, RefusesValuesThatDoNotFit) {
  // 4294967296 is 2^32, one more than 32 bits can hold; level is a 32-bit field, so the value must
  // be refused, not wrapped to 0.
  for (const char* text : {R"({"level":4294967296})", R"({"name":5})", R"({"seen_at":"yesterday"})", R"({"enabled":1})"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(FromJson<Item>(boost::json::parse(text)));
  }
}

TEST(Rfc3339, ParsesZonesAndFractions) {
  // Times keep microseconds: of the digits .123456789 the last three are cut, which leaves 123456.
  const std::pair<const char*, Time> cases[] = {
      {"2025-01-15T02:00:00Z", Time::FromWall(2025, 1, 15, 10, 0, 0)},
      {"2025-01-15T10:00:00+08:00", Time::FromWall(2025, 1, 15, 10, 0, 0)},
      {"2025-01-15T10:00:00.123456789+08:00", Time::FromWall(2025, 1, 15, 10, 0, 0, 123456)},
      {"0001-01-01T00:00:00Z", Time()},
  };
  for (const auto& [text, want] : cases) {
    auto t = ParseRfc3339(text);
    ASSERT_TRUE(t) << text;
    EXPECT_EQ(*t, want) << text;
  }
  // With an offset of zero, 10:00 in China prints as 02:00 and the suffix is Z.
  EXPECT_EQ(Time::FromWall(2025, 1, 15, 10, 0, 0).Rfc3339(std::chrono::seconds(0)), "2025-01-15T02:00:00Z");
}

}  // namespace
}  // namespace plindor::orm::testing
