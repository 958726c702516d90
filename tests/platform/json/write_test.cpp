#include "plindor/platform/json/write.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using plindor::json::AppendString;
using plindor::json::EscapedPrefix;
using plindor::json::Serialize;

TEST(JsonWrite, NumbersAsTheConsoleExpects) {
  struct Case {
    boost::json::value v;
    const char* want;
  } cases[] = {
      {boost::json::value(0.0), "0"},
      {boost::json::value(1.0), "1"},
      {boost::json::value(0.1), "0.1"},
      {boost::json::value(12.35), "12.35"},
      {boost::json::value(-3.5), "-3.5"},
      {boost::json::value(1e20), "100000000000000000000"},
      {boost::json::value(1e21), "1e+21"},
      {boost::json::value(0.000001), "0.000001"},
      {boost::json::value(0.0000001), "1e-7"},
      {boost::json::value(1.5e-10), "1.5e-10"},
      {boost::json::value(123456789.125), "123456789.125"},
      {boost::json::value(std::int64_t{-9007199254740993}), "-9007199254740993"},
      {boost::json::value(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
      {boost::json::value(std::nan("")), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(Serialize(c.v), c.want) << c.want;
}

TEST(JsonWrite, StringsEscapedLikeThePeers) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t\x01", R"("\n\r\t\u0001")"},
      {"<a>&", R"("\u003ca\u003e\u0026")"},
      {"中文", "\"中文\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"bad\xff\xfe", R"("bad\ufffd\ufffd")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Serialize(boost::json::value(c.in)), c.want) << c.want;
}

// Plain text is scanned several bytes at a time: a byte that needs escaping is found wherever it
// stands in a longer text.
TEST(JsonWrite, EscapesAreFoundAtEveryPositionOfALongText) {
  struct Case {
    std::string in, want;
  } cases[] = {{"\"", "\\\""}, {"\\", "\\\\"}, {"<", "\\u003c"}, {">", "\\u003e"},
               {"&", "\\u0026"}, {"\n", "\\n"}, {"\x1f", "\\u001f"}, {"\x7f", "\x7f"},
               {"é", "é"}, {"\xe2\x80\xa8", "\\u2028"}, {"\xff", "\\ufffd"}};
  for (const auto& c : cases)
    for (std::size_t at = 0; at <= 17; ++at) {
      std::string text = std::string(at, 'a') + c.in + std::string(17 - at, 'b');
      std::string want = "\"" + std::string(at, 'a') + c.want + std::string(17 - at, 'b') + "\"";
      EXPECT_EQ(Serialize(boost::json::value(text)), want) << c.want << " at " << at;
    }
}

// Long texts are written a piece at a time: an escape or a character on a piece's edge, and a
// text that is all escapes, come out whole.
TEST(JsonWrite, LongTextsAreEscapedWholeAcrossTheirPieces) {
  struct Case {
    std::string in, want;
  } cases[] = {{"\"", "\\\""}, {"\x01", "\\u0001"}, {"é", "é"}, {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
               {"\xe2\x80\xa9", "\\u2029"}, {"\xe2\x80", "\\ufffd\\ufffd"}};
  for (const auto& c : cases)
    for (std::size_t at : {1019u, 1020u, 1021u, 1022u, 1023u, 1024u, 1025u, 2047u, 2048u}) {
      std::string text = std::string(at, 'a') + c.in + std::string(30, 'b');
      std::string out = "x";
      AppendString(out, text);
      EXPECT_EQ(out, "x\"" + std::string(at, 'a') + c.want + std::string(30, 'b') + "\"") << c.want << " at " << at;
    }
  std::string controls(5000, '\x02'), out;
  AppendString(out, controls);
  std::string want = "\"";
  for (int i = 0; i < 5000; ++i) want += "\\u0002";
  EXPECT_EQ(out, want + "\"");
}

// The longest start that is written within a room: whole characters only (a start that splits
// one is not written as the whole text's start is), in one piece or over many.
TEST(JsonWrite, EscapedPrefixIsTheLongestStartThatFits) {
  std::string text;
  for (int i = 0; text.size() < 2600; ++i)
    text += std::string(i % 7, 'a') + (i % 3 ? "\"" : "") + "中é\n<\x01" + (i % 5 ? "" : "\xe2\x80\xa8\xff") + "\xf0\x9f\x98\x80";
  auto escaped = [](std::string_view t) {
    std::string out;
    AppendString(out, t);
    return out.substr(1, out.size() - 2);
  };
  const std::string whole = escaped(text);
  std::vector<std::pair<std::size_t, std::size_t>> starts;  // length, written size
  for (std::size_t n = 0; n <= text.size(); ++n) {
    std::string e = escaped(std::string_view(text).substr(0, n));
    if (whole.starts_with(e)) starts.emplace_back(n, e.size());
  }
  for (std::size_t room : {0u, 1u, 2u, 5u, 6u, 7u, 100u, 1000u, 6161u, 6162u, 7000u, 9000u}) {
    std::size_t want = 0;
    for (auto [n, size] : starts)
      if (size <= room) want = n;
    EXPECT_EQ(EscapedPrefix(text, room), want) << "room " << room;
  }
  EXPECT_EQ(EscapedPrefix(text, whole.size()), text.size());
  EXPECT_EQ(EscapedPrefix(text, whole.size() - 1), text.size() - 4);  // the last character is four bytes
}

TEST(JsonWrite, ObjectsKeepMemberOrder) {
  boost::json::object o;
  o["code"] = 0;
  o["data"] = boost::json::array{1, 2.5, nullptr, true};
  o["msg"] = "OK";
  EXPECT_EQ(Serialize(o), R"({"code":0,"data":[1,2.5,null,true],"msg":"OK"})");
}

}  // namespace
