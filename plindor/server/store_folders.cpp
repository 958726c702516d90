/*
 * Gets the disk ready for the back end's stores during start-up. Start first has the parent
 * folders of the letter and notice files made, then takes the lock on the letter file, then opens
 * the record spool and hands it to the middleware. Folder, spool setting and spool open failures
 * are reported as fatal, while a letter lock that fails for a reason other than another holder is
 * only logged.
 */
#include "plindor/server/store_folders.hpp"

#include "plindor/config/env.hpp"
#include "plindor/config/record_spool.hpp"
#include "plindor/middleware/record_sender.hpp"
#include "plindor/platform/spool/record_spool.hpp"
#include "plindor/gm/filedb/letter_lock.hpp"
#include "plindor/platform/log/log.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace plindor::server {

namespace {

Error FolderError(const std::string& folder, int err) {
  return Error("mkdir " + folder + ": " + std::strerror(err), err);
}

}  // namespace

// Makes folders only, not the last component: "data/mail/x.json" gives "data", then "data/mail".
// An empty path, a bare file name or "/x" succeeds with nothing made.
Result<> MakeParentFolders(const std::string& file) {
  auto slash = file.find_last_of('/');
  if (slash == std::string::npos) return {};
  // Each prefix that ends before a slash, from the top down; the root needs nothing.
  for (std::size_t end = file.find('/', 1); end != std::string::npos && end <= slash; end = file.find('/', end + 1)) {
    if (file[end - 1] == '/') continue;  // "a//b"
    std::string folder = file.substr(0, end);
    if (::mkdir(folder.c_str(), 0700) == 0) continue;
    // EEXIST also comes back for a plain file, so stat decides; it follows links, so a link to a
    // folder passes.
    if (errno != EEXIST) return std::unexpected(FolderError(folder, errno));
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::unexpected(FolderError(folder, errno));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(FolderError(folder, ENOTDIR));
  }
  return {};
}

void PrepareStoreFolders() {
  for (const char* name : {"STORAGE_EMAILS", "STORAGE_NOTICE"}) {
    std::string file = config::Getenv(name);
    if (auto made = MakeParentFolders(file); !made)
      log::Fatal("存储目录创建失败 {}={}: {}", name, file, made.error().message);
  }
}

void LockLetterFile() {
  // Static, so the lock outlives this call and stays held while the process runs.
  static std::optional<filedb::LetterFileLock> held;
  std::string file = config::Getenv("STORAGE_EMAILS");
  if (file.empty()) return;  // no file: every save fails and says so
  auto lock = filedb::LetterFileLock::Take(file);
  if (lock) {
    held.emplace(std::move(*lock));
    return;
  }
  if (lock.error().code == EWOULDBLOCK)
    log::Fatal("STORAGE_EMAILS={} 的信件文件正由另一个运行中的后端使用（{} 已锁定）：两个版本并行时各用自己的信件文件，或先停止旧的再启动新的",
               file, filedb::LetterFileLock::PathFor(file));
  // A folder the back end may not write to: the saves will say so; nothing else runs on the file.
  log::Error("信件文件加锁失败 STORAGE_EMAILS={}: {}", file, lock.error().message);
}

void OpenRecordSpool() {
  auto setting = config::AdminRecordSpool();
  if (!setting) log::Fatal("{}", setting.error().message);
  if (auto made = MakeParentFolders(setting->path); !made)
    log::Fatal("ADMIN_RECORD_SPOOL={}: {}", setting->path, made.error().message);
  auto spool = spool::RecordSpool::Open(setting->path, setting->max_bytes);
  if (!spool) log::Fatal("ADMIN_RECORD_SPOOL={}: {}", setting->path, spool.error().message);
  // Counted before the move below, which leaves this pointer empty.
  if (std::size_t held = (*spool)->records(); held > 0)
    log::Info("publish admin_log: {} records an earlier run left in the spool are sent", held);
  middleware::UseOperationRecordSpool(std::move(*spool), setting->spool_after);
  middleware::OperationRecords();
}

}  // namespace plindor::server
