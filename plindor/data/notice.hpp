// The broadcast notices of the GM console, kept in memory by id, and their backup: the whole map
// written to the file named by STORAGE_NOTICE at shutdown (nothing reads it back). Guarded by
// the package lock; thread-safe.
#pragma once

#include "plindor/forms/gm.hpp"
#include "plindor/platform/error.hpp"

#include <boost/json/fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace plindor::data {

struct Notice {
  std::string MsgId;          // "id"
  std::string Type;           // "type"
  std::string Content;        // "content"
  std::int64_t CreateAt = 0;  // "create_at"
  std::int64_t UpdateAt = 0;  // "update_at"
  std::int64_t StartAt = 0;   // "start_at"
  std::int64_t EndAt = 0;     // "end_at"
  std::int64_t Interval = 0;  // "interval"
  std::int64_t LastInterval = 0;  // "last"
};

// The map lives in memory for the process's life: what one request may put into it is bounded.
inline constexpr std::size_t kMaxNoticeKeyBytes = 256;  // the key and the type each
inline constexpr std::size_t kMaxNoticeContentBytes = 64 * 1024;
inline constexpr std::size_t kMaxNotices = 1000;
// All notices together, each counted as its JSON above (a little more than its item of the list
// answer): the list answers every notice at once, so the whole map must fit one answer.
inline constexpr std::size_t kMaxNoticeTotalBytes = 2 * 1024 * 1024;

// The nine keys in the order above.
boost::json::object ToJson(const Notice& n);

// Stores a new notice (id: MD5 of its JSON before the id is set) or, with a key, replaces the
// notice under that key; logs it. `now` is Unix seconds. Refuses a key, type or content above
// its bound, a new id once the map holds kMaxNotices, and a notice that would take the map past
// kMaxNoticeTotalBytes, with a text for the console.
Result<Notice> AddNotice(const forms::AddNoticeReq& r, std::int64_t now);
Result<Notice> AddNotice(const forms::AddNoticeReq& r);

// A copy of the map, for the notice list.
std::map<std::string, Notice> Notices();
// Removes the notice; false when there was none with that id.
bool DeleteNotice(const std::string& id);

// Writes the map as one JSON object (ids in byte order) to the notice file; logs a failure.
Result<> SaveToBak();

}  // namespace plindor::data
