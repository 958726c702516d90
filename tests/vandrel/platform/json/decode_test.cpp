/*
 * Checks the decoder that fills C++ structs, lists, fixed arrays and maps from JSON text. A struct
 * describes itself through JsonFields, and both entry points, Unmarshal for a whole text and
 * DecodeFirst for its first value, return an error or nothing, so EXPECT_FALSE on a call means
 * success. Much of the file is about partial results: a value of the wrong kind reports an error
 * but the rest is still read, whereas text that isn't JSON decodes nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "vandrel/platform/json/decode.hpp"

namespace vandrel::json {
namespace {

struct Row {
  std::int64_t Id = 0;
  std::string Name;
  double Rate = 0;
  Slice<std::int64_t> List;
  std::array<std::int64_t, 3> Triple{};
  std::int32_t Small = 0;
  // Ties each JSON key to a member. A member not listed here would not be filled.
  static constexpr auto JsonFields() {
    return std::tuple{Field{"id", &Row::Id}, Field{"name", &Row::Name}, Field{"rate", &Row::Rate},
                      Field{"list", &Row::List}, Field{"triple", &Row::Triple}, Field{"small", &Row::Small}};
  }
};

struct Base {
  std::int64_t Id = 0;
  std::int64_t Shared = 0;
  static constexpr auto JsonFields() { return std::tuple{Field{"Id", &Base::Id}, Field{"Shared", &Base::Shared}}; }
};

// Shared exists both here and in the embedded Base, which sets up the hiding test below.
struct Derived {
  Base B;
  std::int64_t Shared = 0;
  static constexpr auto JsonFields() { return std::tuple{Embed{&Derived::B}, Field{"Shared", &Derived::Shared}}; }
};

// "ID" reaches the field id because no exact key matches. In the second row both "Id" and "id"
// match, and the later value 3 stands.
TEST(Decode, KeysMatchExactlyFirstThenRegardlessOfCase) {
  Slice<Row> rows;
  EXPECT_FALSE(DecodeFirst(R"([{"ID":1,"NAME":"a"},{"Id":2,"id":3,"unknown":[1]}])", rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Id, 1);
  EXPECT_EQ(rows[0].Name, "a");
  EXPECT_EQ(rows[1].Id, 3);  // a later key of the same field replaces the earlier value
}

// Integers must be written as such: 1.0 and 1e2 are refused although they are whole. 2147483648 is
// one above the 32-bit maximum, and 1e400 is too large for a double.
TEST(Decode, WrongKindLeavesFieldZeroAndReadsTheRest) {
  struct Case {
    const char* text;
    std::int64_t id;
    std::string name;
    double rate;
    std::int32_t small;
  } cases[] = {
      {R"({"id":"5","name":"a","rate":2})", 0, "a", 2, 0},
      {R"({"id":1.0,"name":"a"})", 0, "a", 0, 0},
      {R"({"id":1e2,"name":5,"rate":"x"})", 0, "", 0, 0},
      {R"({"id":99999999999999999999,"rate":1})", 0, "", 1, 0},
      {R"({"id":2,"small":2147483648})", 2, "", 0, 0},
      {R"({"id":-0,"rate":1e400})", 0, "", 0, 0},
  };
  for (const auto& c : cases) {
    Row r;
    auto err = Unmarshal(c.text, r);
    EXPECT_TRUE(err.has_value()) << c.text;
    EXPECT_EQ(r.Id, c.id) << c.text;
    EXPECT_EQ(r.Name, c.name) << c.text;
    EXPECT_EQ(r.Rate, c.rate) << c.text;
    EXPECT_EQ(r.Small, c.small) << c.text;
  }
}

// 9007199254740993 would become ...992 if it passed through a double.
TEST(Decode, ExactIntegersAndDoubles) {
  Row r;
  EXPECT_FALSE(Unmarshal(R"({"id":9007199254740993,"rate":0.1,"small":-2147483648})", r));
  EXPECT_EQ(r.Id, 9007199254740993);
  EXPECT_EQ(r.Rate, 0.1);
  EXPECT_EQ(r.Small, -2147483648);
  EXPECT_FALSE(Unmarshal(R"({"rate":1.3927926388013963e-143})", r));
  EXPECT_EQ(r.Rate, 1.3927926388013963e-143);
}

// Any 18-digit number fits in 64 bits, while with 19 digits it depends on the value, so the cases
// lie on both sides of that step and at the exact limits.
TEST(Decode, IntegersEitherSideOfEighteenDigits) {
  struct Case {
    const char* literal;
    bool fits;
    std::int64_t want;
  } cases[] = {
      {"999999999999999999", true, 999999999999999999},
      {"-999999999999999999", true, -999999999999999999},
      {"1000000000000000000", true, 1000000000000000000},
      {"9223372036854775807", true, 9223372036854775807},
      {"-9223372036854775808", true, -9223372036854775807 - 1},
      {"9223372036854775808", false, 7},
      {"-9223372036854775809", false, 7},
      {"12.0", false, 7},
      {"12e0", false, 7},
  };
  for (const auto& c : cases) {
    Row r;
    // A preset of 7 shows that a refused literal leaves the field as it was rather than setting it
    // to 0.
    r.Id = 7;
    auto err = Unmarshal(std::string(R"({"id":)") + c.literal + "}", r);
    EXPECT_EQ(!err.has_value(), c.fits) << c.literal;
    EXPECT_EQ(r.Id, c.want) << c.literal;
  }
}

TEST(Decode, StringsWithEscapesAndOtherBytes) {
  struct Case {
    const char* text;
    std::string want;
  } cases[] = {
      {R"({"name":"plain"})", "plain"},
      {R"({"name":"a\"b\\c\/d\n"})", "a\"b\\c/d\n"},
      {R"({"name":"\u00e9\ud83d\ude00"})", "\xC3\xA9\xF0\x9F\x98\x80"},
      {"{\"name\":\"\xC3\xA9t\xC3\xA9\"}", "\xC3\xA9t\xC3\xA9"},
      {"{\"name\":\"a\xFF" "b\"}", "a\xEF\xBF\xBD" "b"},
  };
  for (const auto& c : cases) {
    Row r;
    EXPECT_FALSE(Unmarshal(c.text, r)) << c.text;
    EXPECT_EQ(r.Name, c.want) << c.text;
  }
}

TEST(Decode, NullsAndLists) {
  Row r;
  r.Id = 4;
  r.List.push_back(1);
  EXPECT_FALSE(Unmarshal(R"({"id":null,"list":null})", r));
  EXPECT_EQ(r.Id, 4);  // null leaves a scalar as it was
  EXPECT_TRUE(r.List.IsNil());
  // An empty list is not the same as null: it is empty but not nil.
  EXPECT_FALSE(Unmarshal(R"({"list":[]})", r));
  EXPECT_FALSE(r.List.IsNil());
  EXPECT_TRUE(r.List.empty());
  // The bad element keeps its place as 0, so the 3 after it stays at index 2.
  EXPECT_TRUE(Unmarshal(R"({"list":[1,"x",3]})", r));
  EXPECT_EQ(r.List.items(), (std::vector<std::int64_t>{1, 0, 3}));
}

TEST(Decode, FixedArraysFillWithZerosAndCut) {
  struct Case {
    const char* text;
    std::array<std::int64_t, 3> want;
  } cases[] = {
      {R"({"triple":[]})", {0, 0, 0}},
      {R"({"triple":[1]})", {1, 0, 0}},
      {R"({"triple":[1,2,3]})", {1, 2, 3}},
      {R"({"triple":[1,2,3,4,5]})", {1, 2, 3}},
  };
  for (const auto& c : cases) {
    Row r;
    // The nines prove that places missing from the text are set to zero. Surplus elements are cut
    // without an error.
    r.Triple = {9, 9, 9};
    EXPECT_FALSE(Unmarshal(c.text, r)) << c.text;
    EXPECT_EQ(r.Triple, c.want) << c.text;
  }
}

// Even the complete first row of the cut-off text is not kept, so the shared rows stay nil
// throughout.
TEST(Decode, TextThatIsNotJsonDecodesNothing) {
  Slice<Row> rows;
  for (const char* bad : {R"([{"id":1},{"id":2)", "", "[1,]", "{\"id\":01}"}) {
    EXPECT_TRUE(DecodeFirst(bad, rows).has_value()) << bad;
    EXPECT_TRUE(rows.IsNil()) << bad;
  }
}

// DecodeFirst ignores what follows the first value, while Unmarshal requires the whole text to be
// a single one.
TEST(Decode, StreamReadsOnlyTheFirstValue) {
  Slice<Row> rows;
  EXPECT_FALSE(DecodeFirst(R"([{"id":1}] garbage)", rows));
  EXPECT_EQ(rows.size(), 1u);
  Slice<Row> whole;
  EXPECT_TRUE(Unmarshal(R"([{"id":1}] garbage)", whole).has_value());
}

// "id" reaches the embedded Id, again regardless of case, while Shared goes to the outer field and
// the inner one stays 0.
TEST(Decode, EmbeddedFieldsAreReadAndHiddenByOwnFields) {
  Derived d;
  EXPECT_FALSE(Unmarshal(R"({"id":5,"Shared":6})", d));
  EXPECT_EQ(d.B.Id, 5);
  EXPECT_EQ(d.Shared, 6);
  EXPECT_EQ(d.B.Shared, 0);
}

// The key "x" is no integer: it causes the error and is left out, but 10 and -3 are kept.
TEST(Decode, IntegerKeyedMaps) {
  Map<std::int64_t, std::int64_t> m;
  EXPECT_TRUE(Unmarshal(R"({"10":1,"x":2,"-3":3})", m).has_value());
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m.find(-3)->second, 3);
}

}  // namespace
}  // namespace vandrel::json
