#include "plindor/platform/xlsx/export_files.hpp"

#include "tests/support/process.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace plindor::xlsx {
namespace {

// The id of a process that has ended and been reaped.
pid_t GonePid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// The process's stop removes the listed names and refuses every file asked for after it, so that
// an export that starts while the process ends leaves nothing. In a child: the refusal lasts.
TEST(ExportFiles, AfterTheStopNoExportFileIsMade) {
  testsupport::TempDir dir;
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
    return out;
  };
  EXPECT_EXIT(
      {
        auto before = OpenExportFile(dir.path(), ".xlsx");
        bool ok = before && names().size() == 1;
        EndExportFiles();
        ok = ok && names().empty();
        auto after = OpenExportFile(dir.path(), ".xlsx");
        ok = ok && !after && names().empty();
        ReleaseExportFile(*before);
        ::_exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(names().empty());
  auto later = OpenExportFile(dir.path(), ".xlsx");  // this process never stopped
  ASSERT_TRUE(later);
  ReleaseExportFile(*later);
}

// Exports opening files on other threads while the stop runs: once it has returned no name is
// left, not even one made just before it (the process ends right after). Several children, since
// the window is short.
TEST(ExportFiles, NoNameOutlivesAStopThatRacesOpeningFiles) {
  testsupport::TempDir dir;
  for (int round = 0; round < 20; ++round) {
    EXPECT_EXIT(
        {
          std::atomic<int> opened{0};
          std::vector<std::thread> exports;
          for (int t = 0; t < 4; ++t)
            exports.emplace_back([&] {
              while (auto file = OpenExportFile(dir.path(), ".xlsx")) {
                opened.fetch_add(1);
                ReleaseExportFile(*file);
              }
            });
          while (opened.load() < 64) std::this_thread::yield();
          EndExportFiles();
          const bool empty = std::filesystem::is_empty(dir.path());
          for (auto& t : exports) t.join();
          ::_exit(empty ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "round " << round;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A start removes the export files of a process that is gone, and only those: not its own, not
// those of a process that runs, not one another process holds locked, not other names.
TEST(ExportFiles, AStartRemovesOnlyTheFilesOfGoneProcesses) {
  testsupport::TempDir dir;
  const std::string gone = std::to_string(GonePid());
  struct Case {
    std::string name;
    bool removed;
  };
  const std::vector<Case> cases{
      {"plindor-export-" + gone + "-a1B2c3.xlsx", true},
      {"plindor-export-" + gone + "-a1B2c3", true},
      {"plindor-export-" + std::to_string(::getpid()) + "-a1B2c3.xlsx", false},
      {"plindor-export-" + std::to_string(::getppid()) + "-a1B2c3.xlsx", false},
      {"plindor-export-" + gone + "-locked.xlsx", false},
      {"plindor-export-a1B2c3.xlsx", false},
      {"plindor-export--" + gone + ".xlsx", false},
      {"plindor-export-99999999999999999999-a.xlsx", false},
      {"other-" + gone + "-a1B2c3.xlsx", false},
  };
  for (const Case& c : cases) testsupport::WriteFile(dir / c.name, "x");
  std::filesystem::create_directory(dir / ("plindor-export-" + gone + "-folder"));
  std::filesystem::create_symlink(dir / cases.back().name, dir / ("plindor-export-" + gone + "-link"));
  // Held by a back end whose id this process can't see (another pid namespace).
  int held = ::open((dir / cases[4].name).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  EXPECT_EQ(RemoveStaleExportFiles(dir.path()), 2u);
  for (const Case& c : cases) EXPECT_EQ(!std::filesystem::exists(dir / c.name), c.removed) << c.name;
  EXPECT_TRUE(std::filesystem::is_directory(dir / ("plindor-export-" + gone + "-folder")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / ("plindor-export-" + gone + "-link")));
  ::close(held);
  EXPECT_EQ(RemoveStaleExportFiles(dir.path()), 1u) << "once nobody holds it";
  EXPECT_EQ(RemoveStaleExportFiles((dir / "missing")), 0u);
}

// An export file carries this process's id and is written through its descriptor; its name goes
// at its release, or earlier at a stop, after which nothing brings it back.
TEST(ExportFiles, AFileGoesAtItsReleaseOrAtTheStop) {
  testsupport::TempDir dir;
  auto count = [&] { return std::distance(std::filesystem::directory_iterator(dir.path()), {}); };
  auto first = OpenExportFile(dir.path(), ".xlsx");
  auto second = OpenExportFile(dir.path(), ".xlsx");
  ASSERT_TRUE(first && second);
  const std::string name = std::filesystem::path(first->path).filename().string();
  EXPECT_TRUE(name.starts_with("plindor-export-" + std::to_string(::getpid()) + "-")) << name;
  EXPECT_TRUE(name.ends_with(".xlsx")) << name;
  EXPECT_NE(first->write_path, first->path);
  testsupport::WriteFile(first->write_path, "workbook");
  EXPECT_EQ(testsupport::ReadFile(first->path), "workbook");
  EXPECT_EQ(RemoveStaleExportFiles(dir.path()), 0u) << "this process's own files stay";
  EXPECT_EQ(count(), 2);
  ReleaseExportFile(*first);
  EXPECT_EQ(first->fd, -1);
  EXPECT_EQ(count(), 1);

  RemoveLiveExportFiles();
  EXPECT_EQ(count(), 0);
  testsupport::WriteFile(second->write_path, "late");
  EXPECT_EQ(count(), 0) << "a writer still at work makes no name again";
  ReleaseExportFile(*second);

  auto rows = OpenNamelessFile(dir.path());
  ASSERT_TRUE(rows);
  EXPECT_EQ(count(), 0);
  ::close(*rows);
  EXPECT_FALSE(OpenExportFile(dir / "missing", ".xlsx"));
}

}  // namespace
}  // namespace plindor::xlsx
