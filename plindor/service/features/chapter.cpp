/*
 * Answers three console queries about chapters. The two player views first find the player's
 * server and its game database, then turn stored JSON text into rows: OrdinaryList decodes one
 * column of the player's material row, while ActivityList matches chapter rows from config::DB()
 * with the bonuses kept in the game database. Reconnect starts from the design chapters, has
 * doReconnectFromDB sum the log tables per chapter and difficulty, then sorts and pages the result
 * in memory. A failed read or decode ends the request with an error response, not a partial list.
 */
#include "plindor/service/features/chapter.hpp"

#include "plindor/config/db.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/platform/bind/define.hpp"
#include "plindor/platform/bind/read.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/narrow.hpp"
#include "plindor/platform/orm/db.hpp"
#include "plindor/schema/model/chapter.hpp"
#include "plindor/schema/model/chapter_log.hpp"
#include "plindor/schema/model/chapter_log_table.hpp"
#include "plindor/schema/model/climbfloor.hpp"
#include "plindor/schema/model/player_material.hpp"
#include "plindor/schema/model/routing.hpp"
#include "plindor/schema/model/zone_activity.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/core/chapter_tables.hpp"
#include "plindor/service/core/checked_sum.hpp"
#include "plindor/service/core/report_columns.hpp"
#include "plindor/service/core/shared_read.hpp"
#include "plindor/service/core/user_envelope.hpp"
#include "plindor/service/dash/dash.hpp"
#include "plindor/utility/date.hpp"
#include "plindor/utility/player/player.hpp"

#include <boost/describe/class.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>

namespace plindor::service {

const sChapter Chapter;

PLINDOR_JSON_IMPL(ChapterReconnectItem)

namespace {

using utility::Err;
using utility::kCodeBadInput;

// doReconnectFromDB counts a chapter log row only when its event id equals this value.
constexpr std::int32_t kReconnectEvent = 2;
// The highest chapter id OrdinaryList still shows: 99 stays in the list, 100 is dropped.
constexpr std::int64_t kTopStoryChapter = 99;

// One entry of the player's stored PassRoom list, also used as the answered row. Name and
// RoomCount can be decoded from the text, but OrdinaryList overwrites both with the design data,
// so stored values under those keys never reach the answer.
struct OrdinaryChapter {
  std::int32_t Id = 0;
  std::string Name;
  std::int32_t RoomCount = 0;
  std::int64_t Count = 0;
  std::int64_t Difficulty = 0;
  bool Pass = false;
  bool IsActivity = false;
  PLINDOR_FIELDS(OrdinaryChapter, PLINDOR_KEY(Id, "id"), PLINDOR_KEY(Name, "name"), PLINDOR_KEY(RoomCount, "roomCount"),
                 PLINDOR_KEY(Count, "count"), PLINDOR_KEY(Difficulty, "difficulty"), PLINDOR_KEY(Pass, "pass"),
                 PLINDOR_KEY(IsActivity, "isActivity"))
};

// One entry of zone_activity.bonusProperties, read with the widths it is answered with: a value
// that does not fit is a decoding error, never a cut one.
struct Bonus {
  std::int32_t DifScale = 0;
  double RewardMulti = 0;
  std::int64_t RewardEffectTime = 0;
  PLINDOR_FIELDS(Bonus, PLINDOR_KEY(DifScale, "difScale"), PLINDOR_KEY(RewardMulti, "rewardMulti"),
                 PLINDOR_KEY(RewardEffectTime, "rewardEffectTime"))
};

// The bonus entries by their "<chapter>_<difficulty>" key; null is none.
Result<std::map<std::string, Bonus, std::less<>>> ReadBonuses(const boost::json::value& doc) {
  std::map<std::string, Bonus, std::less<>> out;
  if (doc.is_null()) return out;
  if (!doc.is_object()) return Fail("bonusProperties is not a JSON object");
  for (const auto& [key, value] : doc.get_object()) {
    Bonus b;
    // One entry that does not decode fails the whole read, so a caller never works with a map that
    // lacks some of the bonuses.
    if (auto e = bind::detail::FromJson(value, b, std::string_view(key.data(), key.size()))) return Fail(e->message);
    out.insert_or_assign(std::string(key.data(), key.size()), b);
  }
  return out;
}

// One group of the reconnect read, with the chapter whose table it came from.
struct ChapterCountRow {
  std::int64_t chapter = 0;
  std::int64_t difficulty = 0;
  std::int64_t nums = 0;
  std::int64_t users = 0;
  std::int64_t new_nums = 0;
  std::int64_t new_users = 0;
};
// The members carry the same names as the columns selected in doReconnectFromDB; change a name in
// both places or in neither.
BOOST_DESCRIBE_STRUCT(ChapterCountRow, (), (chapter, difficulty, nums, users, new_nums, new_users))

utility::Response List(boost::json::array rows) {
  // No rows are answered as JSON null, not as an empty array. The early returns with List({})
  // depend on this too.
  boost::json::value list = rows.empty() ? boost::json::value(nullptr) : boost::json::value(std::move(rows));
  forms::ListRes head = forms::ListHead(0, 0, 0);  // every row on one page the console does not count
  head.List = std::move(list);
  return Ok("OK", boost::json::value_from(std::move(head)));
}

// An id too large for 32 bits is handled like an id without a design entry: both give the fallback
// word, so a strange stored id changes a label and does not fail the list.
std::string DesignName(std::int64_t id) {
  auto n = Narrow<std::int32_t>(id);
  auto c = n ? gmdata::GetChapterById(*n) : std::nullopt;
  return c ? c->Name : "未知";
}

}  // namespace

std::string ChapterLabel(std::int64_t id, std::int64_t difficulty) { return Dash.GetChapterName(id, difficulty); }

utility::Response sChapter::OrdinaryList(std::int64_t playerId) const {
  auto server = player::GetDBByUserId(playerId);
  if (!server) return Err(kCodeBadInput, "GetDBByUserId err", server.error());
  orm::HandlePtr game = config::GDB(*server);
  // The server may be known and still have no open handle. That case shares the message of the
  // failed lookup and differs in the error detail alone.
  if (!game) return Err(kCodeBadInput, "GetDBByUserId err", Error{"no game database for the player's server"});
  auto m = query::Use(game).PlayerMaterial();
  auto row = m.Where(m.Playerid.Eq(playerId)).Order(m.ID).First();
  if (!row) return Err(kCodeBadInput, "查询出错 Find", row.error());
  // An id of 0 or the literal text null means nothing to show, and is answered before the parser
  // runs. Text that is not valid JSON is an error below.
  if (row->ID == 0 || row->PassRoom == "null") return List({});

  boost::system::error_code ec;
  boost::json::value doc = boost::json::parse(row->PassRoom, ec);
  std::vector<OrdinaryChapter> chapters;
  if (ec) return Err(kCodeBadInput, "Unmarshal err", Error{ec.message()});
  if (auto e = bind::detail::FromJson(doc, chapters, "passRoom")) return Err(kCodeBadInput, "Unmarshal err", Error{e->message});
  // Filtering comes before the design lookup and the sort, so neither spends work on entries that
  // will not be shown.
  std::erase_if(chapters, [](const OrdinaryChapter& c) { return c.Id == 0 || c.Id > kTopStoryChapter; });
  for (OrdinaryChapter& c : chapters) {
    auto design = gmdata::GetChapterById(c.Id);
    c.Name = design ? design->Name : "未知";
    c.RoomCount = design ? design->RoomCount : 0;
  }
  // Orders by chapter, then difficulty: (2,1), (1,2), (1,1) becomes (1,1), (1,2), (2,1). Entries
  // equal in both keep their stored order.
  std::stable_sort(chapters.begin(), chapters.end(), [](const auto& a, const auto& b) {
    return a.Id != b.Id ? a.Id < b.Id : a.Difficulty < b.Difficulty;
  });
  boost::json::array out;
  for (const OrdinaryChapter& c : chapters)
    out.push_back(boost::json::object{{"id", c.Id}, {"name", c.Name}, {"roomCount", c.RoomCount}, {"count", c.Count},
                                      {"difficulty", c.Difficulty}, {"pass", c.Pass}, {"isActivity", c.IsActivity}});
  return List(std::move(out));
}

utility::Response sChapter::ActivityList(std::int64_t playerId) const {
  auto server = player::GetDBByUserId(playerId);
  if (!server) return Err(kCodeBadInput, "GetDBByUserId err", server.error());
  orm::HandlePtr game = config::GDB(*server);
  if (!game) return Err(kCodeBadInput, "GetDBByUserId err", Error{"no game database for the player's server"});
  auto c = query::Use(config::DB()).Chapter();
  auto rows = c.Where(c.PlayerID.Eq(playerId)).Find();
  if (!rows) return Err(kCodeBadInput, "查询出错 Find", rows.error());
  // A player without chapter rows is answered here, before the game database is read. The fixed
  // entry with id 105 at the end is therefore added only for players who have such rows.
  if (rows->empty()) return List({});
  auto z = query::Use(game).ZoneActivity();
  auto zone = z.Where(z.Playerid.Eq(playerId)).First();
  // A missing zone row is an error here, unlike the missing floor row further down, because
  // without the bonuses no chapter can be matched.
  if (!zone) return Err(kCodeBadInput, "查询出错 Find", zone.error());

  boost::system::error_code ec;
  boost::json::value doc = boost::json::parse(zone->BonusProperties, ec);
  if (ec) return Err(kCodeBadInput, "Unmarshal err", Error{ec.message()});
  auto bonuses = ReadBonuses(doc);
  if (!bonuses) return Err(kCodeBadInput, "Unmarshal err", bonuses.error());
  log::Warn("bonusProperties:{}", boost::json::serialize(doc));
  boost::json::array out;
  for (const model::Chapter& r : *rows) {
    // The key must be built exactly as the stored one: chapter 12 at difficulty 3 looks for
    // "12_3". A chapter row without a bonus entry is left out of the answer.
    auto b = bonuses->find(fmt::format("{}_{}", r.ChapterID, r.Difficulty));
    if (b == bonuses->end()) continue;
    // Both counts are taken as 64-bit values before they are added, so 7 clears and 5 failures
    // give 12 challenges with no narrower sum in between.
    const std::int64_t clear = r.ClearanceCount, fail = r.FailCount;
    out.push_back(boost::json::object{{"id", r.ChapterID},
                                      {"difficulty", r.Difficulty},
                                      {"difficultyName", gmdata::GetDifficultName(r.Difficulty)},
                                      {"name", DesignName(r.ChapterID)},
                                      {"degree", b->second.DifScale},
                                      {"rewardMulti", b->second.RewardMulti},
                                      {"rewardEffectTime", b->second.RewardEffectTime},
                                      {"challenge_count", clear + fail},
                                      {"clearance_count", clear},
                                      {"fail_count", fail}});
  }
  auto f = query::Use(game).Climbfloor();
  auto floor = f.Where(f.Playerid.Eq(playerId)).First();
  // First reports an absent row as an error, so that one case is let through and becomes degree 0.
  // Other read errors end the request.
  if (!floor && !orm::IsRecordNotFound(floor.error())) return Err(kCodeBadInput, "查询出错 Find", floor.error());
  // A fixed last entry in the shape of a chapter row. Only its degree comes from data, the
  // player's MaxFloor; the other numbers are constants, not measurements.
  out.push_back(boost::json::object{{"id", 105},
                                    {"difficulty", 0},
                                    {"difficultyName", "普通"},
                                    {"name", "远征"},
                                    {"degree", floor ? floor->MaxFloor : 0},
                                    {"rewardMulti", 0},
                                    {"rewardEffectTime", 0},
                                    {"challenge_count", 0},
                                    {"clearance_count", 0},
                                    {"fail_count", 0}});
  return List(std::move(out));
}

Result<std::map<std::pair<std::int64_t, std::int64_t>, ReconnectForms>> sChapter::doReconnectFromDB(
    const std::map<std::int64_t, std::vector<std::int32_t>>& difficulties,
    const forms::ChapterReconnectReq& req) const {
  std::int64_t begin = 0, end = 0;
  // Days that give no range are not reported as an error: begin and end then stay 0 and the query
  // runs with that window.
  if (auto b = utility::GetBeginAndEndOfDay2(req.Day, req.EndDay)) {
    begin = b->begin;
    end = b->end;
  }
  // A chapter without difficulties is left out, since its IN list would have nothing to match. If
  // none is left, the function returns an empty map without touching the database.
  std::vector<std::int64_t> chapters;
  for (const auto& [chapter, diffs] : difficulties)
    if (!diffs.empty()) chapters.push_back(chapter);
  std::map<std::pair<std::int64_t, std::int64_t>, ReconnectForms> sums;
  if (chapters.empty()) return sums;
  const orm::DB db(config::DB());
  auto filter = Channel.Filter(req.ChannelId);
  if (!filter) return std::unexpected(filter.error());
  const ChannelFilter& channel = *filter;
  // Each chapter's table read once, grouped by difficulty, for both forms: the new players'
  // reconnects are those of players created in the window, and their players the distinct
  // (creation day, player) pairs, the sum over the creation days of each day's players. The
  // tables are read in a few statements side by side.
  auto member = [&](const orm::TypedQuery<model::ChapterLog>& t, std::int64_t chapter) {
    // The conditions that hold for both forms go in WHERE; creation time does not, because
    // filtering on it here would also cut the counts of all players. The at() lookup cannot miss,
    // as chapters was filled from the keys of this same map.
    orm::Do<model::ChapterLog> rows =
        channel.Apply(orm::Do<model::ChapterLog>(t), t.ChannelID)
            .Where(t.EventID.Eq(kReconnectEvent), t.Extra.Like("%0%"), t.Difficulty.In(difficulties.at(chapter)),
                   t.EventAt.Between(begin, end));
    if (req.ServerId > 0) rows = rows.Where(t.ServerID.Eq(req.ServerId));
    // The text holds two placeholders and is used in two of the selected expressions, so the
    // window is bound once for each of them.
    const std::string fresh = t.UserCreatedAt.Sql() + " BETWEEN ? AND ?";
    const std::vector<orm::Value> window{orm::Value(begin), orm::Value(end)};
    // The chapter is selected as a constant so that groups from different tables can be told
    // apart. A CASE without ELSE yields NULL, which COUNT skips, as COUNT(DISTINCT a, b) skips a
    // pair containing NULL. A player created inside the window with three reconnects at one
    // difficulty thus adds 3 to nums, 1 to users, 3 to new_nums and 1 to new_users.
    orm::DB one = rows.UnderlyingDB().Select(
        {orm::Expression("?", chapter).As("chapter"), orm::Expr(t.Difficulty.Sql()).As("difficulty"),
         orm::Expr("COUNT(*) AS nums"), orm::Expr("COUNT(DISTINCT user_id) AS users"),
         orm::Expr("COUNT(CASE WHEN " + fresh + " THEN 1 END)", window).As("new_nums"),
         orm::Expr("COUNT(DISTINCT CASE WHEN " + fresh + " THEN DATE(FROM_UNIXTIME(" + t.UserCreatedAt.Sql() +
                       ")) END, user_id)",
                   window)
             .As("new_users")});
    return one.Group({orm::Expr(t.Difficulty.Sql())});
  };
  auto read = ChapterTableRows<ChapterCountRow>("reconnects of both forms", db, chapters, member);
  if (!read) {
    log::Error("查询出错：{}", read.error().message);
    return std::unexpected(read.error());
  }
  for (const ChapterCountRow& r : *read) {
    // The first group of a pair creates its entry with zeros, so adding is right for a first group
    // and for a later one.
    ReconnectForms& sum = sums[{r.chapter, r.difficulty}];
    if (auto added = AddAll({{&sum.every.events, r.nums, "die_count"},
                             {&sum.every.players, r.users, "die_user_count"},
                             {&sum.created.events, r.new_nums, "new_die_count"},
                             {&sum.created.players, r.new_users, "new_die_user_count"}},
                            "the reconnect report");
        !added)
      return std::unexpected(added.error());
  }
  return sums;
}

utility::Response sChapter::Reconnect(const forms::ChapterReconnectReq& req) const {
  // The page is checked before the log tables are read, so bad paging costs no query.
  auto paging = forms::CalculatePage(req.Page, req.PerPage, "pageSize");
  if (!paging) return Err(kCodeBadInput, paging.error().message);
  const std::map<std::string, gmdata::Chapter> chapters = gmdata::GetChaptersMap();
  const auto difficulties = ChapterDifficulties(chapters);
  auto sums = doReconnectFromDB(difficulties, req);
  if (!sums) return Err(kCodeBadInput, sums.error().message, sums.error());
  std::vector<ChapterReconnectItem> rows;
  for (const auto& [key, c] : chapters) {
    // The loop runs over the design chapters, not over the sums, so a pair without reconnects
    // still gets a row, filled with zeros.
    auto it = sums->find({c.ID, c.Difficulty});
    const ReconnectForms found = it == sums->end() ? ReconnectForms{} : it->second;
    const ReconnectCounts &every = found.every, &created = found.created;
    // The key is the row count before the insertion: 0, 1, 2 in the text order of the map's keys.
    // It is fixed before the sort and so need not match the shown position. The second value, the
    // index, is filled in by the next loop.
    rows.push_back({static_cast<std::int64_t>(rows.size()), 0, c.ID, ChapterLabel(c.ID, c.Difficulty), c.Difficulty,
                    gmdata::GetDifficultName(c.Difficulty), every.events, every.players, created.events,
                    created.players});
  }

  for (ChapterReconnectItem& r : rows) {
    auto index = ChapterIndex(r.ChapterId, r.DifficultyIndex);
    if (!index) {
      return Err(kCodeBadInput,
                 fmt::format("chapter {} difficulty {}: its index is out of range", r.ChapterId, r.DifficultyIndex));
    }
    r.Index = *index;
  }
  // Must follow the loop that fills Index. Rows with equal indexes keep the map's order, so the
  // pages stay the same from one call to the next.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.Index < b.Index; });
  const auto n = static_cast<std::int64_t>(rows.size());
  boost::json::array page;
  if (req.Page >= 1 && req.PerPage >= 1) {
    const std::int64_t start = paging->Offset;
    // Subtracting start avoids the sum start + PerPage, which could overflow for a huge page size.
    // With start 40, PerPage 20 and 50 rows, i runs from 40 to 49.
    for (std::int64_t i = start; i < n && i - start < req.PerPage; ++i) page.push_back(boost::json::value_from(rows[i]));
  }
  // Null is chosen by the full list, not by the page: a page past the end is an empty array. The
  // header likewise carries n, the count of all rows.
  boost::json::value list = rows.empty() ? boost::json::value(nullptr) : boost::json::value(std::move(page));
  forms::ListRes head = forms::ListHead(req.Page, req.PerPage, n);
  head.List = std::move(list);
  return Ok("OK", boost::json::value_from(std::move(head)));
}

}  // namespace plindor::service
