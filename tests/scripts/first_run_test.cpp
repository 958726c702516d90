// The first run of scripts/run, cheaply: the script itself with its helper and .env.example in a
// copy of the repository whose deps, build, services and programs are stubs that record what
// they were given. Then the real back end, given the .env the run wrote, and the key once shipped.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "plindor/config/dotenv.hpp"
#include "tests/support/process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Process;
using testsupport::ProcessOptions;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr const char* kPrograms = "plindor plindor-admin plindor-schema vandrel";

void Executable(const std::string& path, const std::string& body) {
  WriteFile(path, "#!/bin/bash\n" + body + "\n");
  fs::permissions(path, fs::perms::owner_all);
}

// The last value of each key, as the back end reads the file.
std::map<std::string, std::string> Settings(const std::string& path) {
  auto entries = plindor::config::ParseDotenv(ReadFile(path), path);
  EXPECT_TRUE(entries) << entries.error().message;
  std::map<std::string, std::string> out;
  if (entries)
    for (auto& [k, v] : *entries) out[k] = v;
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A repository of the real scripts/run, scripts/first-env and .env.example, and stubs that append
// "<name> <args> PLINDOR_DATA=<value>" to `ran` (the build: its BUILD_TARGETS to `targets`).
class StubRepo {
 public:
  StubRepo() {
    const fs::path source = PLINDOR_SOURCE_DIR;
    fs::create_directories(dir_ / "scripts");
    fs::create_directories(dir_ / "build");
    for (const char* f : {"scripts/run", "scripts/first-env", ".env.example"})
      fs::copy_file(source / f, dir_ / f);
    const std::string record = "echo \"$(basename \"$0\") $* PLINDOR_DATA=${PLINDOR_DATA:-}\" >>'" + (dir_ / "ran") + "'";
    Executable(dir_ / "scripts/deps", record);
    Executable(dir_ / "scripts/services", record);
    Executable(dir_ / "scripts/build", "echo \"$BUILD_TARGETS\" >'" + (dir_ / "targets") + "'");
    for (const char* p : {"plindor", "plindor-admin", "plindor-schema", "vandrel"})
      Executable(dir_ / ("build/" + std::string(p)), record);
  }

  std::unique_ptr<Process> Run(std::map<std::string, std::string> env = {}, std::string cwd = {}) {
    ProcessOptions o;
    o.args = {dir_ / "scripts/run"};
    o.env = std::move(env);
    o.unset_env = {"BUILD_DIR", "PLINDOR_DATA", "ADMIN_SERVER_PORT", "ADMIN_INIT_USER", "BUILD_TARGETS"};
    o.cwd = cwd.empty() ? dir_.path() : cwd;
    auto p = std::make_unique<Process>("/bin/bash", std::move(o));
    auto status = p->Wait(60s);
    EXPECT_EQ(status, 0) << p->Output();
    return p;
  }
  std::string operator/(const std::string& name) const { return dir_ / name; }

 private:
  TempDir dir_;
};

TEST(FirstRun, BuildsOnlyTheProgramsAndRunsNothingElse) {
  StubRepo repo;
  auto p = repo.Run();
  EXPECT_EQ(ReadFile(repo / "targets"), std::string(kPrograms) + "\n");
  std::vector<std::string> ran;
  for (const std::string& line : Lines(ReadFile(repo / "ran"))) ran.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(ran, (std::vector<std::string>{"deps", "services", "plindor-schema", "plindor-admin", "plindor"}));
  const std::string targets = kPrograms;
  for (const std::string& program : ran) {
    if (program == "deps" || program == "services") continue;
    EXPECT_NE((" " + targets + " ").find(" " + program + " "), std::string::npos) << program << " runs but is not built";
  }
}

TEST(FirstRun, WritesAKeyOfItsOwnOnceAndNeverShowsIt) {
  StubRepo repo;
  auto p = repo.Run();
  const std::string env = repo / ".env";
  struct stat st{};
  ASSERT_EQ(::stat(env.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds the signing key";

  auto first = Settings(env);
  const std::string key = first["JWT_SECRET"];
  EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{64}"))) << key;
  EXPECT_EQ(p->Output().find(key), std::string::npos) << p->Output();
  EXPECT_NE(p->Output().find("JWT_SECRET"), std::string::npos) << "the run says it made one";
  // Everything else is the example's, the loopback address included.
  auto example = Settings(repo / ".env.example");
  EXPECT_EQ(example["JWT_SECRET"], "");
  EXPECT_EQ(example["ADMIN_SERVER_PORT"], "127.0.0.1:8080");
  for (auto& [k, v] : example) {
    if (k == "JWT_SECRET") continue;
    EXPECT_EQ(first[k], v) << k;
  }

  // A second run keeps the file, so the tokens already given out stay valid.
  repo.Run();
  EXPECT_EQ(Settings(env)["JWT_SECRET"], key);

  // Another installation gets another key.
  StubRepo other;
  other.Run();
  EXPECT_NE(Settings(other / ".env")["JWT_SECRET"], key);
}

TEST(FirstRun, TheStoresLieUnderTheDataFolderWhenOneIsSet) {
  StubRepo repo;
  {
    auto p = repo.Run();
    auto s = Settings(repo / ".env");
    EXPECT_EQ(s["STORAGE_NOTICE"], ".local/notice.json");
    EXPECT_EQ(s["STORAGE_EMAILS"], ".local/emails.json");
    EXPECT_EQ(s["ADMIN_RECORD_SPOOL"], ".local/admin_records.spool");
    fs::remove(repo / ".env");
    fs::remove(repo / "ran");
  }
  // Relative to where the run was started, with characters the file must quote.
  TempDir shell;
  auto p = repo.Run({{"PLINDOR_DATA", "my \"data\\"}}, shell.path());
  const std::string data = shell / "my \"data\\";
  EXPECT_TRUE(fs::is_directory(data));
  auto s = Settings(repo / ".env");
  EXPECT_EQ(s["STORAGE_NOTICE"], data + "/notice.json");
  EXPECT_EQ(s["STORAGE_EMAILS"], data + "/emails.json");
  EXPECT_EQ(s["ADMIN_RECORD_SPOOL"], data + "/admin_records.spool");
  // The servers and the first administrator's password file use the same folder.
  for (const std::string& line : Lines(ReadFile(repo / "ran")))
    EXPECT_TRUE(line.ends_with(" PLINDOR_DATA=" + data)) << line;
}

TEST(FirstRun, SaysHowToLogInAndChangeThePasswordWithoutTheConsole) {
  StubRepo repo;
  auto p = repo.Run({{"ADMIN_INIT_USER", "root-op"}});
  const std::string out = p->Output();
  for (const char* want : {
           "curl -s http://127.0.0.1:8080/api/user/login -H 'Content-Type: application/json'",
           R"(-d '{"user_name":"root-op","password":"<password>"}')",
           "curl -s http://127.0.0.1:8080/api/admin/updatePassword -H 'Content-Type: application/json' "
           "-H 'authorization: <data.token of the login answer>'",
           R"(-d '{"oldPassword":"<password>","newPassword":"<new password>"}')",
           "admin_menu", "server_option", "admin_logs",
       })
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
}

// The back end started in a folder with no dictionary: past the key check it stops at the
// dictionary, so that is where a key it accepts ends it.
TEST(FirstRun, TheBackEndTakesTheWrittenKeyAndRefusesThePublishedOne) {
  StubRepo repo;
  repo.Run();
  const std::string written = ReadFile(repo / ".env");
  struct Case {
    const char* name;
    std::string dotenv;
    const char* want;
  } cases[] = {
      {"written", written, "翻译文件加载失败"},
      {"published", std::regex_replace(written, std::regex("\nJWT_SECRET=[^\n]*"), "\nJWT_SECRET=dev-only-change-me"),
       "level=fatal msg=\"JWT_SECRET"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / ".env", c.dotenv);
    ProcessOptions o;
    o.cwd = dir.path();
    o.clean_env = true;
    Process backend(PLINDOR_BIN, std::move(o));
    auto status = backend.Wait(30s);
    ASSERT_TRUE(status) << backend.Output();
    EXPECT_NE(*status, 0);
    EXPECT_NE(backend.Output().find(c.want), std::string::npos) << backend.Output();
  }
}

}  // namespace
