/*
 * Pins the exact text the JSON encoder writes for doubles, strings, records, maps, arrays and
 * parsed generic values. The number and escape tables drive an Encoder directly and compare bare
 * tokens; whole values go through Marshal, whose successful text ends in a newline. Records
 * describe their own keys through JsonFields, a tuple of Field and Embed entries, and the tests on
 * them fix key order, null against empty, and hidden keys.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vandrel/platform/json/encode.hpp"

namespace vandrel::json {
namespace {

struct Inner {
  std::int64_t A = 0;
  static constexpr auto JsonFields() { return std::tuple{Field{"a", &Inner::A}}; }
};

struct Outer {
  std::int64_t Z = 1;
  Inner Base;
  std::string Name;
  // A default-constructed Slice is written as null, while one made with Empty() is written as [].
  // The two fields keep that difference under test.
  Slice<std::int64_t> Nil;
  Slice<std::int64_t> Made = Slice<std::int64_t>::Empty();
  std::shared_ptr<Inner> Ref;
  // The tuple's order is the order of the written keys. Embed puts Inner's keys at its own place
  // without a nested object, so "a" lands between "z" and "Name".
  static constexpr auto JsonFields() {
    return std::tuple{Field{"z", &Outer::Z}, Embed{&Outer::Base}, Field{"Name", &Outer::Name},
                      Field{"Nil", &Outer::Nil}, Field{"Made", &Outer::Made}, Field{"Ref", &Outer::Ref}};
  }
};

// On failure this records the encoder's error and returns "", so the caller's comparison fails too
// and no absent value is read. The error is only evaluated when the expectation fails, since gtest
// streams the message in its failure branch.
std::string Text(const auto& v) {
  auto r = Marshal(v);
  EXPECT_TRUE(r.has_value()) << r.error();
  return r ? *r : "";
}

// Plain digits are used from 1e-6 up to just below 1e21, and an exponent outside that range: 1e-6
// gives 0.000001 but 1e-7 gives 1e-7, and 1e21 gives 1e+21. The literal 9007199254740993.0 is 2^53
// + 1, which a double cannot hold, so it is already ...992 before encoding.
TEST(Encode, DoublesInShortestRoundTripForm) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {0, "0"},           {-0.0, "-0"},       {1, "1"},          {100, "100"},        {0.1, "0.1"},
      {2.5, "2.5"},       {1e-6, "0.000001"}, {1e-7, "1e-7"},    {1.5e-10, "1.5e-10"}, {1e20, "100000000000000000000"},
      {1e21, "1e+21"},    {1.23e300, "1.23e+300"}, {9007199254740993.0, "9007199254740992"},
      {0.30000000000000004, "0.30000000000000004"}, {-2.25, "-2.25"},
      // from 2^53 up the shortest digits are padded with zeros, not the exact integer
      {1152921504606846976.0, "1152921504606847000"}, {36028797018963968.0, "36028797018963970"},
      {1.5e17, "150000000000000000"}, {-1e17, "-100000000000000000"}, {9.999999999999999e20, "999999999999999900000"},
      {0.000123, "0.000123"}, {123.456, "123.456"}, {4.9e-324, "5e-324"},
  };
  for (const auto& c : cases) {
    Encoder e;
    e.Double(c.in);
    EXPECT_EQ(e.out(), c.out) << c.in;
  }
}

TEST(Encode, NanAndInfinityFailTheWholeValue) {
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    // The good 1.0 comes first, so the test shows that an error after some output still yields no
    // text at all.
    Slice<double> list{1.0, bad};
    auto r = Marshal(list);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("unsupported value"), std::string::npos);
  }
}

TEST(Encode, TextEscapes) {
  struct Case {
    std::string in;
    const char* out;
  } cases[] = {
      {"<a>&b", R"("\u003ca\u003e\u0026b")"},
      {"中文 text", "\"中文 text\""},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"bad \xff byte", R"("bad \ufffd byte")"},
      {"cut \xE4\xB8", R"("cut \ufffd\ufffd")"},
      {"/", "\"/\""},
  };
  for (const auto& c : cases) {
    Encoder e;
    e.String(c.in);
    EXPECT_EQ(e.out(), c.out) << c.in;
  }
}

TEST(Encode, RecordsInDeclarationOrderWithEmbeddedFieldsInline) {
  Outer o;
  o.Base.A = 7;
  o.Name = "n";
  EXPECT_EQ(Text(o), "{\"z\":1,\"a\":7,\"Name\":\"n\",\"Nil\":null,\"Made\":[],\"Ref\":null}\n");
  o.Ref = std::make_shared<Inner>(Inner{3});
  o.Nil.push_back(5);
  EXPECT_EQ(Text(o), "{\"z\":1,\"a\":7,\"Name\":\"n\",\"Nil\":[5],\"Made\":[],\"Ref\":{\"a\":3}}\n");
}

struct Hidden {
  std::int64_t Shared = 0;
  std::int64_t Own = 0;
  static constexpr auto JsonFields() { return std::tuple{Field{"Shared", &Hidden::Shared}, Field{"own", &Hidden::Own}}; }
};

// Both the embedded record and this one have the key "Shared", and the Embed entry comes first, so
// writing the fields one after another would repeat the key.
struct Hiding {
  Hidden Base;
  std::int64_t Shared = 0;
  static constexpr auto JsonFields() { return std::tuple{Embed{&Hiding::Base}, Field{"Shared", &Hiding::Shared}}; }
};

TEST(Encode, AnEmbeddedFieldHiddenByAnOwnFieldOfTheSameKeyIsWrittenOnce) {
  Hiding h;
  h.Base = {1, 2};
  h.Shared = 3;
  // The embedded value 1 is dropped, and "Shared" stands at the place of the own field, after
  // "own".
  EXPECT_EQ(Text(h), "{\"own\":2,\"Shared\":3}\n");
}

// Number keys are ordered as text, not by value: "10" and "100" come before "2", and "-1" before
// "-10" because it is a prefix. The minus sign sorts before the digits, and upper case before
// lower case.
TEST(Encode, MapsSortedByKeyText) {
  Map<std::int64_t, std::int64_t> by_number;
  for (std::int64_t k : {9, 10, 1, 100, 2}) by_number[k] = k;
  EXPECT_EQ(Text(by_number), "{\"1\":1,\"10\":10,\"100\":100,\"2\":2,\"9\":9}\n");
  Map<std::int64_t, int> signed_keys;
  for (std::int64_t k : {std::numeric_limits<std::int64_t>::max(), std::int64_t{-2}, std::int64_t{0},
                         std::numeric_limits<std::int64_t>::min(), std::int64_t{-10}, std::int64_t{-1}, std::int64_t{90}})
    signed_keys[k] = 0;
  EXPECT_EQ(Text(signed_keys), R"({"-1":0,"-10":0,"-2":0,"-9223372036854775808":0,"0":0,"90":0,"9223372036854775807":0})"
                               "\n");
  Map<std::string, int> by_text;
  by_text["b"] = 1;
  by_text["B"] = 2;
  by_text["中"] = 3;
  EXPECT_EQ(Text(by_text), "{\"B\":2,\"b\":1,\"中\":3}\n");
  // Maps keep the same distinction as slices: default-constructed is null, Empty() is {}.
  EXPECT_EQ(Text(Map<std::string, int>()), "null\n");
  EXPECT_EQ(Text(Map<std::string, int>::Empty()), "{}\n");
}

// Numbers pass through a double on the way out, so 1e2 becomes 100 and 9007199254740993 becomes
// ...992, while -0 keeps its sign. Of the repeated key "y" the last value, 3, is written.
TEST(Encode, GenericValuesWriteNumbersAsDoublesAndSortKeys) {
  auto v = Parse(R"({"b":[1.0,1e2,9007199254740993,-0],"a":{"y":1,"x":2,"y":3},"c":"<"})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(Text(*v), "{\"a\":{\"x\":2,\"y\":3},\"b\":[1,100,9007199254740992,-0],\"c\":\"\\u003c\"}\n");
}

// 1e-400 is too small for a double and becomes zero with its sign kept; 2.5e-320 is subnormal and
// must still survive. Neither may make Marshal fail.
TEST(Encode, EveryNumberTheReaderAcceptsIsWritten) {
  auto v = Parse("[1e-400,-1e-400,2.5e-320]");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(Text(*v), "[0,-0,2.5e-320]\n");
}

TEST(Encode, FixedArraysAreNeverNull) {
  std::array<std::int64_t, 3> a{1, 2, 0};
  EXPECT_EQ(Text(a), "[1,2,0]\n");
}

}  // namespace
}  // namespace vandrel::json
