#include "plindor/service/accounts/fighting.hpp"

#include "plindor/config/db.hpp"
#include "plindor/forms/shared.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/platform/tasks/fan_out.hpp"
#include "plindor/schema/model/routing.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/accounts/log_conditions.hpp"
#include "plindor/service/accounts/month_union.hpp"
#include "plindor/service/core/user_envelope.hpp"

#include <boost/json/value_from.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <ctime>

namespace plindor::service {

const sFighting Fighting;

namespace {

constexpr std::size_t kMaxFetchTasks = 100;
constexpr std::string_view kFetchFailed = "从cos中获取extra发生错误";
constexpr std::string_view kBodyFailed = "读取cos数据出错";

// The spreadsheet's own default width; a width of 0 would hide the column.
constexpr double kDefaultWidth = 8.43;
const std::array<xlsx::Column, 8> kColumns{{
    {"A", "ID", kDefaultWidth},     {"B", "玩家ID", kDefaultWidth}, {"C", "埋点ID", kDefaultWidth},
    {"D", "关卡ID", kDefaultWidth}, {"E", "房间ID", kDefaultWidth}, {"F", "困难度", kDefaultWidth},
    {"G", "其他参数", 150},         {"H", "埋点触发时间", 25},
}};

utility::Response Failed(std::string_view msg, const Error& e) {
  return utility::Err(utility::kCodeBadInput, std::string(msg), e);
}

bool IsInline(const std::string& extra) { return extra.find('{') != std::string::npos; }

model::TableFilter<model::ChapterLogsUserDetail> RowFilter(const FightingFilter& f) {
  return [f](const orm::TypedQuery<model::ChapterLogsUserDetail>& t) {
    orm::Do<model::ChapterLogsUserDetail> s = t;
    if (f.user_id > 0) s = s.Where(t.UserID.Eq(f.user_id));
    if (f.id > 0) s = s.Where(t.ID.Eq(f.id));
    if (f.event_at.size() == 2) s = s.Where(Between64(t.EventAt, f.event_at[0], f.event_at[1]));
    if (f.chapter_id > 0) s = s.Where(t.ChapterID.Eq(f.chapter_id));
    if (f.difficulty >= 0) s = s.Where(t.Difficulty.Eq(f.difficulty));
    return s;
  };
}

// Every monthly table's events under the filter, as one set.
Result<orm::DB> Events(const orm::DB& db, const model::TableFilter<model::ChapterLogsUserDetail>& filter) {
  auto tables = model::ChapterLogsUserDetailTables(db);
  if (!tables) return std::unexpected(tables.error());
  log::Warn("tables:[{}]", fmt::join(*tables, " "));
  return model::UnionOf<model::ChapterLogsUserDetail>(db, *tables, filter);
}

enum class FetchStep { Request, Body };
struct FetchError {
  FetchStep step;
  Error error;
};

// The object's content; a failure says whether the store refused it or its body broke off.
std::expected<std::string, FetchError> FetchObject(const config::CosPtr& bucket, const std::string& key) {
  if (!bucket) return std::unexpected(FetchError{FetchStep::Request, Error("没有配置cos")});
  std::string body;
  bool begun = false;
  auto r = bucket->GetObjectStream(key, {.begin = [&](std::int64_t) { return begun = true; },
                                         .body = [&](std::string_view piece) {
                                           body.append(piece);
                                           return true;
                                         }});
  if (!r) return std::unexpected(FetchError{begun ? FetchStep::Body : FetchStep::Request, r.error()});
  return body;
}

std::string LocalDateTime(std::int64_t unix) {
  std::time_t t = static_cast<std::time_t>(unix);
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

std::string FileStamp(std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

}  // namespace

FightingDeps DefaultFightingDeps() {
  return {.now = [] { return std::chrono::system_clock::now(); }, .bucket = config::InitCOSClient};
}

std::vector<std::pair<std::size_t, std::size_t>> FetchRanges(std::size_t n) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  if (n == 0) return ranges;
  const std::size_t w = std::min(n, kMaxFetchTasks), q = n / w;
  for (std::size_t i = 0; i < w; ++i) ranges.emplace_back(i * q, i + 1 == w ? n : (i + 1) * q);
  return ranges;
}

utility::Response sFighting::List(const orm::Context& ctx, std::int64_t page, std::int64_t page_size,
                                  const FightingFilter& filter) const {
  orm::DB db = orm::DB(config::DB()).WithContext(ctx);
  auto tables = model::ChapterLogsUserDetailTables(db);
  if (!tables) return Failed("查询出错 unionModel", tables.error());
  log::Warn("tables:[{}]", fmt::join(*tables, " "));
  const auto rows_of = RowFilter(filter);
  auto count = CountOfTables<model::ChapterLogsUserDetail>(db, *tables, rows_of);
  if (!count) return Failed("查询出错 count", count.error());
  forms::Paging paging = forms::CalculatePage(page, page_size);
  forms::ListRes res;
  res.Page = paging.Page;
  res.PerPage = paging.PerPage;
  res.PageCount = forms::PageCount(*count, paging.PerPage);
  if (*count > 0) {
    std::vector<model::ChapterLogsUserDetail> rows;
    auto read = PageOfTables<model::ChapterLogsUserDetail>(db, *tables, rows_of,
                                                           [](const auto& t) { return t.EventAt.Desc(); }, paging)
                    .Scan(rows);
    if (!read) return Failed("查询出错 lists", read.error());
    res.List = orm::ToJson(rows);
  }
  return Ok("OK", boost::json::value_from(res));
}

utility::Response sFighting::GetExtra(const orm::Context& ctx, const std::string& extra) const {
  if (IsInline(extra)) return Ok("OK", boost::json::value(extra));
  // Only a key that an event names is served: the bucket holds more than battle payloads.
  orm::DB db = orm::DB(config::DB()).WithContext(ctx);
  auto events = Events(db, [&](const orm::TypedQuery<model::ChapterLogsUserDetail>& t) {
    return t.Where(t.Extra.Eq(extra)).Limit(1);
  });
  if (!events) return Failed("查询出错 unionModel", events.error());
  std::vector<model::ChapterLogsUserDetail> named;
  auto found = events->Limit(1).Scan(named);
  if (!found) return Failed(kFetchFailed, found.error());
  if (named.empty()) return Failed(kFetchFailed, Error("no battle event holds this key"));

  auto content = FetchObject(deps_.bucket(), extra);
  if (!content) return Failed(content.error().step == FetchStep::Body ? kBodyFailed : kFetchFailed, content.error().error);
  return Ok("OK", boost::json::value(std::move(*content)));
}

ListOrExport sFighting::Export(const orm::Context& ctx, const FightingFilter& filter) const {
  orm::DB db = orm::DB(config::DB()).WithContext(ctx);
  auto events = Events(db, RowFilter(filter));
  if (!events) return Failed("查询出错 unionModel", events.error());
  auto t = query::Use(db).ChapterLogsUserDetail();
  std::vector<model::ChapterLogsUserDetail> rows;
  if (auto read = events->Order({t.EventAt.Desc()}).Scan(rows); !read) return Failed("查询出错 lists", read.error());

  const config::CosPtr bucket = deps_.bucket();
  bool needs_bucket = false;
  for (const auto& r : rows) needs_bucket = needs_bucket || !IsInline(r.Extra);
  if (needs_bucket && !bucket) log::Warn("{} err:没有配置cos", kFetchFailed);
  if (needs_bucket && bucket) {
    std::vector<std::function<void()>> fetches;
    for (auto [from, to] : FetchRanges(rows.size())) {
      fetches.push_back([&rows, &bucket, from, to] {
        for (std::size_t i = from; i < to; ++i) {
          if (IsInline(rows[i].Extra)) continue;
          auto content = FetchObject(bucket, rows[i].Extra);
          if (content) {
            rows[i].Extra = std::move(*content);
            continue;
          }
          log::Warn("{} err:{}", content.error().step == FetchStep::Body ? kBodyFailed : kFetchFailed,
                    content.error().error.message);
        }
      });
    }
    tasks::Shared().RunAll(std::move(fetches));
  }

  auto download = SheetExport(fmt::format("玩家({})战斗数据导出_{}.xlsx", filter.user_id, FileStamp(deps_.now())), kColumns,
                              [&](xlsx::Sheet& sheet) -> Result<void> {
    for (const auto& r : rows) {
      std::array<xlsx::Cell, 8> row{xlsx::Number(r.ID),        xlsx::Number(r.UserID),
                                    xlsx::Number(r.EventID),   xlsx::Number(r.ChapterID),
                                    xlsx::Number(r.RoomID),    std::string(r.Difficulty == 0 ? "简单" : "困难"),
                                    r.Extra,                   LocalDateTime(r.EventAt)};
      if (auto ok = sheet.AppendRow(row); !ok) return ok;
    }
    return {};
  });
  if (!download) return Failed("导出失败", download.error());
  return std::move(*download);
}

}  // namespace plindor::service
