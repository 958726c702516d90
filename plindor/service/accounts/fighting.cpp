/*
 * Reads battle events spread over month tables and answers them as a page, as one event's payload,
 * or as a workbook. An event's Extra holds either the payload itself or the key of an object in
 * the bucket: the page hands it on as stored, while the single look-up and the workbook fetch the
 * object. RowFilter builds the one condition that paging and export apply to the tables. The
 * export first settles its statements in ExportSources, then passes rows in batches through
 * FetchPayloads to the sheet. A failed fetch ends a single look-up but not an export.
 */
#include "plindor/service/accounts/fighting.hpp"

#include "plindor/config/db.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/forms/player_answers.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/exact.hpp"
#include "plindor/platform/orm/scan.hpp"
#include "plindor/platform/tasks/fan_out.hpp"
#include "plindor/schema/model/routing.hpp"
#include "plindor/service/accounts/log_conditions.hpp"
#include "plindor/service/accounts/month_union.hpp"
#include "plindor/service/core/user_envelope.hpp"

#include <boost/describe/class.hpp>
#include <boost/json/value_from.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <optional>
#include <utility>

namespace plindor::service {

const sFighting Fighting;

namespace {

constexpr std::size_t kMaxFetchTasks = 100;
constexpr std::string_view kExtraFetchFailed = "从cos中获取extra发生错误";
constexpr std::string_view kBodyFailed = "读取cos数据出错";

// The spreadsheet's own default width; a width of 0 would hide the column.
constexpr double kDefaultWidth = 8.43;
// The order has to match the row array that write_batch fills in the export, since cells and
// headings are paired by position only.
const std::array<xlsx::Column, 8> kColumns{{
    {"A", "ID", kDefaultWidth},     {"B", "玩家ID", kDefaultWidth}, {"C", "埋点ID", kDefaultWidth},
    {"D", "关卡ID", kDefaultWidth}, {"E", "房间ID", kDefaultWidth}, {"F", "困难度", kDefaultWidth},
    {"G", "其他参数", 150},         {"H", "埋点触发时间", 25},
}};

utility::Response FightingFailed(std::string_view msg, const Error& e) {
  return utility::Err(utility::kCodeBadInput, std::string(msg), e);
}

// A brace anywhere in the text marks it as the payload itself; text without one is taken for a
// bucket key.
bool IsInline(const std::string& extra) { return extra.find('{') != std::string::npos; }

// Ids of zero or below set no condition. Difficulty is tested with >= 0 because 0 is a real level,
// so a caller that wants every level must pass a negative number. The filter is captured by value,
// so the returned function stays valid after the caller's filter is gone.
model::TableFilter<model::ChapterLogsUserDetail> RowFilter(const FightingFilter& f) {
  return [f](const orm::TypedQuery<model::ChapterLogsUserDetail>& t) {
    orm::Do<model::ChapterLogsUserDetail> s = t;
    if (f.user_id > 0) s = s.Where(t.UserID.Eq(f.user_id));
    if (f.id > 0) s = s.Where(t.ID.Eq(f.id));
    // A time range counts only when both ends are given; a list of any other length is ignored
    // rather than refused.
    if (f.event_at.size() == 2) s = s.Where(Between64(t.EventAt, f.event_at[0], f.event_at[1]));
    if (f.chapter_id > 0) s = s.Where(t.ChapterID.Eq(f.chapter_id));
    if (f.difficulty >= 0) s = s.Where(t.Difficulty.Eq(f.difficulty));
    return s;
  };
}

enum class FetchStep { Request, Body };
struct FetchError {
  FetchStep step;
  Error error;
};

// The object's content; a failure says whether the store refused it or its body broke off.
std::expected<std::string, FetchError> FetchObject(const config::CosPtr& bucket, const std::string& key) {
  // A missing bucket counts as a failed request, so it is reported with the same text as an object
  // the store refused.
  if (!bucket) return std::unexpected(FetchError{FetchStep::Request, Error("没有配置cos")});
  std::string body;
  bool begun = false;
  // The assignment doubles as the callback's answer: it notes that the body has begun and returns
  // true. That flag is what later separates a refused request from a broken body.
  auto r = bucket->GetObjectStream(key, {.begin = [&](std::int64_t) { return begun = true; },
                                         .body = [&](std::string_view piece) {
                                           body.append(piece);
                                           return true;
                                         }});
  // Whatever part of the body had arrived is dropped, so a caller never takes a cut-off payload
  // for a whole one.
  if (!r) return std::unexpected(FetchError{begun ? FetchStep::Body : FetchStep::Request, r.error()});
  return body;
}

// Rows an export decodes and fetches the payloads of before writing them: a few rounds of at
// most 100 fetches, while the day's other rows wait in the database's result.
constexpr std::size_t kExportBatch = 1000;

// A batch of the battle export's rows.
struct FightBatch {
  std::vector<model::ChapterLogsUserDetail> rows;
};

// The number of matching rows in one table and their least and greatest EventAt. The member names
// equal the aliases in the select of ExportSources and have to change together with them.
struct EventSpan {
  std::int64_t rows = 0;
  std::int64_t first = 0;
  std::int64_t last = 0;
};
BOOST_DESCRIBE_STRUCT(EventSpan, (), (rows, first, last))

// The statements that give the export's rows newest first. A month table whose events all lie
// after the next one's is read on its own in event order (an index walk); only tables whose
// events interleave are read through one union, which the database must sort payloads and all.
Result<std::vector<orm::DB>> ExportSources(const orm::DB& db, const std::vector<std::string>& tables,
                                           const model::TableFilter<model::ChapterLogsUserDetail>& filter) {
  // One slot per table, sized before the tasks start: each task writes only its own slot, so no
  // lock is needed and no write can move another's slot.
  std::vector<Result<EventSpan>> spans(tables.size(), EventSpan{});
  std::vector<std::function<void()>> reads;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    reads.push_back([&, i] {
      orm::TypedQuery<model::ChapterLogsUserDetail> t = orm::TypedQuery<model::ChapterLogsUserDetail>(db).Table(tables[i]);
      const std::string at = t.EventAt.Sql();
      EventSpan span;
      // MIN and MAX over no rows are NULL, which COALESCE turns into 0. A span of 0 to 0 therefore
      // says nothing by itself; the row count tells whether the table has matches.
      auto read = filter(t).UnderlyingDB()
                      .Select(std::vector<orm::Expr>{orm::Expr("COUNT(*)").As("rows"),
                                                     orm::Expr("COALESCE(MIN(" + at + "),0)").As("first"),
                                                     orm::Expr("COALESCE(MAX(" + at + "),0)").As("last")})
                      .Scan(span);
      spans[i] = read ? Result<EventSpan>(span) : std::unexpected(read.error());
    });
  }
  tasks::Shared().RunAll(std::move(reads));

  std::vector<std::size_t> filled;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    if (!spans[i]) return std::unexpected(spans[i].error());
    // Tables without matches are left out, as their 0 to 0 span would distort the comparison
    // below.
    if (spans[i]->rows > 0) filled.push_back(i);
  }
  // With the latest events first, comparing neighbours is enough: a table that starts after the
  // next one's last event also starts after the last event of those further down.
  std::stable_sort(filled.begin(), filled.end(), [&](std::size_t a, std::size_t b) { return spans[a]->last > spans[b]->last; });
  bool apart = true;
  // The comparison is strict. Spans 200 to 300 and 100 to 199 are apart, as 200 > 199; with 100 to
  // 200 the second 200 is shared and the union is used. With one table or none the loop does not
  // run and they count as apart.
  for (std::size_t k = 1; k < filled.size(); ++k) apart = apart && spans[filled[k - 1]]->first > spans[filled[k]]->last;

  orm::TypedQuery<model::ChapterLogsUserDetail> any(db);
  std::vector<orm::DB> sources;
  if (!apart) {
    std::vector<std::string> names;
    for (std::size_t i : filled) names.push_back(tables[i]);
    sources.push_back(model::UnionOf<model::ChapterLogsUserDetail>(db, names, filter).Order({any.EventAt.Desc()}));
    return sources;
  }
  // The order of filled carries the order between tables, so the caller must read the sources in
  // sequence. With no matching rows the list stays empty and the workbook gets no data rows.
  for (std::size_t i : filled) {
    orm::TypedQuery<model::ChapterLogsUserDetail> t = any.Table(tables[i]);
    sources.push_back(filter(t).Order(t.EventAt.Desc()).UnderlyingDB());
  }
  return sources;
}

// Replaces each stored key of `rows` by its object's content, at most 100 fetches at once; a
// failed fetch is logged and leaves the key.
void FetchPayloads(const config::CosPtr& bucket, std::vector<model::ChapterLogsUserDetail>& rows) {
  std::vector<std::function<void()>> fetches;
  // The ranges do not overlap, so the tasks change different rows of the shared vector without a
  // lock. The vector must not grow or shrink until RunAll is done.
  for (auto [from, to] : FetchRanges(rows.size())) {
    fetches.push_back([&rows, &bucket, from, to] {
      for (std::size_t i = from; i < to; ++i) {
        if (IsInline(rows[i].Extra)) continue;
        auto content = FetchObject(bucket, rows[i].Extra);
        if (content) {
          rows[i].Extra = std::move(*content);
          continue;
        }
        log::Warn("{} err:{}", content.error().step == FetchStep::Body ? kBodyFailed : kExtraFetchFailed,
                  content.error().error.message);
      }
    });
  }
  tasks::Shared().RunAll(std::move(fetches));
}

// Takes Unix seconds. localtime_r fills the local tm instead of a buffer shared by the process, so
// concurrent requests cannot overwrite each other's time.
std::string LocalDateTime(std::int64_t unix) {
  std::time_t t = static_cast<std::time_t>(unix);
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

// Local time without separators, fit for a file name: 5 March 2024, 07:08:09 gives 20240305070809.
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
  // Without this return w would be 0 and the division below would divide by zero.
  if (n == 0) return ranges;
  const std::size_t w = std::min(n, kMaxFetchTasks), q = n / w;
  // The last range also takes the remainder. For n = 205, w is 100 and q is 2: the ranges run 0 to
  // 2, 2 to 4 and so on, and the last is 198 to 205. For n up to 100 each range holds one row.
  for (std::size_t i = 0; i < w; ++i) ranges.emplace_back(i * q, i + 1 == w ? n : (i + 1) * q);
  return ranges;
}

utility::Response sFighting::List(const orm::Context& ctx, std::int64_t page, std::int64_t page_size,
                                  const FightingFilter& filter) const {
  auto paging = forms::CalculatePage(page, page_size, "pageSize");
  if (!paging) return utility::Err(utility::kCodeBadInput, paging.error().message);
  orm::DB db = orm::DB(config::DB()).WithContext(ctx);
  auto tables = model::ChapterLogsUserDetailTables(db);
  if (!tables) return FightingFailed("查询出错 unionModel", tables.error());
  log::Warn("tables:[{}]", fmt::join(*tables, " "));
  const auto rows_of = RowFilter(filter);
  // ID breaks ties between events of the same EventAt, which could otherwise change places between
  // two page requests.
  auto read = CountAndPageOfTables<model::ChapterLogsUserDetail>(
      db, *tables, rows_of, {[](const auto& t) { return t.EventAt.Desc(); }, [](const auto& t) { return t.ID.Desc(); }},
      *paging);
  if (!read.count) return FightingFailed("查询出错 count", read.count.error());
  auto res = forms::ListHead(*paging, *read.count);
  // A failed row read matters only when the count found something; with a count of zero the answer
  // is the bare head.
  if (*read.count > 0) {
    if (!read.read) return FightingFailed("查询出错 lists", read.read.error());
    boost::json::array list;
    list.reserve(read.rows.size());
    for (const model::ChapterLogsUserDetail& r : read.rows)
      list.push_back(boost::json::value_from(forms::FightingRow{
          .ID = r.ID, .ServerID = r.ServerID, .UserID = r.UserID, .EventID = r.EventID, .ChapterID = r.ChapterID,
          .RoomID = r.RoomID, .UserCreatedAt = r.UserCreatedAt, .EventAt = r.EventAt, .Extra = r.Extra,
          .Token = r.Token, .Difficulty = r.Difficulty, .EventAtNs = r.EventAtNs}));
    res.List = std::move(list);
  }
  return Ok("OK", boost::json::value_from(std::move(res)));
}

utility::Response sFighting::GetExtra(const orm::Context& ctx, const std::string& extra) const {
  // Text that is already a payload goes straight back, without touching the database or the
  // bucket.
  if (IsInline(extra)) return Ok("OK", boost::json::value(extra));
  // Only a key that an event names is served: the bucket holds more than battle payloads. The
  // key is compared byte for byte, as the bucket compares it, not under the column's collation
  // (case, trailing blanks); the collated half finds the rows through the key's prefix index. The
  // newest month is searched first, where the events an operator opens mostly are, and the search
  // ends at the first event that names the key.
  orm::DB db = orm::DB(config::DB()).WithContext(ctx);
  auto tables = model::ChapterLogsUserDetailTables(db);
  if (!tables) return FightingFailed("查询出错 unionModel", tables.error());
  log::Warn("tables:[{}]", fmt::join(*tables, " "));
  // A month that cannot be searched does not stop the search, since another may still hold the
  // key. If several fail, the error of the last one searched is kept.
  std::optional<Error> failure;
  bool held = false;
  for (auto table = tables->rbegin(); table != tables->rend() && !held; ++table) {
    auto t = orm::TypedQuery<model::ChapterLogsUserDetail>(db).Table(*table);
    std::vector<std::uint64_t> ids;
    auto found = t.Where(orm::EqExact(t.Extra, extra)).Limit(1).UnderlyingDB().Select(std::vector<orm::Expr>{orm::Expr(t.ID.Sql())}).Scan(ids);
    if (!found) failure = found.error();
    held = found && !ids.empty();
  }
  // With a month unread, the key cannot be said to be missing, so the read error is answered
  // before the message that no event holds it.
  if (!held && failure) return FightingFailed(kExtraFetchFailed, *failure);
  if (!held) return FightingFailed(kExtraFetchFailed, Error("no battle event holds this key"));

  auto content = FetchObject(deps_.bucket(), extra);
  if (!content) return FightingFailed(content.error().step == FetchStep::Body ? kBodyFailed : kExtraFetchFailed, content.error().error);
  return Ok("OK", boost::json::value(std::move(*content)));
}

ListOrExport sFighting::Export(const orm::Context& ctx, const FightingFilter& filter) const {
  orm::DB db = orm::DB(config::DB()).WithContext(ctx);
  auto tables = model::ChapterLogsUserDetailTables(db);
  if (!tables) return FightingFailed("查询出错 unionModel", tables.error());
  log::Warn("tables:[{}]", fmt::join(*tables, " "));
  auto sources = ExportSources(db, *tables, RowFilter(filter));
  if (!sources) return FightingFailed("查询出错 lists", sources.error());

  const config::CosPtr bucket = deps_.bucket();
  bool warned = false;
  // Payloads are fetched a batch at a time, so that an export holds two batches, not the day;
  // a batch's payloads are fetched while the batch before it is written.
  auto fetch_batch = [&](FightBatch& batch) {
    // A batch whose payloads are all inline needs no bucket, so it neither warns nor starts
    // fetches.
    bool needs_bucket = false;
    for (const auto& r : batch.rows) needs_bucket = needs_bucket || !IsInline(r.Extra);
    // The exchange runs only once the bucket is found missing, which limits the warning to one per
    // export. The rows then keep their keys in the payload column.
    if (needs_bucket && !bucket && !std::exchange(warned, true)) log::Warn("{} err:没有配置cos", kExtraFetchFailed);
    if (needs_bucket && bucket) FetchPayloads(bucket, batch.rows);
  };
  auto write_batch = [](xlsx::Sheet& sheet, const FightBatch& batch) -> Result<void> {
    for (const auto& r : batch.rows) {
      std::array<xlsx::Cell, 8> row{xlsx::Number(r.ID),        xlsx::Number(r.UserID),
                                    xlsx::Number(r.EventID),   xlsx::Number(r.ChapterID),
                                    xlsx::Number(r.RoomID),    std::string(r.Difficulty == 0 ? "简单" : "困难"),
                                    r.Extra,                   LocalDateTime(r.EventAt)};
      if (auto ok = sheet.AppendRow(row); !ok) return ok;
    }
    return {};
  };

  // Set only for a failed database read. SheetExport's own result does not separate that from a
  // failure to fill the sheet, and the two are answered with different texts below.
  std::optional<Error> read_failed;
  auto download = SheetExport(
      fmt::format("玩家({})战斗数据导出_{}.xlsx", filter.user_id, FileStamp(deps_.now())), kColumns,
      [&](xlsx::Sheet& sheet) -> Result<void> {
        // One batch object serves all sources, so rows reach the sheet in source order, newest
        // first across the months.
        OverlappedBatches<FightBatch> batches(fetch_batch, [&](FightBatch& batch) { return write_batch(sheet, batch); });
        batches.Filling().rows.reserve(kExportBatch);
        for (const orm::DB& source : *sources) {
          bool failed = false;
          auto read = ReadIntoBatches<model::ChapterLogsUserDetail>(source, batches, kExportBatch, failed);
          if (!read && failed) read_failed = read.error();
          if (!read) return read;
        }
        // Reached only after the last source was read without error; its result becomes the result
        // of the whole sheet.
        return batches.Finish();
      },
      true);
  // Tested before download, which has failed as well in this case and would give the general
  // export text.
  if (read_failed) return FightingFailed("查询出错 lists", *read_failed);
  if (!download) return FightingFailed("导出失败", download.error());
  // The dereferenced result is not a plain local name, so without the move the return would copy
  // the download.
  return std::move(*download);
}

}  // namespace plindor::service
