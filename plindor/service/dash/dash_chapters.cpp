// The chapter reports: the chapter pass sums of report_day_chapter_pass, the room funnel of one
// chapter and the death report over every design chapter, both read from the per-chapter log
// tables, and the chapter labels.
#include "plindor/config/db.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/forms/sortable.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/platform/cache/byte_lru.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/narrow.hpp"
#include "plindor/platform/orm/scan.hpp"
#include "plindor/platform/tasks/fan_out.hpp"
#include "plindor/schema/model/chapter_log.hpp"
#include "plindor/schema/model/chapter_log_table.hpp"
#include "plindor/schema/model/report_day_chapter_pass.hpp"
#include "plindor/schema/model/routing.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/chapter_tables.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/core/checked_sum.hpp"
#include "plindor/service/core/shared_read.hpp"
#include "plindor/service/dash/dash.hpp"
#include "plindor/service/dash/dash_args.hpp"
#include "plindor/utility/date.hpp"

#include <boost/describe/class.hpp>
#include <boost/json/value_from.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace plindor::service {

namespace {

constexpr std::int32_t deadEvent = 6;
constexpr std::int32_t kSettleEvent = 11;
// The chapter pass sums kept by day: about 30 KB a day of one filter at a few hundred rows a day.
constexpr std::size_t kChapterPassDayBytes = 32 << 20;

// A chapter's table, or no rows where the game has not made it yet.
Result<orm::TypedQuery<model::ChapterLog>> ChapterTable(std::int64_t chapter) {
  return model::TableOrNoRows<model::ChapterLog>(orm::DB(config::DB()), model::ChapterLogTableName(chapter));
}

// The server, flag and channel conditions the chapter log reads share.
orm::Do<model::ChapterLog> Narrowed(orm::Do<model::ChapterLog> s, const orm::TypedQuery<model::ChapterLog>& t,
                                    std::int64_t serverId, std::int32_t flag) {
  if (serverId > 0) s = s.Where(t.ServerID.Eq(serverId));
  if (flag >= 0) s = s.Where(t.Flag.Eq(flag));
  return s;
}

struct RoomRow {
  std::int64_t room_id = 0;
  std::int64_t players = 0;
};
BOOST_DESCRIBE_STRUCT(RoomRow, (), (room_id, players))

// A room's players in the funnel, and those of them who settled it.
struct RoomFunnelRow {
  std::int64_t room_id = 0;
  std::int64_t players = 0;
  std::int64_t settled = 0;
};
BOOST_DESCRIBE_STRUCT(RoomFunnelRow, (), (room_id, players, settled))

// One group of a read over several chapters' tables, with the chapter whose table it came from.
struct ChapterGroup {
  std::int64_t chapter = 0;
  std::int64_t chapter_id = 0;
  std::int64_t difficulty = 0;
  std::int64_t events = 0;
  std::int64_t players = 0;
};
BOOST_DESCRIBE_STRUCT(ChapterGroup, (), (chapter, chapter_id, difficulty, events, players))

// The day from `begin` that a time column falls on, as a statement's text with one placeholder.
template <class Column>
std::string DayFrom(const Column& column) {
  return "FLOOR((CAST(" + column.Sql() + " AS SIGNED) - ?) / 86400)";
}

// A report_day_chapter_pass row as listed: its day and its text's checksum (LENGTH and CRC32).
struct ChapterPassListed {
  std::int64_t id = 0;
  std::string day;
  std::int64_t length = 0;
  std::int64_t crc = 0;
};
BOOST_DESCRIBE_STRUCT(ChapterPassListed, (), (id, day, length, crc))

struct ChapterPassRow {
  std::int64_t id = 0;
  std::int64_t length = 0;
  std::int64_t crc = 0;
  std::string data;
};
BOOST_DESCRIBE_STRUCT(ChapterPassRow, (), (id, length, crc, data))

struct ChapterPassMark {
  std::int64_t id = 0;
  std::int64_t length = 0;
  std::int64_t crc = 0;
  bool operator==(const ChapterPassMark&) const = default;
};

// One index's sums, with the row (the latest by id) whose entry its labels came from: the labels
// stay those of the latest row whatever order the days are added in.
struct LabelledItem {
  ChapterItem item;
  std::int64_t row = 0;
};

Result<void> AddLabelled(std::map<std::int64_t, LabelledItem>& sums, const LabelledItem& from) {
  auto [at, fresh] = sums.try_emplace(from.item.Index, from);
  if (fresh) return {};
  LabelledItem& sum = at->second;
  const ChapterItem before = sum.item;
  if (auto r = AddChapterItem(sum.item, from.item); !r) return r;
  if (from.row < sum.row) {
    sum.item.ID = before.ID;
    sum.item.Diff = before.Diff;
  } else {
    sum.row = from.row;
  }
  return {};
}

// The sums of one day's rows under one filter, and the rows (id, text length and CRC32, in id
// order) they were made from.
struct ChapterPassDay {
  std::vector<ChapterPassMark> rows;
  std::vector<LabelledItem> items;  // by index
  std::size_t Bytes() const {
    return sizeof(*this) + rows.size() * sizeof(ChapterPassMark) + items.size() * sizeof(LabelledItem);
  }
};

// The kept days of every filter, kept by a checksum of their rows, not by the rows' text: a day
// is reused while its rows keep their ids and each its text's LENGTH and CRC32. A change that
// keeps both (a CRC32 can be matched on purpose) goes unseen until the day is given up or the
// back end restarts; only the game's own report job writes these rows. Beyond
// kChapterPassDayBytes the least recently used days are given up.
cache::ByteLru<ChapterPassDay>& ChapterPassDays() {
  // Never destroyed: requests may still read at exit.
  static auto* days = new cache::ByteLru<ChapterPassDay>(kChapterPassDayBytes);
  return *days;
}

// One day's rows summed as they stream in, in id order.
Result<std::shared_ptr<const ChapterPassDay>> ReadChapterPassDay(const orm::DB& statement) {
  const orm::TableMeta& meta = orm::RowMeta<ChapterPassRow>();
  auto day = std::make_shared<ChapterPassDay>();
  std::map<std::int64_t, LabelledItem> sums;
  std::vector<int> targets;
  Result<void> added;
  auto read = statement.ReadEach(orm::DB::Pick::All, [&](orm::ResultSet& cells) -> Result<void> {
    if (targets.empty()) targets = orm::ScanTargets(meta, cells);
    ChapterPassRow row;
    if (auto r = orm::DecodeRowTaking(meta, cells, 0, &row, targets); !r) return r;
    ChapterPassMerge one;
    if (added = one.Add(row.data); !added) {
      log::Info("result json.Unmarshal  err:{}", added.error().message);
      return added;
    }
    for (const ChapterItem& item : one.Items())
      if (added = AddLabelled(sums, {item, row.id}); !added) return added;
    day->rows.push_back({row.id, row.length, row.crc});
    return {};
  });
  if (!added) return std::unexpected(added.error());
  if (!read) return std::unexpected(read.error());
  day->items.reserve(sums.size());
  for (const auto& [index, sum] : sums) day->items.push_back(sum);
  return day;
}

}  // namespace

Result<std::vector<ChapterItem>> sDash::QueryChapterPassLog(const forms::GoodsReportReq& req) const {
  auto t = query::Use(config::DB()).ReportDayChapterPass();
  auto filter = Channel.Filter(req.ChannelId);
  if (!filter) return std::unexpected(filter.error());
  const ChannelFilter& channel = *filter;
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  auto narrowed = [&](orm::Do<model::ReportDayChapterPass> s) {
    s = channel.Apply(s, t.ChannelID);
    if (*server > 0) s = s.Where(t.ServerID.Eq(*server));
    if (req.Flag >= 0) s = s.Where(t.Flag.Eq(req.Flag));
    return s;
  };
  // A row's list runs to kilobytes, and most days of a range were summed for an earlier request:
  // the rows are listed with their id and their text's LENGTH and CRC32 only, and a day is read
  // again only when that checksum of one of its rows (or the set of its rows) changed since its
  // sums were kept. Operators asking for the same range share one merge.
  const std::string data = t.Data.Sql();
  orm::Do<model::ReportDayChapterPass> listed =
      narrowed(t.Where(t.Date.Between(req.Day, req.EndDay)))
          .Select(t.ID, orm::Expr("CAST(" + t.Date.Sql() + " AS CHAR)").As("day"),
                  orm::Expr("COALESCE(LENGTH(" + data + "), -1)").As("length"),
                  orm::Expr("COALESCE(CRC32(" + data + "), -1)").As("crc"))
          .Order(t.ID);
  const std::string scope = fmt::format("{}:{}\n{}\n{}\n", req.ChannelId.size(), req.ChannelId, *server, req.Flag);
  return SharedRead<std::vector<ChapterItem>>(
      "chapter pass", listed.UnderlyingDB(), [&](const orm::DB& list) -> Result<std::vector<ChapterItem>> {
        std::vector<ChapterPassListed> rows;
        if (auto r = list.Scan(rows); !r) return std::unexpected(r.error());
        std::map<std::string, std::vector<ChapterPassMark>> days;
        for (const ChapterPassListed& row : rows) days[row.day].push_back({row.id, row.length, row.crc});
        std::vector<std::shared_ptr<const ChapterPassDay>> summed;
        std::vector<std::string> missed;
        for (const auto& [day, marks] : days) {
          auto kept = ChapterPassDays().Find(scope + day);
          if (kept && std::ranges::equal(kept->rows, marks)) summed.push_back(std::move(kept));
          else missed.push_back(day);
        }
        // The days read again side by side, each through one statement with its sums; operators
        // whose ranges overlap share the read of a day they miss at once.
        std::vector<Result<std::shared_ptr<const ChapterPassDay>>> fresh(missed.size());
        std::vector<std::function<void()>> reads;
        for (std::size_t k = 0; k < missed.size(); ++k)
          reads.emplace_back([&, k] {
            fresh[k] = SharedRead<std::shared_ptr<const ChapterPassDay>>(
                "chapter pass day",
                narrowed(t.Where(t.Date.Eq(missed[k])))
                    .Select(t.ID, orm::Expr("COALESCE(LENGTH(" + data + "), -1)").As("length"),
                            orm::Expr("COALESCE(CRC32(" + data + "), -1)").As("crc"), t.Data.As("data"))
                    .Order(t.ID)
                    .UnderlyingDB(),
                ReadChapterPassDay);
          });
        tasks::Shared().RunAll(std::move(reads));
        for (std::size_t k = 0; k < missed.size(); ++k) {
          if (!fresh[k]) return std::unexpected(fresh[k].error());
          ChapterPassDays().Keep(scope + missed[k], *fresh[k], (*fresh[k])->Bytes());
          summed.push_back(std::move(*fresh[k]));
        }
        std::map<std::int64_t, LabelledItem> sums;
        for (const auto& day : summed)
          for (const LabelledItem& item : day->items)
            if (auto r = AddLabelled(sums, item); !r) return std::unexpected(r.error());
        std::vector<ChapterItem> items;
        items.reserve(sums.size());
        for (const auto& [index, sum] : sums) items.push_back(sum.item);
        return items;
      });
}

Result<std::vector<forms::UserChapterItem>> sDash::QueryUserChapterLog(const forms::UserChapterLogReq& req) const {
  auto bounds = utility::GetBeginAndEndOfDay(req.Day);
  if (!bounds) return std::unexpected(bounds.error());
  if (!std::in_range<std::int32_t>(req.ChapterId) || req.ChapterId < 0) return Fail("chapter_id 超出范围");
  if (!std::in_range<std::int32_t>(req.Difficulty)) return Fail("difficulty 超出范围");
  if (auto server = ServerOf(req.ServerId); !server) return std::unexpected(server.error());
  std::int64_t shift = 0, created_begin = 0, created_end = 0;
  if (__builtin_mul_overflow(req.Days, std::int64_t{86400}, &shift) ||
      __builtin_sub_overflow(bounds->begin, shift, &created_begin) ||
      __builtin_sub_overflow(bounds->end, shift, &created_end))
    return Fail("days 超出范围");

  auto table = ChapterTable(req.ChapterId);
  if (!table) return std::unexpected(table.error());
  const auto& t = *table;
  orm::Do<model::ChapterLog> s =
      t.Select(t.RoomID.As("room_id"), orm::Expr("COUNT(DISTINCT " + t.UserID.Sql() + ")").As("players"),
               orm::Expr("COUNT(DISTINCT CASE WHEN " + t.EventID.Sql() + " = ? THEN " + t.UserID.Sql() + " END)",
                         {orm::Value(kSettleEvent)})
                   .As("settled"))
          .Where(t.ChapterID.Eq(req.ChapterId), t.Difficulty.Eq(req.Difficulty), t.RoomID.Gt(0));
  if (req.Days < 7) {
    s = s.Where(t.UserCreatedAt.Between(created_begin, created_end),
                t.EventAt.Between(bounds->begin, bounds->end));
  } else {
    s = s.Where(t.UserCreatedAt.Lte(created_end), t.EventAt.Gte(bounds->begin));
  }
  auto channel = Channel.Filter(req.ChannelId);
  if (!channel) return std::unexpected(channel.error());
  s = channel->Apply(Narrowed(s, t, req.ServerId, req.Flag), t.ChannelID);
  // Entered and settled in one scan of the chapter's rows; operators asking for the same funnel
  // at once share it.
  auto funnel = SharedRows<RoomFunnelRow>(
      "room funnel", s.Group(t.RoomID).Order(t.RoomID).UnderlyingDB());
  if (!funnel) return std::unexpected(funnel.error());
  std::vector<RoomRow> a, b;
  for (const RoomFunnelRow& r : *funnel) {
    a.push_back({r.room_id, r.players});
    if (r.settled > 0) b.push_back({r.room_id, r.settled});
  }
  std::vector<forms::UserChapterItem> rows;
  if (a.empty() || b.empty()) {
    for (const RoomRow& r : a) rows.push_back({static_cast<std::int64_t>(rows.size()), r.room_id, r.players, 0});
    for (const RoomRow& r : b) rows.push_back({static_cast<std::int64_t>(rows.size()), r.room_id, 0, r.players});
    return rows;
  }
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    const auto key = static_cast<std::int64_t>(i + j + 2);
    if (j == b.size() || (i < a.size() && a[i].room_id < b[j].room_id)) {
      rows.push_back({key, a[i].room_id, a[i].players, 0});
      ++i;
    } else if (i == a.size() || b[j].room_id < a[i].room_id) {
      rows.push_back({key, b[j].room_id, 0, b[j].players});
      ++j;
    } else {
      rows.push_back({key, a[i].room_id, a[i].players, b[j].players});
      ++i;
      ++j;
    }
  }
  return rows;
}

std::map<std::int64_t, std::vector<std::int32_t>> ChapterDifficulties(
    const std::map<std::string, gmdata::Chapter>& chapters) {
  std::map<std::int64_t, std::vector<std::int32_t>> out;
  for (const auto& [key, c] : chapters) {
    std::vector<std::int32_t>& difficulties = out[c.ID];
    if (auto d = Narrow<std::int32_t>(c.Difficulty)) difficulties.push_back(*d);
  }
  return out;
}

Result<ChapterDeaths> sDash::queryUserDieLog(std::int64_t serverId, std::int64_t begin, std::int64_t end,
                                             const std::map<std::int64_t, std::vector<std::int32_t>>& difficulties,
                                             std::int32_t flag, const ChannelFilter& channelFilter,
                                             std::string_view channel) const {
  const orm::DB db(config::DB());
  ChapterDeaths out;
  std::vector<std::int64_t> read;
  std::map<std::int64_t, std::vector<std::int32_t>> readDifficulties;
  for (const auto& [chapter, diffs] : difficulties) {
    if (diffs.empty()) continue;
    read.push_back(chapter);
    readDifficulties.emplace(chapter, diffs);
  }
  if (read.empty()) return out;
  // Each form reads on its own: one scan with both forms' counts costs the database more than
  // the two. A channel is the log row's for every death and the player's for the new players'
  // deaths. The new players' deaths are counted for every pair read; only the pairs with deaths
  // keep them.
  Result<std::vector<ChapterGroup>> groups;
  Result<std::map<std::pair<std::int64_t, std::int64_t>, std::pair<std::int64_t, std::int64_t>>> fresh;
  tasks::Shared().RunAll({
      [&] {
        groups = ChapterTableRows<ChapterGroup>(
            "deaths", db, read, [&](const orm::TypedQuery<model::ChapterLog>& t, std::int64_t chapter) {
              orm::Do<model::ChapterLog> s =
                  t.Select(orm::Expression("?", chapter).As("chapter"), t.ChapterID.As("chapter_id"),
                           t.Difficulty.As("difficulty"), orm::Expr("COUNT(*)").As("events"),
                           orm::Expr("COUNT(DISTINCT " + t.UserID.Sql() + ")").As("players"))
                      .Where(t.EventAt.Between(begin, end), t.EventID.Eq(deadEvent),
                             t.Difficulty.In(difficulties.at(chapter)));
              return channelFilter.Apply(Narrowed(s, t, serverId, flag), t.ChannelID)
                  .Group(t.ChapterID, t.Difficulty)
                  .UnderlyingDB();
            });
      },
      [&] { fresh = newUserDieLog(serverId, begin, end, readDifficulties, flag, channel); }});
  if (!groups) return std::unexpected(groups.error());
  if (!fresh) return std::unexpected(fresh.error());
  // A table's rows of several chapter ids: its first group, the lowest id, is the chapter's.
  std::map<std::pair<std::int64_t, std::int64_t>, const ChapterGroup*> first;
  for (const ChapterGroup& g : *groups) {
    auto [it, added] = first.try_emplace({g.chapter, g.difficulty}, &g);
    if (!added && g.chapter_id < it->second->chapter_id) it->second = &g;
  }
  for (const auto& [key, g] : first) out.counts[key] = DieCounts{g->events, g->players, 0, 0};
  for (auto& [key, counts] : out.counts) {
    auto it = fresh->find(key);
    if (it == fresh->end()) continue;
    counts.new_deaths = it->second.first;
    counts.new_players = it->second.second;
  }
  if (end - begin < 86400)
    for (const auto& [key, counts] : out.counts)
      log::Warn("results4：{{deaths:{} players:{}}}", counts.new_deaths, counts.new_players);
  return out;
}

Result<std::map<std::pair<std::int64_t, std::int64_t>, std::pair<std::int64_t, std::int64_t>>> sDash::newUserDieLog(
    std::int64_t serverId, std::int64_t begin, std::int64_t end,
    const std::map<std::int64_t, std::vector<std::int32_t>>& difficulties, std::int32_t flag,
    std::string_view channel) const {
  std::vector<std::int64_t> chapters;
  for (const auto& [chapter, diffs] : difficulties) chapters.push_back(chapter);
  // Days d .. d + 86399 from begin: a death counts when the player was created on its day. One
  // statement groups the days instead of one statement per day.
  auto dayOf = [](const auto& column) { return DayFrom(column); };
  auto days = ChapterTableRows<ChapterGroup>(
      "new deaths", orm::DB(config::DB()), chapters,
      [&](const orm::TypedQuery<model::ChapterLog>& t, std::int64_t chapter) {
        const std::string bucket = dayOf(t.EventAt);
        orm::Do<model::ChapterLog> s =
            t.Select(orm::Expression("?", chapter).As("chapter"), t.Difficulty.As("difficulty"),
                     orm::Expr("COUNT(*)").As("events"),
                     orm::Expr("COUNT(DISTINCT " + t.UserID.Sql() + ")").As("players"))
                .Where(t.EventAt.Between(begin, end), t.EventID.Eq(deadEvent),
                       t.Difficulty.In(difficulties.at(chapter)), t.UserCreatedAt.Between(begin, end),
                       orm::Cond(bucket + " = " + dayOf(t.UserCreatedAt), {orm::Value(begin), orm::Value(begin)}));
        // Here a channel is one channel id of the player, group keys included.
        if (!channel.empty())
          s = s.Where(*ChannelFilter{ChannelFilter::Kind::One, {std::string(channel)}}.OnPlayers(t.UserID));
        return Narrowed(s, t, serverId, flag)
            .Group(t.Difficulty, orm::Expr(bucket, {orm::Value(begin)}))
            .UnderlyingDB();
      });
  if (!days) return std::unexpected(days.error());
  std::map<std::pair<std::int64_t, std::int64_t>, std::pair<std::int64_t, std::int64_t>> sums;
  for (const ChapterGroup& d : *days) {
    auto& sum = sums[{d.chapter, d.difficulty}];
    if (auto r = AddAll({{&sum.first, d.events, "new_die_count"}, {&sum.second, d.players, "new_die_user_count"}},
                        "the death report");
        !r)
      return std::unexpected(r.error());
  }
  return sums;
}

Result<forms::ListRes> sDash::QueryUserDieLog(const forms::DieDataReq& req) const {
  auto paging = forms::CalculatePage(req.Page, req.PerPage, "pageSize");
  if (!paging) return std::unexpected(paging.error());
  std::vector<forms::DieInfoItem> rows;
  auto bounds = utility::GetBeginAndEndOfDay2(req.Day, req.EndDay);
  if (bounds) {
    if (auto server = ServerOf(req.ServerId); !server) return std::unexpected(server.error());
    if (bounds->end - bounds->begin >= kDieLogMaxDays * 86400) return Fail("日期范围不能超过366天");
    auto channel = Channel.Filter(req.ChannelId);
    if (!channel) return std::unexpected(channel.error());
    const std::map<std::string, gmdata::Chapter> chapters = gmdata::GetChaptersMap();
    auto deaths = queryUserDieLog(req.ServerId, bounds->begin, bounds->end, ChapterDifficulties(chapters), req.Flag,
                                  *channel, req.ChannelId);
    if (!deaths) return std::unexpected(deaths.error());
    for (const auto& [key, c] : chapters) {
      auto counts = deaths->counts.find({c.ID, c.Difficulty});
      const DieCounts found = counts == deaths->counts.end() ? DieCounts{} : counts->second;
      forms::DieInfoItem row;
      row.Id = static_cast<std::int64_t>(rows.size());
      auto index = ChapterIndex(c.ID, c.Difficulty);
      if (!index) return Fail(fmt::format("chapter {} difficulty {}: its index is out of range", c.ID, c.Difficulty));
      row.Index = *index;
      row.ChapterId = c.ID;
      row.Chapter = GetChapterName(c.ID, c.Difficulty);
      row.DifficultyIndex = c.Difficulty;
      row.Difficulty = gmdata::GetDifficultName(c.Difficulty);
      row.DieCount = found.deaths;
      row.DieUserCount = found.players;
      row.NewDieCount = found.new_deaths;
      row.NewDieUserCount = found.new_players;
      rows.push_back(std::move(row));
    }
    forms::Sort(rows);
  }
  forms::ListRes page = forms::ListHead(req.Page, req.PerPage, static_cast<std::int64_t>(rows.size()));
  std::vector<forms::DieInfoItem> shown;
  if (req.Page >= 1 && req.PerPage >= 1) {
    const forms::Paging& p = *paging;
    const auto total = static_cast<std::int64_t>(rows.size());
    if (p.Offset < total) {
      const std::int64_t stop = std::min(total, p.Offset + std::min(p.PerPage, total - p.Offset));
      shown.assign(rows.begin() + p.Offset, rows.begin() + stop);
    }
  }
  page.List = boost::json::value_from(shown);
  return page;
}

std::string sDash::GetChapterName(std::int64_t id, std::int64_t difficulty) const {
  std::optional<gmdata::Chapter> chapter;
  if (auto n = Narrow<std::int32_t>(id)) chapter = gmdata::GetChapterById(*n);
  if (!chapter || chapter->Name.find("未知") != std::string::npos) return wrapperChaperName(id, difficulty);
  return chapter->Name + " " + gmdata::GetDifficultName(difficulty);
}

std::string sDash::wrapperChaperName(std::int64_t id, std::int64_t difficulty) const {
  std::string_view kind = id == 0 ? "新手引导章节" : id < 100 ? "剧情章节" : "活动章节";
  return std::string(kind) + std::to_string(id) + " " + gmdata::GetDifficultName(difficulty);
}

}  // namespace plindor::service
