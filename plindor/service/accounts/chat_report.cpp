/*
 * Serves the reports players make about chat messages, as a JSON page or an Excel sheet, together
 * with the chat messages themselves and the stored chat log files. Report rows without server
 * numbers get them from the player look-up before they are shown or exported. The page also offers
 * each report the keys of the log files around its message, and the download accepts only keys of
 * that same shape, so the code that builds keys and the code that checks them must change
 * together.
 */
#include "plindor/service/accounts/chat_report.hpp"

#include "plindor/config/db.hpp"
#include "plindor/platform/orm/id_list.hpp"
#include "plindor/consts/consts.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/forms/player_answers.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/schema/model/chat_msg_log.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/user_envelope.hpp"

#include <boost/json/value_from.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <ctime>
#include <optional>

namespace plindor::service {

chatReportService ChatReport;

namespace {

constexpr std::string_view kNothingToExport = "暂没有要导出的数据";
constexpr std::string_view kLogFetchFailed = "从cos中获取日志文件发生错误:";
// The most messages one LogList call returns.
constexpr std::int64_t kContextRows = 50;

utility::Response ChatReportFailed(std::string_view msg, const Error& e) {
  return utility::Err(utility::kCodeBadInput, std::string(msg), e);
}

// A time localtime_r cannot convert gives an all-zero tm instead of an uninitialised one, so the
// formatting that follows still has defined values.
std::tm ChatReportLocalTm(std::time_t t) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) tm = std::tm{};
  return tm;
}

// The start of the local hour that holds t.
std::time_t HourStart(std::time_t t) {
  // Done on the local clock fields and not by rounding to 3600 seconds, as a time zone may be off
  // by part of an hour: 14:37:20 becomes 14:00:00.
  std::tm tm = ChatReportLocalTm(t);
  tm.tm_min = 0;
  tm.tm_sec = 0;
  // With -1 mktime works out for itself whether summer time holds.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// Rounds down also below zero, where plain division rounds towards zero: 1500 gives 1, -1000 gives
// -1 and -1500 gives -2.
std::time_t ChatReportFloorSeconds(std::int64_t millis) {
  return static_cast<std::time_t>(millis / 1000 - (millis % 1000 < 0 ? 1 : 0));
}

// Exactly n characters, each an ASCII digit; a shorter or longer text fails.
bool AllDigits(std::string_view s, std::size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The page shape of the report and message lists: the list keys plus the total.
boost::json::object PageWithCount(const forms::Paging& p, std::int64_t total, boost::json::array list) {
  forms::ListRes head = forms::ListHead(p, total);
  head.List = std::move(list);
  boost::json::object out = boost::json::value_from(std::move(head)).as_object();
  out["count"] = total;
  return out;
}

// chat_id holds decimal numbers as text; it is compared and ordered by its value, so that ids
// of different lengths keep their order.
template <class T>
std::string ChatIdNumber(const T& table) {
  // As text, "999" would rank above "1000"; as numbers they compare rightly.
  return "CAST(" + table.ChatID.Sql() + " AS UNSIGNED)";
}

// An id without a name gives an empty text, so a row still shows when its server is unknown.
std::string NameOr(const std::map<std::int32_t, std::string>& names, std::int32_t id) {
  auto it = names.find(id);
  return it == names.end() ? std::string() : it->second;
}

// The entries stand in the order in which ReportCells returns its values; a column that is added
// or moved has to change in both places.
const std::array<xlsx::Column, 13> kReportColumns{{
    {"A", "ID", 15},
    {"B", "举报者ID", 15},
    {"C", "举报者昵称", 15},
    {"D", "举报者服务器", 25},
    {"E", "被举报者ID", 25},
    {"F", "被举报者昵称", 30},
    {"G", "被举报者服务器", 30},
    {"H", "举报消息ID", 15},
    {"J", "消息频道", 15},
    {"K", "联盟code", 25},
    {"L", "消息内容", 45},
    {"M", "消息发送时间", 25},
    {"N", "举报时间", 25},
}};

// The servers of a report whose numbers are 0, from the player look-ups; each row is looked up
// anew. A failed look-up is the error.
Result<void> FillReportServers(model::ChatReportLog& r, const ChatReportDeps& deps) {
  // The numbers are written into the row itself, so whatever reads it later, names and log keys
  // included, sees them. A number that is already set is kept and costs no look-up.
  if (r.ServerID == 0) {
    auto server = deps.player_server(r.PlayerID);
    if (!server) return std::unexpected(server.error());
    r.ServerID = *server;
  }
  if (r.ClanServerID == 0) {
    auto server = deps.player_server(r.ClanPlayerID);
    if (!server) return std::unexpected(server.error());
    r.ClanServerID = *server;
  }
  return {};
}

std::array<xlsx::Cell, 13> ReportCells(const model::ChatReportLog& r, const std::map<std::int32_t, std::string>& names) {
  return {xlsx::Number(r.ID),
          xlsx::Number(r.PlayerID),
          r.PlayerName,
          NameOr(names, r.ServerID),
          xlsx::Number(r.ClanPlayerID),
          r.ClanPlayerName,
          NameOr(names, r.ClanServerID),
          r.ClanChatID,
          std::string(consts::NameOf(consts::ChannelMap, r.ClanChatChannel)),
          r.LeagueCode,
          r.ClanContent,
          ExportDateTime(r.ClanTime),
          ExportDateTime(r.CreateTime)};
}

// Reports on their way to the sheet: the servers of a batch are looked up while the batch before
// it is written.
constexpr std::size_t kReportBatchRows = 1024;
// The look-up step returns nothing, so it leaves its error in the batch, where the writing step
// finds it and returns it.
struct ReportBatch {
  std::vector<model::ChatReportLog> rows;
  std::optional<Error> failed;  // a look-up's
};

}  // namespace

// Names the log files around a message: the hour before it, its own hour and the hour after, the
// last two only once they have ended. Sent at 14:20, it gives hours 13, 14 and 15 when asked at
// 16:05, hours 13 and 14 at 15:10, and only 13 at 14:50.
std::vector<std::string> ChatLogKeys(std::int64_t clan_time, std::int32_t server,
                                     std::chrono::system_clock::time_point now) {
  std::time_t sent = ChatReportFloorSeconds(clan_time);
  std::time_t hour = HourStart(sent);
  std::time_t current = HourStart(std::chrono::system_clock::to_time_t(now));
  std::tm day = ChatReportLocalTm(sent);
  // The folders are the server's name and the day on which the message was sent.
  std::string prefix = fmt::format("{}/{:04}{:02}{:02}/", consts::NameOf(consts::ServerMap, server),
                                   day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
  auto key = [&](std::time_t h) {
    std::tm tm = ChatReportLocalTm(h);
    return fmt::format("{}chat.{:04}{:02}{:02}{:02}.log", prefix, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour);
  };
  std::vector<std::string> keys{key(hour - 3600)};
  if (hour < current) keys.push_back(key(hour));
  if (hour + 3600 < current) keys.push_back(key(hour + 3600));
  return keys;
}

// Accepts folder/8 digits/chat.10 digits.log, the form ChatLogKeys builds. The folder must be a
// known server name or empty, and a further slash fails because it would fall among the digits.
bool IsChatLogKey(std::string_view path) {
  std::size_t first = path.find('/');
  if (first == std::string_view::npos) return false;
  std::size_t second = path.find('/', first + 1);
  if (second == std::string_view::npos) return false;
  std::string_view folder = path.substr(0, first);
  std::string_view date = path.substr(first + 1, second - first - 1);
  std::string_view file = path.substr(second + 1);
  bool known_folder = folder.empty() || std::any_of(consts::ServerMap.begin(), consts::ServerMap.end(),
                                                    [&](const consts::CodeName& e) { return e.name == folder; });
  // The name's fixed parts take 5 and 4 characters, leaving size minus 9 for the digits. For
  // "chat.log" that subtraction wraps round to a huge length, but substr stops at the end and
  // "log" fails the digit test.
  return known_folder && AllDigits(date, 8) && file.starts_with("chat.") && file.ends_with(".log") &&
         AllDigits(file.substr(5, file.size() - 9), 10);
}

// Turns report rows into JSON items with names and log keys added, changing the rows on the way.
// The clock is read once, so that all rows of a reply agree on which hours have ended.
Result<boost::json::array> handlerRet(std::vector<model::ChatReportLog>& records, const ChatReportDeps& deps) {
  auto now = deps.now();
  std::map<std::int32_t, std::string> names = deps.server_names();
  boost::json::array out;
  out.reserve(records.size());
  std::size_t n = 0;
  for (model::ChatReportLog& r : records) {
    // A row may cost a statement: a whole table's worth stops once nobody waits for it.
    if (n++ % kRowsPerLook == 0)
      if (auto go = ExportGoesOn(); !go) return std::unexpected(go.error());
    // Must come before the row is turned into JSON, so that the item carries the numbers found and
    // not 0.
    if (auto filled = FillReportServers(r, deps); !filled) return std::unexpected(filled.error());
    boost::json::object item = orm::RecordToJson(model::ChatReportLog::Meta(), &r);
    item["server_name"] = NameOr(names, r.ServerID);
    item["clan_server_name"] = NameOr(names, r.ClanServerID);
    item["clan_channel_name"] = consts::NameOf(consts::ChannelMap, r.ClanChatChannel);
    boost::json::array keys;
    // The keys follow the server of the reported player, as it was that player's message.
    for (std::string& k : ChatLogKeys(r.ClanTime, r.ClanServerID, now)) keys.emplace_back(std::move(k));
    item["chat_logs"] = std::move(keys);
    out.push_back(std::move(item));
  }
  return out;
}

// Writes the rows of the query to a sheet batch by batch, so the whole table need not be held in
// memory. read_failed tells the caller whether an error came from reading the rows or from a later
// step.
Result<ExcelDownload> Export(const orm::Do<model::ChatReportLog>& ordered, const ChatReportDeps& deps,
                             bool& read_failed) {
  const std::map<std::int32_t, std::string> names = deps.server_names();
  return SheetExport(ExportFileName("聊天举报记录", deps.now()), kReportColumns, [&](xlsx::Sheet& sheet) -> Result<void> {
    OverlappedBatches<ReportBatch> batches(
        [&](ReportBatch& batch) {
          // Clears an error left from earlier use, so that it is not taken for one of this batch.
          batch.failed.reset();
          for (model::ChatReportLog& r : batch.rows) {
            if (auto filled = FillReportServers(r, deps); !filled) {
              batch.failed = filled.error();
              return;
            }
          }
        },
        [&](ReportBatch& batch) -> Result<void> {
          // A batch with a failed look-up is not written; its error ends the export.
          if (batch.failed) return std::unexpected(*batch.failed);
          return AppendRows(sheet, batch.rows, [&](const model::ChatReportLog& r) { return ReportCells(r, names); });
        });
    batches.Filling().rows.reserve(kReportBatchRows);
    // Finish is reached only after a read that succeeded; a failed read returns its own error.
    if (auto read = ReadIntoBatches<model::ChatReportLog>(ordered.UnderlyingDB(), batches, kReportBatchRows, read_failed);
        !read)
      return read;
    return batches.Finish();
  });
}

// Builds one filtered and ordered query and uses it for the count, the page and the export, so
// that all three cover the same reports.
ListOrExport chatReportService::List(const forms::ChatReportListReq& req) const {
  auto t = query::Use(config::DB()).ChatReportLog();
  orm::Do<model::ChatReportLog> s = t;
  if (req.PlayerId > 0) s = s.Where(t.PlayerID.Eq(req.PlayerId));
  if (req.ClanPlayerId > 0) s = s.Where(t.ClanPlayerID.Eq(req.ClanPlayerId));
  if (req.ServerId != 0) s = s.Where(t.ServerID.Eq(req.ServerId));
  if (req.ClanServerId != 0) s = s.Where(t.ClanServerID.Eq(req.ClanServerId));
  if (req.ClanChatChannel != 0) s = s.Where(t.ClanChatChannel.Eq(req.ClanChatChannel));
  if (req.CreateTime && req.CreateTime->size() == 2)
    s = s.Where(t.CreateTime.Between((*req.CreateTime)[0], (*req.CreateTime)[1]));
  if (req.ClanTime && req.ClanTime->size() == 2) s = s.Where(t.ClanTime.Between((*req.ClanTime)[0], (*req.ClanTime)[1]));

  // Sorters apply in the order of the request, and unknown fields are skipped. A request for
  // clan_time gives clan_time, then id descending; one that names id gets no second id order.
  bool by_id = false;
  for (const forms::SorterModel& sorter : req.Sorter) {
    orm::Expr column;
    if (sorter.Field == "id") column = t.ID;
    else if (sorter.Field == "clan_time") column = t.ClanTime;
    else if (sorter.Field == "create_time") column = t.CreateTime;
    else continue;
    s = s.Order(sorter.Descending() ? column.Desc() : column);
    by_id = by_id || sorter.Field == "id";
  }
  // The id last, newest first, unless a sorter already ordered by it: reports of one time keep
  // one place across pages.
  if (!by_id) s = s.Order(t.ID.Desc());

  // Exports pass this check too: a page or size that is refused ends the request even though the
  // export does not use them.
  auto checked = forms::CalculatePage(req.Page, req.PerPage, "pageSize");
  if (!checked) return utility::Err(utility::kCodeBadInput, checked.error().message);
  const forms::Paging& p = *checked;
  auto total = s.Count();
  if (!total) return ChatReportFailed("查询出错 count", total.error());

  if (req.IsExport == 1) {
    // An empty result is answered with a message instead of a sheet that has only its headings.
    if (*total < 1) return ChatReportFailed(kNothingToExport, Error(std::string(kNothingToExport)));
    if (auto go = ExportGoesOn(); !go) return ChatReportFailed("查询出错 lists", go.error());
    bool read_failed = false;
    auto download = Export(s, deps_, read_failed);
    // The flag set during the export picks the message: a failed read or a failed sheet.
    if (!download) return ChatReportFailed(read_failed ? "查询出错 lists" : "生成Excel表错误", download.error());
    return std::move(*download);
  }

  std::vector<model::ChatReportLog> rows;
  if (*total > 0) {
    auto page = s.Offset(p.Offset).Limit(p.PerPage).Find();
    if (!page) return ChatReportFailed("查询出错 list", page.error());
    rows = std::move(*page);
  }
  auto items = handlerRet(rows, deps_);
  if (!items) return ChatReportFailed("处理数据错误", items.error());
  return Ok("OK", PageWithCount(p, *total, std::move(*items)));
}

// Returns up to 50 messages of a channel next to a chat id: up to and including CurrentId, before
// BeforeId, or after LaterId, in each case with the lowest chat id first.
utility::Response chatReportService::LogList(const forms::ChatLogListReq& req) const {
  auto t = query::Use(config::DB()).ChatMsgLog();
  orm::Do<model::ChatMsgLog> s = t.Where(t.ChatChannel.Eq(req.ChatChannel));
  // Channel 4 is read across all servers; other channels are limited to the server asked for.
  if (req.ChatChannel != 4) s = s.Where(t.SeverID.Eq(req.ServerId));
  std::string id = ChatIdNumber(t);
  // Messages may share a chat id: the row id decides among them.
  if (req.CurrentId != 0)
    s = s.Where(orm::Cond(id + " <= ?", {orm::Value(req.CurrentId)})).Order(orm::Expr(id + " DESC"), t.ID.Desc());
  if (req.BeforeId != 0)
    s = s.Where(orm::Cond(id + " < ?", {orm::Value(req.BeforeId)})).Order(orm::Expr(id + " DESC"), t.ID.Desc());
  if (req.LaterId != 0) s = s.Where(orm::Cond(id + " > ?", {orm::Value(req.LaterId)})).Order(orm::Expr(id), t.ID);
  auto rows = s.Offset(0).Limit(kContextRows).Find();
  if (!rows) return ChatReportFailed("查询出错 list", rows.error());
  // The nearest earlier messages are found by reading downwards, then turned round for display.
  // With BeforeId 100 and ids 1 to 99 the query reads 99 down to 50 and the reply runs from 50 to
  // 99. LaterId already reads upwards.
  if (req.CurrentId != 0 || req.BeforeId != 0) std::reverse(rows->begin(), rows->end());
  // No messages are sent as null, not as an empty array.
  if (rows->empty()) return Ok("OK", boost::json::value(nullptr));
  return Ok("OK", orm::ToJson(*rows));
}

utility::Response chatReportService::ChatMsgList(const forms::ChatMsgListReq& req) const {
  auto t = query::Use(config::DB()).ChatMsgLog();
  orm::Do<model::ChatMsgLog> s = t;
  if (req.ServerId != 0) s = s.Where(t.SeverID.Eq(req.ServerId));
  // A 0 among the channels stands for every channel.
  if (!req.ChatChannel.empty() && std::find(req.ChatChannel.begin(), req.ChatChannel.end(), 0) == req.ChatChannel.end())
    s = s.Where(t.ChatChannel.In(orm::DistinctIds(req.ChatChannel)));  // each once: a request may repeat them
  if (req.PlayerId != 0) s = s.Where(t.PlayerID.Eq(req.PlayerId));
  if (req.CreateTime && req.CreateTime->size() == 2)
    s = s.Where(t.CreateTime.Between((*req.CreateTime)[0], (*req.CreateTime)[1]));

  auto checked = forms::CalculatePage(req.Page, req.PerPage, "pageSize");
  if (!checked) return utility::Err(utility::kCodeBadInput, checked.error().message);
  const forms::Paging& p = *checked;
  auto total = s.Count();
  if (!total) return ChatReportFailed("查询出错 count", total.error());
  boost::json::array list;
  if (*total > 0) {
    auto rows = s.Order(orm::Expr(ChatIdNumber(t) + " DESC"), t.ID.Desc()).Offset(p.Offset).Limit(p.PerPage).Find();
    if (!rows) return ChatReportFailed("查询出错 list", rows.error());
    // The server names are fetched only once there are rows to name.
    std::map<std::int32_t, std::string> names = deps_.server_names();
    for (const model::ChatMsgLog& r : *rows) {
      forms::ChatMsgListRet item{.ID = r.ID,
                                 .PlayerID = r.PlayerID,
                                 .NickName = r.NickName,
                                 .HeadID = r.HeadID,
                                 .FrameID = r.FrameID,
                                 .HeadImg = r.HeadImg,
                                 .CreateTime = r.CreateTime,
                                 .ChatChannel = r.ChatChannel,
                                 .ChannelName = std::string(consts::NameOf(consts::ChannelMap, r.ChatChannel)),
                                 .ChatID = r.ChatID,
                                 .Content = r.Content,
                                 .SeverID = r.SeverID,
                                 .ServerName = NameOr(names, r.SeverID)};
      list.push_back(boost::json::value_from(item));
    }
  }
  return Ok("OK", PageWithCount(p, *total, std::move(list)));
}

// Streams one log file into the sink. A returned text is an error the caller can still show, given
// only while the sink has not been started; nullopt means that the sink was used, whether the file
// came through whole or not.
std::optional<std::string> chatReportService::DownloadLog(const forms::DownloadChatLogReq& req, LogFileSink& out) const {
  // Only the keys the report list hands out: the bucket holds more than chat logs.
  if (req.Path.empty() || !IsChatLogKey(req.Path)) return "参数错误";
  // The check above guarantees two slashes, so rfind finds one and the name is what follows the
  // last.
  std::string file_name = req.Path.substr(req.Path.rfind('/') + 1);
  // Both an unset function and one that returns no bucket count as not configured.
  config::CosPtr bucket = deps_.chat_log_bucket ? deps_.chat_log_bucket() : nullptr;
  if (!bucket) return std::string(kLogFetchFailed) + "没有配置cos";

  bool begun = false, no_length = false;
  auto fetched = bucket->GetObjectStream(req.Path, {.begin =
                                                        [&](std::int64_t length) {
                                                          // The sink must be told the length at the start, so
                                                          // an object of unknown length is refused before the
                                                          // sink is touched; the flag keeps the reason for the
                                                          // message below.
                                                          if (length < 0) {
                                                            no_length = true;
                                                            return false;
                                                          }
                                                          // Set before Begin is called, so a Begin that fails
                                                          // also counts as started and no error text follows
                                                          // it.
                                                          begun = true;
                                                          return out.Begin(file_name, length);
                                                        },
                                                    .body = [&](std::string_view piece) { return out.Write(piece); }});
  if (fetched) return std::nullopt;
  // The sink already has the file's name and length, so an error text can no longer take its
  // place; the break is only logged.
  if (begun) {
    log::Warn("DownloadLog {}: the file broke off: {}", req.Path, fetched.error().message);
    return std::nullopt;
  }
  return std::string(kLogFetchFailed) + (no_length ? "the store sent no length" : fetched.error().message);
}

}  // namespace plindor::service
