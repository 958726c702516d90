/*
 * Keeps the notices in memory, bounded in number and total size, and writes them to a backup file
 * on request. AddNotice and DeleteNotice change the map and its byte count together under the
 * exclusive lock, Notices copies the map out under the shared one, and SaveToBak writes it all as
 * one JSON object keyed by id. Adding or deleting does not touch the file, so a change reaches it
 * only with the next SaveToBak.
 */
#include "plindor/data/notice.hpp"

#include "plindor/config/env.hpp"
#include "plindor/data/lock.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/platform/log/format.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/utility/character/character.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/object.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace plindor::data {

namespace {

struct Stored {
  Notice notice;
  // Kept so that replacing or deleting a notice can subtract exactly what was added for it,
  // without serialising it again.
  std::size_t bytes = 0;  // its JSON's length
};
std::map<std::string, Stored> Db;  // under Lock()
std::size_t DbBytes = 0;           // under Lock(): the sum of the stored notices' bytes
std::string bakFile;               // under Lock(); set at the first save

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string DbText() {
  boost::json::object all;
  for (const auto& [id, stored] : Db) all[id] = ToJson(stored.notice);
  return json::Serialize(all);
}

Error FileError(const char* op, int err) { return Error(std::string(op) + " " + bakFile + ": " + std::strerror(err), err); }

// Creates the file or truncates it, then writes the text in place.
Result<> WriteBakFile(const std::string& text) {
  int fd = ::open(bakFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(FileError("open", errno));
  // Owner-only also when the file was there before.
  if (::fchmod(fd, 0600) != 0) {
    // The error is built before close, which may overwrite errno.
    Error e = FileError("chmod", errno);
    ::close(fd);
    return std::unexpected(e);
  }
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Error e = FileError("write", errno);
      ::close(fd);
      return std::unexpected(e);
    }
    // write may take only part of the text, so the loop goes on from the first byte not yet
    // written.
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) return std::unexpected(FileError("close", errno));
  return {};
}

}  // namespace

boost::json::object ToJson(const Notice& n) {
  boost::json::object o;
  o["id"] = n.MsgId;
  o["type"] = n.Type;
  o["content"] = n.Content;
  o["create_at"] = n.CreateAt;
  o["update_at"] = n.UpdateAt;
  o["start_at"] = n.StartAt;
  o["end_at"] = n.EndAt;
  o["interval"] = n.Interval;
  o["last"] = n.LastInterval;
  return o;
}

Result<Notice> AddNotice(const forms::AddNoticeReq& r) { return AddNotice(r, UnixNow()); }

Result<Notice> AddNotice(const forms::AddNoticeReq& r, std::int64_t now) {
  if (r.MsgId.size() > kMaxNoticeKeyBytes) return Fail(fmt::format("key超出范围：最多{}字节", kMaxNoticeKeyBytes));
  if (r.Type.size() > kMaxNoticeKeyBytes) return Fail(fmt::format("type超出范围：最多{}字节", kMaxNoticeKeyBytes));
  if (r.Content.size() > kMaxNoticeContentBytes)
    return Fail(fmt::format("content超出范围：最多{}字节", kMaxNoticeContentBytes));
  Notice n{.Type = r.Type, .Content = r.Content, .StartAt = r.StartAt, .EndAt = r.EndAt, .Interval = r.Interval};
  if (!r.MsgId.empty()) {
    // An edit builds the notice afresh from the request: its creation time is not kept.
    n.MsgId = r.MsgId;
    n.UpdateAt = now;
  } else {
    // The hash is taken while the id and times are still unset, so it depends on the request's
    // fields alone. The same new notice sent twice gets the same id and replaces the first.
    n.MsgId = character::Md5Content(json::Serialize(ToJson(n)));
    n.CreateAt = now;
  }
  // Serialised before locking, which keeps the exclusive section short.
  std::string text = json::Serialize(ToJson(n));
  {
    std::unique_lock write(Lock());
    auto old = Db.find(n.MsgId);
    // Only a new id can hit this limit; an edit still works when the map is full.
    if (old == Db.end() && Db.size() >= kMaxNotices) return Fail(fmt::format("广播数量已达上限{}条", kMaxNotices));
    // The map never holds more than the bound, so neither difference wraps.
    std::size_t rest = DbBytes - (old == Db.end() ? 0 : old->second.bytes);
    // The replaced notice's bytes are left out first. With a limit of 100, 90 in use and 30 of
    // them the old version, rest is 60 and the new text may take 40. A refusal leaves the map and
    // count untouched.
    if (text.size() > kMaxNoticeTotalBytes - rest)
      return Fail(fmt::format("广播总大小超出范围：最多{}字节", kMaxNoticeTotalBytes));
    DbBytes = rest + text.size();
    Db.insert_or_assign(n.MsgId, Stored{n, text.size()});
  }
  log::Info("Db : {}", log::Excerpt(text));
  return n;
}

std::map<std::string, Notice> Notices() {
  std::map<std::string, Notice> out;
  std::shared_lock read(Lock());
  // The source map is already in key order, so the end is always the right hint and each insertion
  // is cheap.
  for (const auto& [id, stored] : Db) out.emplace_hint(out.end(), id, stored.notice);
  return out;
}

bool DeleteNotice(const std::string& id) {
  std::unique_lock write(Lock());
  auto found = Db.find(id);
  if (found == Db.end()) return false;
  DbBytes -= found->second.bytes;
  Db.erase(found);
  return true;
}

Result<> SaveToBak() {
  // Exclusive because bakFile may be set here, and held through the write so that two saves cannot
  // mix their output in the file.
  std::unique_lock write(Lock());
  if (bakFile.empty()) bakFile = config::Getenv("STORAGE_NOTICE");
  auto written = WriteBakFile(DbText());
  if (!written) log::Error("cannot Notices SaveToBak, err:{}", written.error().message);
  return written;
}

}  // namespace plindor::data
