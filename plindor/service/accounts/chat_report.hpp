// Chat reports, chat messages and chat log files: the report list with the server names and the
// hourly log-file keys of each report (or its workbook), the chat context of a channel around one
// message, the paged message list, and the download of one chat log file from the chat-log
// bucket. Only reads. What it needs of the outside (the clock, a player's server, the server
// names, the bucket) comes in through ChatReportDeps; the one instance `ChatReport` is shared by
// every request and keeps no state.
#pragma once

#include "plindor/config/cos.hpp"
#include "plindor/forms/player.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/typed.hpp"
#include "plindor/schema/model/chat_report_log.hpp"
#include "plindor/service/core/excel_export.hpp"
#include "plindor/utility/serializer.hpp"

#include <boost/json/array.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::service {

using Clock = std::function<std::chrono::system_clock::time_point()>;

struct ChatReportDeps {
  Clock now;
  // A player's game-server number; the error "用户不存在" when no game database has the player.
  std::function<Result<std::int32_t>(std::int64_t player_id)> player_server;
  // Server number -> name of the server_option rows; empty when they cannot be read.
  std::function<std::map<std::int32_t, std::string>()> server_names;
  // The chat-log bucket's client, made on first use; nullptr when no bucket is configured.
  std::function<config::CosPtr()> chat_log_bucket;
};

// The defaults: the system clock, the game databases, server_option and COS_CHATLOG_BUCKETURL.
ChatReportDeps DefaultChatReportDeps();

// Where the download hands a chat log file.
class LogFileSink {
 public:
  virtual ~LogFileSink() = default;
  // Before the first byte: the name to save the file as and its length. False stops.
  virtual bool Begin(std::string_view file_name, std::int64_t length) = 0;
  virtual bool Write(std::string_view bytes) = 0;
};

class chatReportService {
 public:
  explicit chatReportService(ChatReportDeps deps = DefaultChatReportDeps()) : deps_(std::move(deps)) {}

  // The page of reports, or their workbook when is_export is 1.
  ListOrExport List(const forms::ChatReportListReq& req) const;
  // Up to 50 messages of a channel around current_id, before before_id or after later_id.
  utility::Response LogList(const forms::ChatLogListReq& req) const;
  utility::Response ChatMsgList(const forms::ChatMsgListReq& req) const;
  // The file goes to `out`; nothing when it went (wholly, or cut short once begun). Otherwise
  // the text of the failure, answered with HTTP 500 {"msg": text}, nothing having been sent.
  std::optional<std::string> DownloadLog(const forms::DownloadChatLogReq& req, LogFileSink& out) const;

  const ChatReportDeps& deps() const { return deps_; }

 private:
  ChatReportDeps deps_;
};

extern chatReportService ChatReport;

// One answered report per record, in order: the record's columns, the reporter's and the
// offender's server names, the channel name and the chat log keys. A reporter or offender
// without a server number gets it from its player look-up, whose error ends the call.
Result<boost::json::array> handlerRet(std::vector<model::ChatReportLog>& records, const ChatReportDeps& deps);
// The chat report workbook of the statement's rows, streamed into the sheet a batch at a time
// (the servers of a batch looked up while the one before it is written), so that it holds two
// batches however many rows there are. A look-up's error ends it as handlerRet's would;
// `read_failed` tells a failed read.
Result<ExcelDownload> Export(const orm::Do<model::ChatReportLog>& ordered, const ChatReportDeps& deps,
                             bool& read_failed);

// Keys of the hourly log files around a message sent at clan_time (Unix milliseconds) on the
// offender's server: the hour before it, then its own hour and the next one while they have
// ended by `now`. "<server folder>/<yyyymmdd of the message>/chat.<yyyymmddhh>.log", local time.
std::vector<std::string> ChatLogKeys(std::int64_t clan_time, std::int32_t server,
                                     std::chrono::system_clock::time_point now);
// Whether path has the form of those keys: a server folder (or none), eight digits, then
// "chat." ten digits ".log".
bool IsChatLogKey(std::string_view path);

}  // namespace plindor::service
