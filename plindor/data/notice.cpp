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

std::map<std::string, Notice> Db;  // under Lock()
std::string bakFile;               // under Lock(); set at the first save

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string DbText() {
  boost::json::object all;
  for (const auto& [id, notice] : Db) all[id] = ToJson(notice);
  return json::Serialize(all);
}

Error FileError(const char* op, int err) { return Error(std::string(op) + " " + bakFile + ": " + std::strerror(err), err); }

// Creates the file or truncates it, then writes the text in place.
Result<> WriteBakFile(const std::string& text) {
  int fd = ::open(bakFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(FileError("open", errno));
  // Owner-only also when the file was there before.
  if (::fchmod(fd, 0600) != 0) {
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
    done += static_cast<std::size_t>(n);
  }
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
    n.MsgId = character::Md5Content(json::Serialize(ToJson(n)));
    n.CreateAt = now;
  }
  {
    std::unique_lock write(Lock());
    if (Db.size() >= kMaxNotices && !Db.contains(n.MsgId))
      return Fail(fmt::format("广播数量已达上限{}条", kMaxNotices));
    Db[n.MsgId] = n;
  }
  log::Info("Db : {}", log::Excerpt(json::Serialize(ToJson(n))));
  return n;
}

std::map<std::string, Notice> Notices() {
  std::shared_lock read(Lock());
  return Db;
}

bool DeleteNotice(const std::string& id) {
  std::unique_lock write(Lock());
  return Db.erase(id) > 0;
}

Result<> SaveToBak() {
  std::unique_lock write(Lock());
  if (bakFile.empty()) bakFile = config::Getenv("STORAGE_NOTICE");
  auto written = WriteBakFile(DbText());
  if (!written) log::Error("cannot Notices SaveToBak, err:{}", written.error().message);
  return written;
}

}  // namespace plindor::data
