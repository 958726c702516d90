// The export files of the real binary in a temporary folder of the test's own: a stop during
// exports leaves none behind, and a start removes those a process that is gone left there.
#include "tests/server/admin_backend.hpp"
#include "tests/support/wait.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace admintest {
namespace {

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

class ExportFiles : public AdminBackend {
 protected:
  ExportFiles() { backend.SetProcessEnv("TMPDIR", tmp.path()); }

  testsupport::TempDir tmp;
};

// Exports cut off by a stop, their clients reading nothing: no file stays in the folder.
TEST_F(ExportFiles, AStopDuringExportsLeavesNoFile) {
  BackendSql("INSERT INTO chat_report_log (id, player_id, player_name, server_id, clan_chat_id, clan_player_id, "
             "clan_player_name, clan_server_id, clan_content, clan_chat_channel, league_code, clan_time, create_time) "
             "SELECT seq, 10 + seq, CONCAT('举报人', seq), 1, CONCAT('m', seq), 20, '被举报人', 2, REPEAT('内容', 20), "
             "2, 'L', 1709345405000 + seq, 1709345406000 + seq FROM seq_1_to_50000");
  Start();
  const std::string token = TokenOf("viewer");
  const std::string prefix = "plindor-export-" + std::to_string(process->pid()) + "-";
  std::vector<std::optional<testsupport::Connection>> clients(4);
  for (auto& c : clients) {
    c.emplace(backend.port());
    ASSERT_TRUE(c->Send("GET /api/chat/reportList?is_export=1 HTTP/1.1\r\nHost: x\r\n" + Auth(token) + "\r\n\r\n"));
  }
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        for (const std::string& name : Names(tmp.path()))
          if (name.starts_with(prefix) && name.ends_with(".xlsx")) return true;
        return false;
      },
      60s))
      << "no export started";
  process->Signal(SIGTERM);
  ASSERT_EQ(process->Wait(60s), 0) << process->Output();
  EXPECT_EQ(Names(tmp.path()), std::vector<std::string>{});
}

// A start removes the export files of a process that is gone and keeps the rest: those of a
// process that runs, and every other name.
TEST_F(ExportFiles, AStartRemovesTheFilesOfAGoneProcessOnly) {
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::vector<std::string> stale{"plindor-export-" + std::to_string(gone) + "-Ab12Cd.xlsx",
                                       "plindor-export-" + std::to_string(gone) + "-Ef34Gh"};
  std::vector<std::string> kept{"plindor-export-" + std::to_string(::getpid()) + "-Ab12Cd.xlsx",
                                "plindor-export-Ab12Cd.xlsx", "notes-" + std::to_string(gone) + "-x.xlsx"};
  for (const auto& name : stale) testsupport::WriteFile(tmp / name, "PK");
  for (const auto& name : kept) testsupport::WriteFile(tmp / name, "PK");
  Start();
  std::vector<std::string> left = Names(tmp.path());
  std::sort(left.begin(), left.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left, kept);
  EXPECT_TRUE(process->WaitForOutput("removed 2 export files of stopped processes", 10s)) << process->Output();
}

}  // namespace
}  // namespace admintest
