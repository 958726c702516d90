/*
 * Checks a small command-line parser: how options take their values, where parsing stops, what a
 * bad command line reports and how the usage text is laid out. ParseArgs declares the same three
 * options for the parsing tests, runs the parser and copies everything out into a Parsed, so each
 * case is a plain comparison. Messages and usage text arrive through a callback, which lets the
 * tests read them as a string.
 */
#include <gtest/gtest.h>

#include "vandrel/platform/flag/flag.hpp"

namespace vandrel::flag {
namespace {

struct Parsed {
  Outcome outcome;
  std::string v;
  std::int64_t m;
  std::string j;
  std::vector<std::string> rest;
  std::string output;
};

Parsed ParseArgs(std::vector<std::string> args) {
  FlagSet f("vandrel");
  auto* v = f.String("v", "v1.16", "json directory. default is v1.14");
  auto* m = f.Int("m", 1, "mode");
  auto* j = f.String("j", "../", "folder");
  Parsed p;
  // The callback appends, so the text is complete however many pieces it arrives in.
  p.outcome = f.Parse(args, [&](std::string_view s) { p.output += s; });
  // The pointers hold the defaults until Parse has run, and the values are copied before f goes
  // out of scope.
  p.v = *v;
  p.m = *m;
  p.j = *j;
  p.rest = f.Args();
  return p;
}

// One dash or two make no difference, and a repeated option keeps its last value. An option takes
// the next argument even if it looks like an option, so "-v -m" sets v to "-m". Parsing stops at
// the first plain argument or a lone "-", both kept in rest, or at "--", which is dropped.
TEST(FlagSet, ValuesAsTwoArgumentsOrJoined) {
  struct Case {
    std::vector<std::string> args;
    std::string v;
    std::int64_t m;
    std::string j;
    std::vector<std::string> rest;
  } cases[] = {
      {{}, "v1.16", 1, "../", {}},
      {{"-v", "v1.17", "-m", "4"}, "v1.17", 4, "../", {}},
      {{"-v=v2", "--m=6", "-j=/data/"}, "v2", 6, "/data/", {}},
      {{"--v", "x", "-m", "-3"}, "x", -3, "../", {}},
      {{"-m", "2", "-m", "5"}, "v1.16", 5, "../", {}},
      {{"-v", "-m"}, "-m", 1, "../", {}},
      {{"-j=", "-m", "3"}, "v1.16", 3, "", {}},
      {{"-m", "3", "rest", "-v", "x"}, "v1.16", 3, "../", {"rest", "-v", "x"}},
      {{"-m", "3", "--", "-v", "x"}, "v1.16", 3, "../", {"-v", "x"}},
      {{"-", "-v", "x"}, "v1.16", 1, "../", {"-", "-v", "x"}},
  };
  for (const auto& c : cases) {
    Parsed p = ParseArgs(c.args);
    EXPECT_EQ(p.outcome, Outcome::kOk) << p.output;
    EXPECT_EQ(p.v, c.v);
    EXPECT_EQ(p.m, c.m);
    EXPECT_EQ(p.j, c.j);
    EXPECT_EQ(p.rest, c.rest);
    EXPECT_EQ(p.output, "");
  }
}

// An error writes its message first and then the usage. A number that isn't whole and one beyond
// 64 bits get different reasons.
TEST(FlagSet, MalformedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"-v"}, "flag needs an argument: -v"},
      {{"-m", "abc"}, "invalid value \"abc\" for flag -m: parse error"},
      {{"-m=1.5"}, "invalid value \"1.5\" for flag -m: parse error"},
      {{"-m", "99999999999999999999"}, "invalid value \"99999999999999999999\" for flag -m: value out of range"},
      {{"---m", "1"}, "bad flag syntax: ---m"},
      {{"-=1"}, "bad flag syntax: -=1"},
  };
  for (const auto& c : cases) {
    Parsed p = ParseArgs(c.args);
    EXPECT_EQ(p.outcome, Outcome::kError);
    EXPECT_TRUE(p.output.starts_with(c.message + "\nUsage of vandrel:\n")) << p.output;
  }
}

// Help works without being declared, and has its own outcome with no message before the usage.
TEST(FlagSet, HelpWritesTheUsage) {
  for (const char* h : {"-h", "-help", "--h", "--help"}) {
    Parsed p = ParseArgs({h});
    EXPECT_EQ(p.outcome, Outcome::kHelp) << h;
    EXPECT_TRUE(p.output.starts_with("Usage of vandrel:\n")) << h;
  }
}

// Options are listed by name, not in the order declared. A default of 0 or empty text is not
// shown, and string defaults are quoted.
TEST(FlagSet, UsageListsOptionsByNameWithTheirDefaults) {
  FlagSet f("prog");
  f.String("v", "v1.16", "json directory. default is v1.14");
  f.Int("m", 1, "mode 1:测试服 3:微信正式");
  f.String("j", "../", "json下载地址. default is ../json/");
  f.Int("z", 0, "zero");
  f.String("e", "", "empty");
  EXPECT_EQ(f.Usage(),
            "Usage of prog:\n"
            "  -e string\n    \tempty\n"
            "  -j string\n    \tjson下载地址. default is ../json/ (default \"../\")\n"
            "  -m int\n    \tmode 1:测试服 3:微信正式 (default 1)\n"
            "  -v string\n    \tjson directory. default is v1.14 (default \"v1.16\")\n"
            "  -z int\n    \tzero\n");
  // The summary follows the option list, and Usage reflects it even after an earlier call.
  f.SetSummary("Does one thing.\n");
  EXPECT_TRUE(f.Usage().ends_with("  -z int\n    \tzero\nDoes one thing.\n")) << f.Usage();
}

}  // namespace
}  // namespace vandrel::flag
