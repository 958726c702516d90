// The real binary with ADMIN_RECORD_SPOOL naming a file that is not a spool: start-up ends with
// one fatal line naming the setting, and the file keeps its bytes and its mode.
#include "tests/support/backend.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;

// Starts the back end with its spool setting naming a foreign file, once an SQLite database and
// once plain text, and waits for it to exit by itself. The bytes and the mode are recorded before
// the start and compared afterwards. Mode returns 0 when the file cannot be read by stat, so a
// vanished file fails the comparison with 0644.
unsigned Mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
}

TEST(SpoolFile, ASettingNamingAFileThatIsNoSpoolEndsStartUpAndLeavesTheFileAsItWas) {
  for (bool database : {true, false}) {
    SCOPED_TRACE(database ? "another SQLite database" : "a text file");
    testsupport::BackendDir backend;
    const std::string file = backend / (database ? "people.db" : "notes.txt");
    if (database) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
      // Writes 20,000 names of 108 characters, about 2.16 MB, which puts the file above the size
      // checked below.
      ASSERT_EQ(sqlite3_exec(db,
                             "CREATE TABLE people(id INTEGER PRIMARY KEY, name TEXT); WITH RECURSIVE n(i) AS (SELECT 1 "
                             "UNION ALL SELECT i + 1 FROM n WHERE i < 20000) INSERT INTO people SELECT i, "
                             "printf('someone %0100d', i) FROM n;",
                             nullptr, nullptr, nullptr),
                SQLITE_OK);
      // Closed before the bytes are read, so the snapshot is of a finished file.
      sqlite3_close(db);
    } else {
      testsupport::WriteFile(file, "somebody's notes\n");
    }
    // Sets the mode explicitly, as the one given at creation depends on the umask.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    const std::string bytes = testsupport::ReadFile(file);
    if (database) ASSERT_GT(bytes.size(), 2'000'000u);
    backend.Set("ADMIN_RECORD_SPOOL", file);
    auto p = backend.Start();
    auto status = p->Wait(60s);
    ASSERT_TRUE(status) << "still running:\n" << p->Output();
    EXPECT_EQ(*status, 1) << p->Output();
    EXPECT_NE(p->Output().find("ADMIN_RECORD_SPOOL=" + file + ": record spool " + file + ": "), std::string::npos)
        << p->Output();
    EXPECT_NE(p->Output().find("not a spool this back end made"), std::string::npos) << p->Output();
    // Compared inside EXPECT_TRUE, so a failure does not print two megabytes of data.
    EXPECT_TRUE(testsupport::ReadFile(file) == bytes);
    EXPECT_EQ(Mode(file), 0644u);
    // SQLite puts its write-ahead log beside the database under this name, so its absence shows
    // that none was left behind.
    EXPECT_FALSE(std::filesystem::exists(file + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(file + "-sent"));
  }
}

}  // namespace
