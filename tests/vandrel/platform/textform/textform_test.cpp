/*
 * Checks the plain text form of records, lists, maps, pointers and doubles. Records print as
 * values in braces without keys, and strings without quotes or escapes.
 */
#include <gtest/gtest.h>

#include "vandrel/platform/textform/textform.hpp"
#include "vandrel/quorvel/morva/model/sales_goods.hpp"

namespace vandrel::textform {
namespace {

TEST(TextForm, RecordsListsAndMaps) {
  model::SalesGoods g;
  g.ID = 7;
  g.Materials = {{1001, 5}, {1002, 1}};
  // A list made with Empty() prints as [] just like the lists left unset, unlike in JSON.
  g.AdDayType = json::Slice<std::int64_t>::Empty();
  EXPECT_EQ(Text(g), "{7 [{1001 5} {1002 1}] [] [] [] [] 0 0 [] 0 0 0 0 0 0 0 0 0 0}");

  json::Map<std::int64_t, std::string> m;
  // The larger key goes in first, yet 9 is printed before 10: number keys sort by value here, not
  // as text.
  m[10] = "b";
  m[9] = "a <&>";
  EXPECT_EQ(Text(m), "map[9:a <&> 10:b]");
  EXPECT_EQ(Text(std::shared_ptr<model::DropMaterial>()), "<nil>");
  EXPECT_EQ(Text(std::make_shared<model::DropMaterial>(model::DropMaterial{1, 2})), "{1 2}");
  EXPECT_EQ(Text(std::array<std::uint64_t, 3>{2, 5, 1}), "[2 5 1]");
  auto v = json::Parse(R"([1.0,"x",null,{"a":[true]}])");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(Text(*v), "[1 x <nil> map[a:[true]]]");
}

// In this form 100000 stays plain, while 1e6 and 0.00001 take an exponent of at least two digits.
TEST(TextForm, DoublesInShortestGForm) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {{0.5, "0.5"},          {100000, "100000"}, {1e6, "1e+06"},     {1234567, "1.234567e+06"},
               {0.0001, "0.0001"},    {0.00001, "1e-05"},  {-2.25, "-2.25"},   {1e21, "1e+21"},
               {1e100, "1e+100"},     {0, "0"}};
  for (const auto& c : cases) EXPECT_EQ(Text(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vandrel::textform
