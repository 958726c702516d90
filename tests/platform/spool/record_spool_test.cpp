// The spool through a disk with no room left and back: what was sent is given up without room,
// read back once after a crash, and an emptied spool gives its room back and closes to one file.
#include "plindor/platform/spool/record_spool.hpp"

#include "tests/support/process.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace plindor::spool {
namespace {

namespace fs = std::filesystem;

// The library's files through a shim that can play a full disk: with kNoGrowth a write past a
// file's end fails as a full disk makes it fail, and with kNoWrite every write does.
enum class Disk { kRoom, kNoGrowth, kNoWrite };
// Shared by the whole process and read at each write through the shim, so a test can fill or free
// the disk while a spool is open. A forked child changes its own copy, and the parent's disk stays
// as it was.
std::atomic<Disk> g_disk{Disk::kRoom};

// What SQLite holds as its file handle. `base` must stay the first member, since SQLite knows the
// object as a sqlite3_file and Real() casts it back.
struct ShimFile {
  sqlite3_file base;
  sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f)->real; }

// Stands in for the write of the real file and reports SQLITE_FULL without touching it when the
// disk is to be full. Truncating, syncing and deleting are not refused in either state.
int ShimWrite(sqlite3_file* f, const void* data, int n, sqlite3_int64 at) {
  sqlite3_file* real = Real(f);
  sqlite3_int64 size = 0;
  if (g_disk == Disk::kNoWrite) return SQLITE_FULL;
  // Overwriting in place still works: in a file of 8192 bytes, 4096 bytes at 4096 end exactly at
  // its size and pass, while the same write at 8192 is refused. A size that can't be read counts
  // as full too.
  if (g_disk == Disk::kNoGrowth && (real->pMethods->xFileSize(real, &size) != SQLITE_OK || at + n > size))
    return SQLITE_FULL;
  return real->pMethods->xWrite(real, data, n, at);
}

const sqlite3_io_methods* RealMethods(sqlite3_file* f) { return Real(f)->pMethods; }

// Apart from xWrite, each entry passes its arguments on and swaps the shim's handle for the real
// one, which the real methods need in order to find their own state. Version 3 tells SQLite that
// the shared-memory and fetch entries are there.
sqlite3_io_methods g_methods = {
    .iVersion = 3,
    .xClose = [](sqlite3_file* f) { return RealMethods(f)->xClose(Real(f)); },
    .xRead = [](sqlite3_file* f, void* d, int n, sqlite3_int64 at) { return RealMethods(f)->xRead(Real(f), d, n, at); },
    .xWrite = ShimWrite,
    .xTruncate = [](sqlite3_file* f, sqlite3_int64 n) { return RealMethods(f)->xTruncate(Real(f), n); },
    .xSync = [](sqlite3_file* f, int flags) { return RealMethods(f)->xSync(Real(f), flags); },
    .xFileSize = [](sqlite3_file* f, sqlite3_int64* n) { return RealMethods(f)->xFileSize(Real(f), n); },
    .xLock = [](sqlite3_file* f, int l) { return RealMethods(f)->xLock(Real(f), l); },
    .xUnlock = [](sqlite3_file* f, int l) { return RealMethods(f)->xUnlock(Real(f), l); },
    .xCheckReservedLock = [](sqlite3_file* f, int* r) { return RealMethods(f)->xCheckReservedLock(Real(f), r); },
    .xFileControl = [](sqlite3_file* f, int op, void* a) { return RealMethods(f)->xFileControl(Real(f), op, a); },
    .xSectorSize = [](sqlite3_file* f) { return RealMethods(f)->xSectorSize(Real(f)); },
    .xDeviceCharacteristics = [](sqlite3_file* f) { return RealMethods(f)->xDeviceCharacteristics(Real(f)); },
    .xShmMap = [](sqlite3_file* f, int i, int n, int w, void volatile** p) {
      return RealMethods(f)->xShmMap(Real(f), i, n, w, p);
    },
    .xShmLock = [](sqlite3_file* f, int o, int n, int fl) { return RealMethods(f)->xShmLock(Real(f), o, n, fl); },
    .xShmBarrier = [](sqlite3_file* f) { RealMethods(f)->xShmBarrier(Real(f)); },
    .xShmUnmap = [](sqlite3_file* f, int d) { return RealMethods(f)->xShmUnmap(Real(f), d); },
    .xFetch = [](sqlite3_file* f, sqlite3_int64 at, int n, void** p) {
      return RealMethods(f)->xFetch(Real(f), at, n, p);
    },
    .xUnfetch = [](sqlite3_file* f, sqlite3_int64 at, void* p) { return RealMethods(f)->xUnfetch(Real(f), at, p); },
};

// Static, because SQLite keeps the pointer for as long as the VFS is registered.
sqlite3_vfs g_shim;

int ShimOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out) {
  auto* real_vfs = static_cast<sqlite3_vfs*>(vfs->pAppData);
  auto* shim = reinterpret_cast<ShimFile*>(f);
  // SQLite allocates szOsFile bytes for a handle; the real file's own state lies in them directly
  // behind the ShimFile, so nothing has to be allocated or freed here.
  shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
  int rc = real_vfs->xOpen(real_vfs, name, shim->real, flags, out);
  // A null pMethods tells SQLite that there is no open file and that xClose must not be called on
  // this handle.
  shim->base.pMethods = rc == SQLITE_OK && shim->real->pMethods ? &g_methods : nullptr;
  return rc;
}

// Made the default once, for every test here: it writes through while the disk has room.
void UseShim() {
  static bool done = [] {
    // Looked up before the shim is registered: afterwards the default would be the shim itself,
    // and ShimOpen would call itself without end.
    sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
    // The copy keeps the real functions for deleting files, testing for them and the like; only
    // opening is replaced, and through it the methods of each opened file.
    g_shim = *real;
    g_shim.zName = "full-disk-shim";
    g_shim.szOsFile = static_cast<int>(sizeof(ShimFile)) + real->szOsFile;
    g_shim.pAppData = real;
    g_shim.xOpen = ShimOpen;
    g_shim.pNext = nullptr;
    // The 1 makes the shim the default, so whatever opens a database without naming a VFS goes
    // through it, the spool as well as the plain sqlite3_open calls below.
    return sqlite3_vfs_register(&g_shim, 1) == SQLITE_OK;
  }();
  ASSERT_TRUE(done);
}

// A record that follows from its order alone, so a test can rebuild it to work out expected sizes.
// The body grows with the digits of the order: 521 bytes for order 7, 523 for order 100.
SpooledRecord Record(std::uint64_t order) {
  return SpooledRecord{.order = order,
                       .subject = "s.admin_log",
                       .msg_id = "id-" + std::to_string(order),
                       .body = std::string(520, 'r') + std::to_string(order)};
}

// The orders of up to `most` records, oldest first and left in the spool. The byte limit of 1 GiB
// is far beyond what these tests store, so the count alone decides. A failed read fails the test
// and gives an empty list.
std::vector<std::uint64_t> Orders(RecordSpool& spool, std::size_t most = 1u << 20) {
  auto oldest = spool.Oldest(most, std::size_t{1} << 30);
  EXPECT_TRUE(oldest) << oldest.error().message;
  std::vector<std::uint64_t> out;
  if (oldest)
    for (const SpooledRecord& r : *oldest) out.push_back(r.order);
  return out;
}

// Removes the oldest `n` as a sender does once they are stored.
Result<> SendOldest(RecordSpool& spool, std::size_t n) {
  auto oldest = spool.Oldest(n, std::size_t{1} << 30);
  if (!oldest) return std::unexpected(oldest.error());
  std::vector<std::int64_t> rows;
  // Remove takes the row numbers that Oldest handed out, not the orders.
  for (const SpooledRecord& r : *oldest) rows.push_back(r.row);
  return spool.Remove(rows);
}

// Sorted, since a directory is listed in no particular order and the callers compare the whole
// list.
std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Counts whatever lies beside the spool too, so room that merely moved from the file into its log
// doesn't pass as given back.
std::uintmax_t FilesBytes(const std::string& dir) {
  std::uintmax_t sum = 0;
  for (const auto& e : fs::directory_iterator(dir)) sum += e.file_size();
  return sum;
}

// Both ends are included: Range(31, 100) has 70 orders.
std::vector<std::uint64_t> Range(std::uint64_t first, std::uint64_t last) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = first; i <= last; ++i) out.push_back(i);
  return out;
}

// Hands the records over in a single Append, so a refusal concerns the whole range. Callers
// compare value_or(0) with the number they expect, which makes an error fail the same check as a
// short count.
Result<std::size_t> AppendRange(RecordSpool& spool, std::uint64_t first, std::uint64_t last) {
  std::vector<SpooledRecord> records;
  for (std::uint64_t i = first; i <= last; ++i) records.push_back(Record(i));
  return spool.Append(records);
}

class RecordSpoolOnAFullDisk : public ::testing::Test {
 protected:
  void SetUp() override { UseShim(); }
  // A failed ASSERT leaves a test early, perhaps with the disk still full; without this the next
  // test would start on that disk.
  void TearDown() override { g_disk = Disk::kRoom; }
  testsupport::TempDir dir;
  const std::string path = dir / "records.spool";
};

TEST_F(RecordSpoolOnAFullDisk, SentRecordsAreGivenUpWithoutRoomReadOnceAfterACrashAndRoomComesBack) {
  {
    // The spool is closed at the end of this block, before the fork: an open SQLite connection
    // must not be carried into a child process.
    auto spool = RecordSpool::Open(path, 1u << 20);
    ASSERT_TRUE(spool) << spool.error().message;
    ASSERT_EQ(AppendRange(**spool, 1, 100).value_or(0), 100u);
  }
  // A process that finds the disk full, has 30 records sent, and is killed.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    g_disk = Disk::kNoWrite;
    auto spool = RecordSpool::Open(path, 1u << 20);
    // The append must fail and the sending must still work, leaving 70 of 100. The child then ends
    // by _exit with the spool still open, so no destructor runs and nothing is tidied up, as with
    // a kill.
    bool ok = spool && !AppendRange(**spool, 101, 101) && SendOldest(**spool, 30) && (*spool)->records() == 70;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Checks made in the child can't fail the parent's test by themselves, so their result comes
  // back as the exit status.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the killed process' own checks failed";

  g_disk = Disk::kNoWrite;
  auto spool = RecordSpool::Open(path, 1u << 20);
  ASSERT_TRUE(spool) << spool.error().message;
  // The sending is known to this process only from what the child left on disk, and it has to be
  // read while the disk is still full.
  EXPECT_EQ((*spool)->records(), 70u);
  EXPECT_EQ(Orders(**spool), Range(31, 100));
  // Sent in batches, one of them only in part: the rest of it is read again, in its place.
  auto batch = (*spool)->Oldest(20, 1u << 30);
  ASSERT_TRUE(batch && batch->size() == 20u);
  // The batch holds 31 to 50. The even places are 31, 33 and so on up to 49, so ten are removed
  // and 32, 34, ..., 50 must stay in front of 51 to 100, which makes 60 records.
  std::vector<std::int64_t> stored;
  for (std::size_t i = 0; i < batch->size(); ++i)
    if (i % 2 == 0) stored.push_back((*batch)[i].row);
  ASSERT_TRUE((*spool)->Remove(stored));
  std::vector<std::uint64_t> expected;
  for (std::uint64_t i = 32; i <= 50; i += 2) expected.push_back(i);
  for (std::uint64_t i = 51; i <= 100; ++i) expected.push_back(i);
  EXPECT_EQ(Orders(**spool), expected);
  std::uint64_t bytes = 0;
  // bytes() has to agree with the records still held, not with the size of the file, which can't
  // shrink to fit while nothing can be written.
  for (std::uint64_t order : expected) bytes += Record(order).Bytes();
  EXPECT_EQ((*spool)->records(), expected.size());
  EXPECT_EQ((*spool)->bytes(), bytes);

  // All of it sent: the spool is empty though the disk still has no room, and has nothing to append into.
  while ((*spool)->records() > 0) ASSERT_TRUE(SendOldest(**spool, 25));
  EXPECT_EQ((*spool)->bytes(), 0u);
  EXPECT_FALSE(AppendRange(**spool, 101, 101));

  // Room again: the spool takes records by itself, and they are all it holds.
  g_disk = Disk::kRoom;
  // The same object goes on without being opened again.
  ASSERT_EQ(AppendRange(**spool, 101, 103).value_or(0), 3u);
  EXPECT_EQ(Orders(**spool), Range(101, 103));
  // Destroys the spool and so closes it; the check for a single file holds only after that.
  spool->reset();
  EXPECT_EQ(Files(dir.path()), std::vector<std::string>{"records.spool"});
  auto again = RecordSpool::Open(path, 1u << 20);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(Orders(**again), Range(101, 103));
}

TEST_F(RecordSpoolOnAFullDisk, AFileThatCannotGrowStillGivesUpWhatWasSent) {
  auto spool = RecordSpool::Open(path, 1u << 20);
  ASSERT_TRUE(spool) << spool.error().message;
  ASSERT_EQ(AppendRange(**spool, 1, 200).value_or(0), 200u);
  g_disk = Disk::kNoGrowth;
  // A thousand records of more than 520 bytes each can't fit into the room a file of 200 has
  // spare, so the batch needs growth and is refused.
  EXPECT_FALSE(AppendRange(**spool, 201, 1200));
  // 7, 50 and 143 add up to the 200 records stored before, so a count of 0 afterwards also shows
  // that the refused batch left nothing behind.
  for (std::size_t n : {7u, 50u, 143u}) ASSERT_TRUE(SendOldest(**spool, n)) << n;
  EXPECT_EQ((*spool)->records(), 0u);
  g_disk = Disk::kRoom;
  ASSERT_EQ(AppendRange(**spool, 201, 202).value_or(0), 2u);
  // These orders were part of the refused batch; each must be there once, from the second append.
  EXPECT_EQ(Orders(**spool), Range(201, 202));
}

TEST_F(RecordSpoolOnAFullDisk, EmptiedAndClosedWhileTheDiskIsFullItLeavesNoMarksOfTheFileItRemoved) {
  {
    auto spool = RecordSpool::Open(path, 1u << 20);
    ASSERT_TRUE(spool) << spool.error().message;
    ASSERT_EQ(AppendRange(**spool, 1, 10).value_or(0), 10u);
    g_disk = Disk::kNoWrite;
    ASSERT_TRUE(SendOldest(**spool, 10));
    EXPECT_EQ((*spool)->records(), 0u);
  }
  // The block above closed the spool with the disk still full, so the marks have to go without
  // anything being written.
  EXPECT_FALSE(fs::exists(path + "-sent"));
  g_disk = Disk::kRoom;
  auto spool = RecordSpool::Open(path, 1u << 20);
  ASSERT_TRUE(spool) << spool.error().message;
  // Records stored in the new file must not be taken for ones sent from the old.
  ASSERT_EQ(AppendRange(**spool, 11, 12).value_or(0), 2u);
  EXPECT_EQ(Orders(**spool), Range(11, 12));
}

// A process that finds the disk full, has the oldest `n` sent (marked, as nothing can be deleted)
// and is killed.
void MarkSentAndDie(const std::string& path, std::size_t n) {
  // The caller must have no spool open on this path: the child opens the file itself, and a
  // connection must not cross a fork.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set in the child alone; the parent's disk keeps its room.
    g_disk = Disk::kNoWrite;
    auto spool = RecordSpool::Open(path, 1u << 20);
    ::_exit(spool && SendOldest(**spool, n) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the killed process' own checks failed";
}

TEST_F(RecordSpoolOnAFullDisk, MarksLeftBesideAnotherSpoolFileLoseNothingOfIt) {
  // Another spool file put where one was, its marks left beside it: the other file made by this
  // build, or by the one before, which gave a file no identity.
  for (bool of_before : {false, true}) {
    SCOPED_TRACE(of_before ? "a file of before" : "a file of this build");
    // These hide the fixture's members of the same names, so each turn of the loop starts in an
    // empty folder.
    testsupport::TempDir dir;
    const std::string path = dir / "records.spool", other = dir / "other.spool";
    // Both files get 100 records in the same way, with orders 1 to 100 in one and 1001 to 1100 in
    // the other. A record hidden by the wrong marks is then missed, and one of the replaced file
    // is recognised.
    for (const auto& [file, first] : {std::pair{path, 1u}, std::pair{other, 1001u}}) {
      auto spool = RecordSpool::Open(file, 1u << 20);
      ASSERT_TRUE(spool) << spool.error().message;
      ASSERT_EQ(AppendRange(**spool, first, first + 99).value_or(0), 100u);
    }
    MarkSentAndDie(path, 50);
    ASSERT_TRUE(fs::exists(path + "-sent"));
    if (of_before) {
      // Turns the finished file into one of the earlier build by taking away the `spool` table and
      // the application id. It is done before the rename, while the file is still under its own
      // name and nobody has it open.
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(db, "DROP TABLE spool; PRAGMA application_id=0", nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    }
    // The rename replaces the spool file but not the "-sent" file, which is named after the path
    // and now lies beside a file it doesn't belong to.
    fs::rename(other, path);
    if (of_before) {
      // On a full disk too, with no room to give it an identity.
      g_disk = Disk::kNoWrite;
      auto spool = RecordSpool::Open(path, 1u << 20);
      ASSERT_TRUE(spool) << spool.error().message;
      EXPECT_EQ(Orders(**spool), Range(1001, 1100));
      // The room is back before the spool is destroyed at the end of this block, so its closing
      // can write.
      g_disk = Disk::kRoom;
    }
    {
      auto spool = RecordSpool::Open(path, 1u << 20);
      ASSERT_TRUE(spool) << spool.error().message;
      // The 50 marks left by the replaced file must not be counted against this one, now that it
      // is opened with room.
      EXPECT_EQ((*spool)->records(), 100u);
      EXPECT_EQ(Orders(**spool), Range(1001, 1100));
    }
    // Its own marks hold from now on: the file of before was given an identity.
    MarkSentAndDie(path, 30);
    // The marks made just now cover 1001 to 1030 of this very file, so this time they must count
    // and reading starts at 1031.
    auto spool = RecordSpool::Open(path, 1u << 20);
    ASSERT_TRUE(spool) << spool.error().message;
    EXPECT_EQ(Orders(**spool), Range(1031, 1100));
    spool->reset();
    EXPECT_EQ(Files(dir.path()), std::vector<std::string>{"records.spool"});
  }
}

// A file system of 2 MiB under the spool, filled by it.
class RecordSpoolOnASmallFileSystem : public ::testing::Test {
 protected:
  // Here the kernel reports the full disk, not the shim: g_disk stays at kRoom and the shim, if an
  // earlier test registered it, lets each write through. Mounting takes privileges that a test run
  // may lack, hence the skip.
  void SetUp() override {
    fs::create_directory(mount_point);
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=2m,mode=0700") != 0)
      GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    mounted = true;
  }
  void TearDown() override {
    // Runs after a skipped SetUp as well, so `mounted` guards it. The mount has to go before `dir`
    // is destroyed with the fixture, and MNT_DETACH lets it go even if a file on it is still open.
    if (mounted) ::umount2(mount_point.c_str(), MNT_DETACH);
  }
  testsupport::TempDir dir;
  const std::string mount_point = dir / "small";
  const std::string path = mount_point + "/records.spool";
  bool mounted = false;
};

TEST_F(RecordSpoolOnASmallFileSystem, FilledToTheLastByteItIsSentEmptiedAndTakesRecordsAgain) {
  auto spool = RecordSpool::Open(path, 64u << 20);
  ASSERT_TRUE(spool) << spool.error().message;
  // The first order of the batch to try next. It moves on only after a batch was kept, so at the
  // refusal the spool holds 1 to next - 1: after 20 kept batches `next` is 1001 and 1000 records
  // are held.
  std::uint64_t next = 1;
  for (;;) {
    auto kept = AppendRange(**spool, next, next + 49);
    if (!kept) {
      EXPECT_NE(kept.error().message.find("full"), std::string::npos) << kept.error().message;
      break;
    }
    ASSERT_EQ(*kept, 50u);
    next += 50;
    // 100000 records would be over 50 MB, far beyond 2 MiB, so the loop ends even if a full file
    // system is never reported.
    ASSERT_LT(next, 100000u) << "the file system never filled";
  }
  const std::uint64_t held = next - 1;
  // Nothing of the refused batch may have stayed, not even a part of its 50 records.
  ASSERT_EQ((*spool)->records(), held);
  ASSERT_GT(held, 500u);
  EXPECT_EQ(Orders(**spool, 10), Range(1, 10));
  while ((*spool)->records() > 0) ASSERT_TRUE(SendOldest(**spool, 400));
  // The room it took is back: records go in again, and the files are small.
  ASSERT_EQ(AppendRange(**spool, next, next + 199).value_or(0), 200u);
  // The orders start again at the refused batch, so a leftover of it would show up here as a
  // duplicate.
  EXPECT_EQ(Orders(**spool), Range(next, next + 199));
  // 200 records are a little over 100 KB, so 512 KiB leaves space for the log and for pages, yet
  // not for the nearly full file of before.
  EXPECT_LT(FilesBytes(mount_point), 512u << 10);
  spool->reset();
  EXPECT_EQ(Files(mount_point), std::vector<std::string>{"records.spool"});
}

TEST(RecordSpool, AnEmptiedSpoolGivesItsRoomBackAndACleanCloseLeavesOneFile) {
  testsupport::TempDir dir;
  const std::string path = dir / "records.spool";
  {
    auto spool = RecordSpool::Open(path, 64u << 20);
    ASSERT_TRUE(spool) << spool.error().message;
    // 40 batches of 500. The bodies alone come to 10,488,894 bytes, just over the 10 MiB
    // (10,485,760) checked next.
    for (std::uint64_t first = 1; first <= 20000; first += 500)
      ASSERT_EQ(AppendRange(**spool, first, first + 499).value_or(0), 500u);
    EXPECT_GT(FilesBytes(dir.path()), 10u << 20);
    while ((*spool)->records() > 0) ASSERT_TRUE(SendOldest(**spool, 3000));
    // Measured while the spool is still open, so the room must come back on emptying and not only
    // on closing.
    EXPECT_LT(FilesBytes(dir.path()), 1u << 20);
    ASSERT_EQ(AppendRange(**spool, 20001, 20002).value_or(0), 2u);
  }
  EXPECT_EQ(Files(dir.path()), std::vector<std::string>{"records.spool"});
  auto spool = RecordSpool::Open(path, 64u << 20);
  ASSERT_TRUE(spool) << spool.error().message;
  EXPECT_EQ(Orders(**spool), Range(20001, 20002));
  // The highest order in the file, known from opening it; the 20000 records removed earlier play
  // no part.
  EXPECT_EQ((*spool)->opened_order(), 20002u);
}

TEST(RecordSpool, CloseWhileItLivesLeavesOneFileThatHoldsEveryRecordAlone) {
  testsupport::TempDir dir, moved;
  const std::string path = dir / "records.spool";
  auto spool = RecordSpool::Open(path, 64u << 20);
  ASSERT_TRUE(spool) << spool.error().message;
  for (std::uint64_t first = 1; first <= 5000; first += 500)
    ASSERT_EQ(AppendRange(**spool, first, first + 499).value_or(0), 500u);
  ASSERT_TRUE(SendOldest(**spool, 1000));  // some sent, so that a delete waits in the log too
  (*spool)->Close();
  // The object outlives its file: Close does the work that the destructor does in the other tests,
  // and later calls must answer with an error.
  EXPECT_TRUE((*spool)->closed());
  EXPECT_EQ(Files(dir.path()), std::vector<std::string>{"records.spool"});
  // Closed, it takes nothing more, and opens nothing again.
  auto after = AppendRange(**spool, 5001, 5001);
  ASSERT_FALSE(after);
  EXPECT_NE(after.error().message.find("closed"), std::string::npos) << after.error().message;
  // An error, not an empty list, which a sender would take for a spool with nothing left to send.
  EXPECT_FALSE((*spool)->Oldest(1, 1u << 20));
  // Looked at again, because a refused call that opened the database anyway would have left a log
  // here.
  EXPECT_EQ(Files(dir.path()), std::vector<std::string>{"records.spool"});
  // The file alone, as an operator moving a back end copies it, holds every record.
  fs::copy_file(path, moved / "records.spool");
  auto copy = RecordSpool::Open(moved / "records.spool", 64u << 20);
  ASSERT_TRUE(copy) << copy.error().message;
  // The new folder has no log to read from, so 4000 records starting at 1001 prove that both the
  // appends and the delete had reached the main file.
  EXPECT_EQ(Orders(**copy), Range(1001, 5000));
}

TEST(RecordSpool, OnlyAFileThatProvesToBeASpoolIsMadeOwnerOnly) {
  testsupport::TempDir dir;
  // Gives 0 for a file that isn't there, which matches none of the modes expected below.
  auto mode = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0u;
  };
  const std::string other = dir / "notes.txt";
  { std::ofstream(other) << "not a spool, but somebody's notes\n"; }
  ::chmod(other.c_str(), 0644);
  EXPECT_FALSE(RecordSpool::Open(other, 1u << 20));
  // The mode may be narrowed only after the contents have been recognised, so a refused file keeps
  // the mode its owner gave it.
  EXPECT_EQ(mode(other), 0644u);

  const std::string made = dir / "made.spool";
  {
    auto spool = RecordSpool::Open(made, 1u << 20);
    ASSERT_TRUE(spool) << spool.error().message;
    EXPECT_EQ(mode(made), 0600u);
    ASSERT_TRUE((*spool)->Append(std::vector<SpooledRecord>{Record(1)}));
    // The log holds records as well, so it needs the same mode; it is looked at here because a
    // clean close removes it.
    EXPECT_EQ(mode(made + "-wal"), 0600u);
  }
  ::chmod(made.c_str(), 0644);
  auto spool = RecordSpool::Open(made, 1u << 20);
  ASSERT_TRUE(spool) << spool.error().message;
  // Opening a known spool narrows a mode that was widened from outside.
  EXPECT_EQ(mode(made), 0600u);
}

// Every file in the folder: its bytes and mode.
std::map<std::string, std::pair<std::string, unsigned>> Snapshot(const std::string& dir) {
  // Two equal maps mean that no file was added, removed, rewritten or given another mode. The mask
  // keeps the set-id and sticky bits besides the permissions.
  std::map<std::string, std::pair<std::string, unsigned>> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    struct stat st {};
    ::stat(e.path().c_str(), &st);
    out[e.path().filename()] = {testsupport::ReadFile(e.path()), st.st_mode & 07777};
  }
  return out;
}

// Closes the database properly, so the file is complete by itself when the spool is tried on it.
void Sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// The SQL run by a process that ends without closing the file, which leaves its log beside it.
void SqlAndDie(const std::string& path, const std::string& sql) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sqlite3* db = nullptr;
    // In WAL mode the last connection to close copies the log into the file and deletes it;
    // leaving by _exit skips that, and the rows stay in the log.
    bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A spool as the release before made it (no stamp, no identity): 14 records, in its log.
void SpoolOfBefore(const std::string& path) {
  // The table and index texts are the spool's own constants, so the file is refused or accepted
  // for its missing stamp and not for a different layout. Exclusive locking is set before WAL
  // mode, which lets SQLite do without a shared-memory file.
  std::string sql = std::string("PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; ") +
                    "BEGIN IMMEDIATE; COMMIT; CREATE TABLE IF NOT EXISTS " + kRecordsTable +
                    "; CREATE INDEX IF NOT EXISTS " + kRecordsIndex + ";";
  for (int i = 1; i <= 14; ++i)
    sql += "INSERT INTO records(ord, subject, msg_id, body) VALUES(" + std::to_string(i) + ", 's', 'id', 'body');";
  SqlAndDie(path, sql);
  ::chmod(path.c_str(), 0600);
}

// Reads the id from the bytes of the file, without SQLite. The header stores it at offset 68,
// highest byte first, so the bytes 0, 0, 1, 2 give 258. An id still in the log isn't seen, so the
// spool must be closed first.
std::int32_t HeaderApplicationId(const std::string& path) {
  std::string header = testsupport::ReadFile(path).substr(68, 4);
  std::uint32_t id = 0;
  for (char c : header) id = id << 8 | static_cast<unsigned char>(c);
  return static_cast<std::int32_t>(id);
}

TEST(RecordSpool, OnlyItsOwnFilesAreOpenedAndAnyOtherIsLeftAsItIs) {
  const std::string people =
      "CREATE TABLE people(id INTEGER PRIMARY KEY, name TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
      "FROM n WHERE i < 2000) INSERT INTO people SELECT i, 'someone ' || i FROM n;";
  auto spool_of_now = [](const std::string& path) {
    // Closed again when the lambda returns, so a case can put other files beside it or fork.
    auto spool = RecordSpool::Open(path, 1u << 20);
    ASSERT_TRUE(spool) << spool.error().message;
    ASSERT_EQ(AppendRange(**spool, 1, 5).value_or(0), 5u);
  };
  struct Case {
    std::string name;
    std::function<void(const std::string& path)> make;
    std::size_t records;  // held once opened; npos: refused
  };
  constexpr std::size_t kRefused = std::string::npos;
  const std::vector<Case> cases = {
      {"another SQLite database with a table", [&](const std::string& p) { Sql(p, people); }, kRefused},
      {"another SQLite database in WAL mode, its log beside it",
       [&](const std::string& p) { SqlAndDie(p, "PRAGMA journal_mode=WAL; " + people); }, kRefused},
      {"a spool's tables and one more",
       [&](const std::string& p) {
         // The tables of a spool are all present and only the extra one differs, so finding its
         // own tables is not enough to accept a file.
         SpoolOfBefore(p);
         SqlAndDie(p, "CREATE TABLE notes(text TEXT)");
       },
       kRefused},
      {"a text file", [](const std::string& p) { testsupport::WriteFile(p, "somebody's notes\n"); }, kRefused},
      {"an empty file", [](const std::string& p) { testsupport::WriteFile(p, ""); }, kRefused},
      {"a log with no file", [](const std::string& p) { testsupport::WriteFile(p + "-wal", std::string(4096, 'w')); },
       kRefused},
      {"a spool with a text file for its marks",
       [&](const std::string& p) {
         spool_of_now(p);
         testsupport::WriteFile(p + "-sent", "not marks\n");
       },
       kRefused},
      {"a spool with marks of their size that do not check",
       [&](const std::string& p) {
         spool_of_now(p);
         // The length is right for two slots, so the refusal has to come from checking their
         // contents.
         testsupport::WriteFile(p + "-sent", std::string(2 * SentMarks::kSlotBytes, 'm'));
       },
       kRefused},
      {"a spool of before", SpoolOfBefore, 14},
      {"a spool of now", spool_of_now, 5},
      {"a spool of now a killed process left, its log beside it",
       [&](const std::string& p) {
         spool_of_now(p);
         // Two of the five records are marked as sent by the killed process, which leaves three.
         MarkSentAndDie(p, 2);
       },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string path = dir / "records.spool";
    c.make(path);
    // Widened for each case, so that a refused file shows it was not touched and an opened one
    // shows it was narrowed to 0600. The snapshot has to come after this.
    for (const auto& e : fs::directory_iterator(dir.path())) ::chmod(e.path().c_str(), 0644);
    const auto before = Snapshot(dir.path());
    auto spool = RecordSpool::Open(path, 1u << 20);
    if (c.records == kRefused) {
      ASSERT_FALSE(spool);
      EXPECT_NE(spool.error().message.find(path), std::string::npos) << spool.error().message;
      EXPECT_NE(spool.error().message.find("left as it is"), std::string::npos) << spool.error().message;
      // Refusing must leave no trace at all: opening a database in order to look at it could
      // otherwise have created, replayed or removed a log.
      EXPECT_EQ(Snapshot(dir.path()), before);
      continue;
    }
    ASSERT_TRUE(spool) << spool.error().message;
    EXPECT_EQ((*spool)->records(), c.records);
    // Closed first, so that the stamp is in the main file, where the next check reads it, and the
    // files beside it are gone.
    spool->reset();
    // Stamped from now on, and its own.
    EXPECT_EQ(HeaderApplicationId(path), kSpoolApplicationId);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Files(dir.path()), std::vector<std::string>{"records.spool"});
    auto again = RecordSpool::Open(path, 1u << 20);
    ASSERT_TRUE(again) << again.error().message;
    // Stamping the file and folding in its log or marks must not change what it holds when it is
    // opened a second time.
    EXPECT_EQ((*again)->records(), c.records);
  }
}

}  // namespace
}  // namespace plindor::spool
