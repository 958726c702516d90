// The exporter's command line as a function: what a run takes from each argument list.
#include <gtest/gtest.h>

#include "vandrel/entry.hpp"

namespace vandrel {
namespace {

using flag::Outcome;

// The empty list shows the defaults: v1.16, mode 1 and ../ as the folder. A first -- ends the
// options and is dropped, so "-- --" leaves one -- among the ignored words.
TEST(CommandLine, OptionsThenIgnoredArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string version;
    std::int64_t mode;
    std::string folder;
    std::vector<std::string> ignored;
  } cases[] = {
      {{}, "v1.16", 1, "../", {}},
      {{"-m", "1"}, "v1.16", 1, "../", {}},
      {{"-m=1"}, "v1.16", 1, "../", {}},
      {{"-m", "1", "extra-word"}, "v1.16", 1, "../", {"extra-word"}},
      {{"-m=3", "-v", "v1.17", "deploy", "now"}, "v1.17", 3, "../", {"deploy", "now"}},
      // parsing stops at the first word: options after it are ignored too
      {{"extra-word", "-m", "4"}, "v1.16", 1, "../", {"extra-word", "-m", "4"}},
      {{"-j", "/data/", "--", "-m", "4"}, "v1.16", 1, "/data/", {"-m", "4"}},
      {{"-m", "2", "--"}, "v1.16", 2, "../", {}},
      {{"--", "--"}, "v1.16", 1, "../", {"--"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CommandLine cl = ParseCommandLine("vandrel", c.args);
    EXPECT_EQ(cl.outcome, Outcome::kOk) << cl.said;
    EXPECT_EQ(cl.version, c.version);
    EXPECT_EQ(cl.mode, c.mode);
    EXPECT_EQ(cl.folder, c.folder);
    EXPECT_EQ(cl.ignored, c.ignored);
    // Ignored words are handed back to the caller and are not reported in said.
    EXPECT_EQ(cl.said, "");
  }
}

// 99999999999999999999 consists of digits but exceeds the largest 64-bit value,
// 9223372036854775807, so it gets the range message, while "one" gets the parse message.
TEST(CommandLine, MalformedOrHelpSaysWhyWithTheUsage) {
  struct Case {
    std::vector<std::string> args;
    Outcome outcome;
    std::string said;  // its start
  } cases[] = {
      {{"-x", "extra-word"}, Outcome::kError, "flag provided but not defined: -x\nUsage of vandrel:\n"},
      {{"-m=one"}, Outcome::kError, "invalid value \"one\" for flag -m: parse error\nUsage of vandrel:\n"},
      {{"-m", "99999999999999999999"}, Outcome::kError, "invalid value \"99999999999999999999\" for flag -m: value out of range\n"},
      {{"-m", "1", "-j"}, Outcome::kError, "flag needs an argument: -j\nUsage of vandrel:\n"},
      {{"-m", "1", "-h", "extra-word"}, Outcome::kHelp, "Usage of vandrel:\n  -j string\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CommandLine cl = ParseCommandLine("vandrel", c.args);
    EXPECT_EQ(cl.outcome, c.outcome);
    // The usage text goes on after the part given in the case, so just the beginning is compared.
    EXPECT_TRUE(cl.said.starts_with(c.said)) << cl.said;
    // Two cases carry extra-word and still leave this empty: a command line that ends in an error
    // or in help does not report the words left over.
    EXPECT_TRUE(cl.ignored.empty());
  }
}

}  // namespace
}  // namespace vandrel
