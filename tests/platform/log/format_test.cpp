/*
 * Pins the exact text of log lines and of the helpers that prepare their parts. Each test passes
 * fixed input to a formatter and compares the returned string, so no sink or file is involved.
 * Tests of whole lines share one fixed instant and a fixture that sets the time zone, because the
 * lines show local time; quoting, cutting and level parsing need neither. Most are tables whose
 * rows print their input on failure, so a broken row can be told apart.
 */
#include "plindor/platform/log/format.hpp"

#include <gtest/gtest.h>

#include <algorithm>


#include "tests/support/zone.hpp"

namespace {

using namespace plindor::log;
using std::chrono::system_clock;

// 2024-05-01 12:00:00 in Asia/Shanghai.
const system_clock::time_point kFormatNoon = system_clock::from_time_t(1714536000);

// GoogleTest builds a new fixture for each test, so every test starts in this zone even after
// another has changed it. The two aliases below give main-line and text-line tests suite names of
// their own over this one fixture.
class LocalZone : public ::testing::Test {
 protected:
  testsupport::ScopedZone zone_{"Asia/Shanghai"};
};

using MainLine = LocalZone;
using TextLine = LocalZone;

TEST_F(MainLine, LevelTagColourAndTime) {
  struct Case {
    Level level;
    const char* head;
  } cases[] = {
      {Level::Trace, "\x1b[37mTRAC\x1b[0m"}, {Level::Debug, "\x1b[37mDEBU\x1b[0m"},
      {Level::Info, "\x1b[36mINFO\x1b[0m"},  {Level::Warn, "\x1b[33mWARN\x1b[0m"},
      {Level::Error, "\x1b[31mERRO\x1b[0m"}, {Level::Fatal, "\x1b[31mFATA\x1b[0m"},
      {Level::Panic, "\x1b[31mPANI\x1b[0m"},
  };
  for (const auto& c : cases) {
    // The message column is 44 characters wide: the 5 of "hello" and 39 spaces fill it. One more
    // space always follows, and with no fields the line ends there.
    std::string want = std::string(c.head) + "[2024-05-01 12:00:00] hello" + std::string(39, ' ') + " \n";
    EXPECT_EQ(FormatMainLine(c.level, kFormatNoon, "hello", {}), want) << LevelName(c.level);
  }
}

TEST_F(MainLine, MessagePaddingAndTrailingBreak) {
  const std::string head = "\x1b[36mINFO\x1b[0m[2024-05-01 12:00:00] ";
  // At 50 characters this is wider than the column: it must come out uncut, with no padding but
  // the single closing space. The row of exactly 44 characters checks the edge between the two
  // cases.
  std::string long_msg(50, 'x');
  struct Case {
    std::string message, body;
  } cases[] = {
      {"", std::string(44, ' ') + " "},
      {"one break\n", "one break" + std::string(35, ' ') + " "},
      // Only the last break ends the line; one inside is written as an escape.
      {"two breaks\n\n", "two breaks\\n" + std::string(32, ' ') + " "},
      {long_msg, long_msg + " "},
      {std::string(44, 'y'), std::string(44, 'y') + " "},
      // Width counts characters: six Chinese characters take six of the 44.
      {"收到中断信号", "收到中断信号" + std::string(38, ' ') + " "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatMainLine(Level::Info, kFormatNoon, c.message, {}), head + c.body + "\n") << c.message;
}

TEST_F(MainLine, FieldsInKeyOrderColouredNeverQuoted) {
  // The fields are passed with zeta first, so alpha coming out first shows the sorting. Keys take
  // the level's colour, here 33 for a warning, and values keep their spaces and quotes as they
  // are.
  std::string line = FormatMainLine(Level::Warn, kFormatNoon, "m", {{"zeta", "a b"}, {"alpha", "\"q\""}});
  std::string want = "\x1b[33mWARN\x1b[0m[2024-05-01 12:00:00] m" + std::string(43, ' ') + " " +
                     " \x1b[33malpha\x1b[0m=\"q\"" + " \x1b[33mzeta\x1b[0m=a b\n";
  EXPECT_EQ(line, want);
}

// What a peer sent can't start a forged line or drive the terminal: controls but tab are escaped,
// in the message and in the fields alike.
TEST_F(MainLine, ControlCharactersCannotForgeALine) {
  const std::string forged = "bob\n\x1b[31mERRO\x1b[0m[2024-05-01 12:00:00] forged\r";
  std::string line = FormatMainLine(Level::Info, kFormatNoon, "login " + forged, {{"user", forged}, {"k\nk", "a\tb"}});
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  EXPECT_EQ(line.back(), '\n');
  const std::string escaped = "bob\\n\\x1b[31mERRO\\x1b[0m[2024-05-01 12:00:00] forged\\r";
  // "] " ends the head of the line, so this match can only be in the message. The next check
  // starts from the colour reset and "=" after a key, which only a field's value follows.
  EXPECT_NE(line.find("] login " + escaped), std::string::npos) << line;
  EXPECT_NE(line.find("\x1b[0m=" + escaped), std::string::npos) << line;
  // Keys are escaped like values, while the tab in the value stays a raw tab.
  EXPECT_NE(line.find("k\\nk\x1b[0m=a\tb"), std::string::npos) << line;
  // The only escape sequences left are the line's own colours.
  EXPECT_EQ(line.find("\x1b[31m"), std::string::npos) << line;
  // Padding counts the escapes as written.
  EXPECT_EQ(FormatMainLine(Level::Info, kFormatNoon, "a\x01", {}),
            "\x1b[36mINFO\x1b[0m[2024-05-01 12:00:00] a\\x01" + std::string(39, ' ') + " \n");
}

// An empty value stays bare, and so do letters, digits and the punctuation of the third row.
// Anything else brings quotes, within which readable Chinese is kept but control characters, bytes
// that aren't valid UTF-8 and the line separator U+2028 become escapes. The row with a NUL passes
// its length, 5, since a plain literal would end at the NUL.
TEST(QuoteValue, BareOnlyForTheSafeCharacters) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"GET", "GET"},
      {"/api/user-list_v1.2@x^y+z", "/api/user-list_v1.2@x^y+z"},
      {"1.5ms", "1.5ms"},
      {"a b", "\"a b\""},
      {"a=b", "\"a=b\""},
      {"k:v", "\"k:v\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"tab\tnl\ncr\r", "\"tab\\tnl\\ncr\\r\""},
      {std::string("nul\0x", 5), "\"nul\\x00x\""},
      {"\x7f", "\"\\x7f\""},
      {"中文", "\"中文\""},
      {"\xff\xfe", "\"\\xff\\xfe\""},
      {"line\xe2\x80\xa8sep", "\"line\\u2028sep\""},
      {"Mozilla/5.0 (X11)", "\"Mozilla/5.0 (X11)\""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteValue(c.in), c.out) << c.in;
}

TEST(Excerpt, LongTextIsItsHeadAndItsLength) {
  std::string big(15 << 20, 'x');
  std::string cut = Excerpt(big);
  // Without a second argument the limit is 4096 bytes. The suffix gives the length of the whole
  // text, 15 × 1048576 = 15728640, not of what was cut off.
  EXPECT_EQ(cut, std::string(4096, 'x') + "…(15728640 bytes)");
  EXPECT_EQ(Excerpt(std::string(4096, 'y')), std::string(4096, 'y'));
  // A text exactly at the limit is returned whole, with no suffix; one byte more is cut.
  EXPECT_EQ(Excerpt("abc", 3), "abc");
  EXPECT_EQ(Excerpt("abcd", 3), "abc…(4 bytes)");
  // "中" is three bytes: a cut inside it keeps none of them.
  EXPECT_EQ(Excerpt("a中b", 2), "a…(5 bytes)");
  // The text has 1 + 3 + 1 = 5 bytes, so a limit of 4 ends just after the Chinese character and
  // keeps it.
  EXPECT_EQ(Excerpt("a中b", 4), "a中…(5 bytes)");
}

TEST_F(TextLine, TimeLevelMessageThenFields) {
  // An empty message leaves out msg altogether, whereas an empty field still writes its key and
  // "=". Fields are sorted here too: code moves ahead of path.
  EXPECT_EQ(FormatTextLine(Level::Info, kFormatNoon, {}, {{"path", "/api/ping"}, {"code", "200"}, {"ua", ""}}),
            "time=\"2024-05-01T12:00:00+08:00\" level=info code=200 path=/api/ping ua=\n");
  EXPECT_EQ(FormatTextLine(Level::Panic, kFormatNoon, "本地环境加载失败open .env: x", {}),
            "time=\"2024-05-01T12:00:00+08:00\" level=panic msg=\"本地环境加载失败open .env: x\"\n");
}

TEST_F(TextLine, OffsetFollowsTheLocalZone) {
  // The instant is 04:00 in UTC, which is written as Z, not +00:00. Two and a half hours west it
  // is 01:30, so the offset needs its minutes as well as its sign.
  testsupport::ScopedZone::Set("UTC");
  EXPECT_EQ(FormatTextLine(Level::Info, kFormatNoon, {}, {}), "time=\"2024-05-01T04:00:00Z\" level=info\n");
  testsupport::ScopedZone::Set("America/St_Johns");  // a half-hour offset, west of UTC
  EXPECT_EQ(FormatTextLine(Level::Info, kFormatNoon, {}, {}), "time=\"2024-05-01T01:30:00-02:30\" level=info\n");
}

TEST(ParseLevel, ExactLowerCaseNamesOnly) {
  struct Case {
    const char* name;
    // Empty means the name must be refused: no near miss, such as another case, a longer spelling
    // or a leading space, may fall back to some level.
    std::optional<Level> want;
  } cases[] = {
      {"trace", Level::Trace}, {"debug", Level::Debug}, {"info", Level::Info},   {"warn", Level::Warn},
      {"error", Level::Error}, {"fatal", Level::Fatal}, {"panic", Level::Panic}, {"warning", std::nullopt},
      {"INFO", std::nullopt},  {"", std::nullopt},      {" info", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseLevel(c.name), c.want) << c.name;
}

}  // namespace
