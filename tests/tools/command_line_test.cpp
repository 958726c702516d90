// The tools' command lines as processes: the usage on request goes to standard output with
// status 0, any word they do not take is refused on standard error with status 2, and a missing
// setting names the ".env" that was looked for.
#include "tests/support/process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The tools are looked for in the folder that holds the PLINDOR_BIN program.
std::string Tool(const std::string& name) {
  return (std::filesystem::path(PLINDOR_BIN).parent_path() / name).string();
}

// A status of -1 stands for a run that gave no exit status; it matches none of the statuses the
// tests expect (0, 1 and 2).
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Runs the tool to its end and returns its status and both output streams. The streams go to
// separate files, so that a test can tell which one a text was written to, and those files lie in
// a folder of their own, not in the tool's working folder.
ToolRun RunTool(const std::string& name, std::vector<std::string> args, const std::string& cwd) {
  testsupport::TempDir files;
  testsupport::ProcessOptions options;
  options.args = std::move(args);
  // A database setting in the environment of whoever runs the tests would win over the ".env" file
  // and change the results.
  options.clean_env = true;
  options.cwd = cwd;
  options.output_file = files / "out";
  options.error_file = files / "err";
  testsupport::Process p(Tool(name), options);
  auto status = p.Wait(60s);
  return {status.value_or(-1), testsupport::ReadFile(files / "out"), testsupport::ReadFile(files / "err")};
}

// The output has to begin with first_line, while each text in says may stand anywhere in it.
struct Usage {
  std::string tool;
  std::string first_line;  // what the usage opens with
  std::vector<std::string> says;
};

const Usage kTools[] = {
    {"plindor-admin", "usage: plindor-admin init\n", {"creates the first administrator", "ADMIN_MYSQL_DSN", ".env in the working folder", "set in the environment wins over the file"}},
    {"plindor-schema", "usage: plindor-schema print\n", {"CREATE TABLE", "apply [--dry-run]", "MYSQL_DSN", ".env in the working folder", "set in the environment wins over the file"}},
};

TEST(ToolCommandLine, HelpPrintsTheUsageToStandardOutput) {
  testsupport::TempDir dir;
  for (const Usage& u : kTools) {
    // The last form puts the option after a word, so help has to be recognised there too and win
    // over running the command. Both tools get all three forms.
    for (std::vector<std::string> args : {std::vector<std::string>{"-h"}, {"--help"}, {"init", "--help"}}) {
      SCOPED_TRACE(u.tool + " " + args.back());
      ToolRun r = RunTool(u.tool, args, dir.path());
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(r.out.starts_with(u.first_line)) << r.out;
      for (const std::string& text : u.says) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
      EXPECT_EQ(r.err, "");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / ".local")) << "the usage does nothing else";
}

// Each refusal is expected to print its complaint, if it has one, directly followed by the usage.
// For "init extra" standard error starts with the unexpected-word line and then "usage:
// plindor-admin "; with no arguments it starts with the usage itself. Words with a leading dash
// are reported as options, so "-help" is an unknown option and no short form of "--help".
TEST(ToolCommandLine, WordsTheToolDoesNotTakeAreRefused) {
  struct Case {
    std::string tool;
    std::vector<std::string> args;
    std::string complaint;  // empty: only the usage
  } cases[] = {
      {"plindor-admin", {}, ""},
      {"plindor-admin", {"init", "extra"}, "plindor-admin: unexpected word \"extra\"\n"},
      {"plindor-admin", {"create"}, "plindor-admin: unexpected word \"create\"\n"},
      {"plindor-admin", {"init", "--force"}, "plindor-admin: unknown option \"--force\"\n"},
      {"plindor-admin", {"-help"}, "plindor-admin: unknown option \"-help\"\n"},
      {"plindor-schema", {}, ""},
      {"plindor-schema", {"print", "bogus"}, "plindor-schema: unexpected word \"bogus\"\n"},
      {"plindor-schema", {"print", "--dry-run"}, "plindor-schema: unknown option \"--dry-run\"\n"},
      {"plindor-schema", {"apply", "--dry-run", "now"}, "plindor-schema: unexpected word \"now\"\n"},
      {"plindor-schema", {"drop"}, "plindor-schema: unexpected word \"drop\"\n"},
  };
  testsupport::TempDir dir;
  // A database that is there: a refused command line must not reach it.
  testsupport::WriteFile(dir / ".env", "ADMIN_MYSQL_DSN=plindor:plindor@tcp(127.0.0.1:1)/none\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + ::testing::PrintToString(c.args));
    ToolRun r = RunTool(c.tool, c.args, dir.path());
    // Status 2 sets a refused command line apart from a missing setting, which ends with status 1
    // in the test below.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(c.complaint + "usage: " + c.tool + " ")) << r.err;
  }
}

// The three runs share one folder and their order matters: the first needs it without a ".env",
// the other two need the file written in between.
TEST(ToolCommandLine, AMissingDatabaseNamesTheDotenvLookedFor) {
  testsupport::TempDir dir;
  // The messages are compared with the resolved path, which differs from dir.path() when the
  // temporary folder is reached through a symbolic link.
  const std::string dotenv = std::filesystem::canonical(dir.path()) / ".env";
  ToolRun none = RunTool("plindor-admin", {"init"}, dir.path());
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "plindor-admin: ADMIN_MYSQL_DSN is not set: not in the environment, and there is no " + dotenv + "\n");

  // The file now exists but lacks the database setting, so the wording changes from "there is no"
  // file to "neither in the environment nor in" it.
  testsupport::WriteFile(dotenv, "ADMIN_INIT_USER=chief\n");
  ToolRun without = RunTool("plindor-admin", {"init"}, dir.path());
  EXPECT_EQ(without.status, 1);
  EXPECT_EQ(without.err, "plindor-admin: ADMIN_MYSQL_DSN is not set: neither in the environment nor in " + dotenv + "\n");

  ToolRun schema = RunTool("plindor-schema", {"apply"}, dir.path());
  EXPECT_EQ(schema.status, 1);
  // Only this part of the message is looked for, so text before or after it may vary.
  EXPECT_NE(schema.err.find("no database configured (MYSQL_DSN, ADMIN_MYSQL_DSN, ...): neither in the environment nor in " + dotenv),
            std::string::npos)
      << schema.err;
}

}  // namespace
