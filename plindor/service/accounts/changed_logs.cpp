/*
 * Reads the players' coin and diamond changes in four ways and answers each as a JSON list. The
 * change list spans several tables and the statistics merge stored rows per source in memory,
 * while the spending ranking groups in the database and the item ranking leaves its sums to
 * Elasticsearch. The lists of players follow one path: read the rows or sums, collect the player
 * ids, look up the nicknames for those ids, then build the items. Independent reads of the
 * spending ranking run side by side, each writing its own local variables.
 */
#include "plindor/service/accounts/changed_logs.hpp"

#include "plindor/config/db.hpp"
#include "plindor/data/user_cache.hpp"
#include "plindor/elastic/eapi.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/id_list.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/platform/orm/scan.hpp"
#include "plindor/platform/tasks/fan_out.hpp"
#include "plindor/schema/model/changed_player.hpp"
#include "plindor/schema/model/changed_statistic.hpp"
#include "plindor/schema/model/order.hpp"
#include "plindor/schema/model/routing.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/accounts/log_conditions.hpp"
#include "plindor/service/accounts/month_union.hpp"
#include "plindor/service/core/checked_sum.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/core/shared_read.hpp"
#include "plindor/service/core/user_envelope.hpp"

#include <boost/describe/class.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value_from.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace plindor::service {

const sChangedLogs ChangedLogs;

namespace {

constexpr std::int64_t kChangedTopSize = 100;

utility::Response ChangedLogsFailed(std::string msg, const Error& e) { return utility::Err(utility::kCodeBadInput, std::move(msg), e); }

// The member names equal the aliases of the spending query, user_id and total; a change to one
// needs the same change in the other.
struct SpendingRow {
  std::int64_t user_id = 0;
  std::int64_t total = 0;
};
BOOST_DESCRIBE_STRUCT(SpendingRow, (), (user_id, total))

struct RechargeRow {
  std::int64_t player_id = 0;
  double amount = 0;
};
// These names, too, equal the aliases in the order query that fills the row.
BOOST_DESCRIBE_STRUCT(RechargeRow, (), (player_id, amount))

struct StatisticsResult {
  std::int32_t type = 0;
  std::int32_t source = 0;
  std::int64_t counts = 0;
  std::int64_t amount = 0;
  // Ids are gathered here with their repeats and counted once each at the end: rows with [7,8] and
  // [8,9] make a user_count of 3.
  std::vector<std::int64_t> players;
};

// Turns the JSON text of a statistics row into player ids. A JSON null gives an empty list; text
// that does not parse, or any other value that is not an array, is an error.
Result<std::vector<std::int64_t>> ChangedPlayersOf(const std::string& text) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(text, ec);
  if (ec) return Fail(ec.message());
  std::vector<std::int64_t> ids;
  if (v.is_null()) return ids;
  if (!v.is_array()) return Fail("players is not a list");
  ids.reserve(v.get_array().size());
  for (const auto& e : v.get_array()) {
    // A number above 2^63-1, a fraction or a quoted number is refused, and one such entry fails
    // the whole list rather than being left out of the count.
    if (e.is_int64()) ids.push_back(e.get_int64());
    else if (e.is_uint64() && e.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) ids.push_back(static_cast<std::int64_t>(e.get_uint64()));
    else return Fail("a player id is not a 64-bit integer");
  }
  return ids;
}

}  // namespace

// Counts and reads one page over all change tables, then adds the nicknames. A server, source or
// user that is not positive sets no condition, nor does a time list without exactly two entries.
utility::Response sChangedLogs::List(const orm::Context& ctx, std::int64_t page, std::int64_t page_size,
                                     const std::string& channel_id, std::int64_t user_id, std::int32_t source,
                                     const std::vector<std::int64_t>& time, std::int32_t server_id) const {
  auto paging = forms::CalculatePage(page, page_size, "pageSize");
  if (!paging) return utility::Err(utility::kCodeBadInput, paging.error().message);
  orm::DB db = orm::DB(config::DB()).WithContext(ctx);
  auto selected = Channel.Filter(channel_id);
  if (!selected) return ChangedLogsFailed("查询出错 channel", selected.error());
  const ChannelFilter& channel = *selected;
  // Written as a function because the same conditions have to be put on the query of each table.
  // It refers to the arguments and to the channel filter above, so it must not outlive this call.
  model::TableFilter<model::ChangedLog> filter = [&](const orm::TypedQuery<model::ChangedLog>& t) {
    orm::Do<model::ChangedLog> s = t;
    if (server_id > 0) s = s.Where(t.ServerID.Eq(server_id));
    if (time.size() == 2) s = s.Where(Between64(t.Time, time[0], time[1]));
    if (source > 0) s = s.Where(t.Source.Eq(source));
    if (user_id > 0) s = s.Where(t.UserID.Eq(user_id));
    return channel.Apply(s, t.ChannelID);
  };
  auto tables = model::ChangedLogTables(db);
  if (!tables) return ChangedLogsFailed("查询出错 unionModel", tables.error());
  log::Warn("tables:[{}]", fmt::join(*tables, " "));

  // The id decides between changes of the same time, so that they keep their order from one page
  // to the next.
  auto read = CountAndPageOfTables<model::ChangedLog>(
      db, *tables, filter, {[](const auto& t) { return t.Time.Desc(); }, [](const auto& t) { return t.ID.Desc(); }},
      *paging);
  if (!read.count) return ChangedLogsFailed("查询出错 count", read.count.error());
  const std::int64_t count = *read.count;
  auto res = forms::ListHead<forms::UserAccountListRes>(*paging, count);
  boost::json::array list;
  // An error of the page read counts only when there are rows to show; a count of 0 answers with
  // an empty list.
  if (count > 0) {
    if (!read.read) return ChangedLogsFailed("查询出错 lists", read.read.error());
    const std::vector<model::ChangedLog>& rows = read.rows;
    std::vector<std::int64_t> ids;
    for (const auto& r : rows) ids.push_back(r.UserID);
    auto nicks = data::GetNickNames(ids);
    if (!nicks) return ChangedLogsFailed("查询出错 nickName", nicks.error());
    for (const auto& r : rows) {
      boost::json::object row = orm::ToJson(r).as_object();
      row["nickName"] = data::NickNameOf(*nicks, r.UserID);
      list.push_back(std::move(row));
    }
  }
  res.List = std::move(list);
  return Ok("OK", boost::json::value_from(std::move(res)));
}

// Merges the stored rows that pass the filters into one entry per source, adding counts and
// amounts and joining the player lists. The players have to be merged by id here, since one player
// may stand in several rows of a source.
utility::Response sChangedLogs::Statistics(const orm::Context& ctx, const std::string& channel_id, std::int64_t type,
                                           std::int32_t source, const std::vector<std::string>& date,
                                           std::int32_t server_id) const {
  auto t = query::Use(orm::DB(config::DB()).WithContext(ctx)).ChangedStatistic();
  // Any type other than 1 is read as 2.
  orm::Do<model::ChangedStatistic> s = t.Where(t.Type.Eq(type == 1 ? 1 : 2));
  if (server_id > 0) s = s.Where(t.ServerID.Eq(server_id));
  if (source > 0) s = s.Where(t.Source.Eq(source));
  if (date.size() == 2) s = s.Where(t.Date.Between(date[0], date[1]));
  auto channel = Channel.Filter(channel_id);
  if (!channel) return ChangedLogsFailed("查询出错 channel", channel.error());
  s = channel->Apply(s, t.ChannelID);
  auto rows = s.Find();
  if (!rows) return ChangedLogsFailed("查询出错 lists", rows.error());

  std::vector<StatisticsResult> merged;
  std::map<std::int32_t, std::size_t> by_source;
  for (const model::ChangedStatistic& r : *rows) {
    // The map holds a source's position in merged, and a new source gets the position the next
    // push_back will fill. Sources 5, 9, 5 give positions 0 and 1, and the third row finds 0
    // again. A position stays valid when the vector grows, where a pointer would not.
    auto [at, first] = by_source.try_emplace(r.Source, merged.size());
    auto players = ChangedPlayersOf(r.Players);
    if (!players) {
      const char* what = first ? "json.Unmarshal2 err" : "json.Unmarshal err";
      log::Warn("{}:{}, v:{}", what, players.error().message, json::Serialize(orm::ToJson(r)));
      return utility::Err(utility::kCodeBadInput, what);
    }
    if (first) {
      merged.push_back({r.Type, r.Source, r.Counts, r.Amount, std::move(*players)});
      continue;
    }
    StatisticsResult& m = merged[at->second];
    // The built-in stores the wrapped value even when it reports an overflow; this does no harm,
    // because merged is then dropped with the error return.
    if (__builtin_add_overflow(m.amount, r.Amount, &m.amount) || __builtin_add_overflow(m.counts, r.Counts, &m.counts))
      return ChangedLogsFailed("查询出错 lists", Error(fmt::format("the sums of source {} do not fit 64 bits", r.Source)));
    m.players.insert(m.players.end(), players->begin(), players->end());
  }
  // Ascending order puts the largest spending first, as spent amounts are negative: -500 comes
  // before -20. Sources with equal sums stay in the order in which they were first read.
  std::stable_sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) { return a.amount < b.amount; });

  boost::json::array list;
  for (const StatisticsResult& m : merged) {
    std::unordered_set<std::int64_t> distinct(m.players.begin(), m.players.end());
    list.push_back(boost::json::object{{"type", m.type},
                                       {"source", m.source},
                                       {"user_count", static_cast<std::int64_t>(distinct.size())},
                                       {"counts", m.counts},
                                       {"amount", m.amount}});
  }
  forms::UserAccountListRes res;
  res.List = std::move(list);
  return Ok("OK", boost::json::value_from(std::move(res)));
}

// Ranks the players by the sum of their negative changes. First the count of spenders and the
// page's sums are read in parallel, then, for the players of that page only, the nicknames and the
// paid amounts.
utility::Response sChangedLogs::DiamondRanking(const orm::Context& ctx, std::int64_t page, std::int64_t page_size,
                                               std::int64_t type, std::int32_t server_id) const {
  auto paging = forms::CalculatePage(page, page_size, "pageSize");
  if (!paging) return utility::Err(utility::kCodeBadInput, paging.error().message);
  orm::DB db = orm::DB(config::DB()).WithContext(ctx);
  auto t = query::Use(db).ChangedPlayer();
  // The name is pasted into SQL text below, so it is taken from the schema's own columns; the
  // request only chooses between the two.
  const std::string& column = type == 2 ? t.ExpendCoin.ColumnName() : t.ExpendDiamond.ColumnName();
  // The covering index walks every player in order; with a server the optimizer would take the
  // server index and look each of its rows up instead, which is slower under concurrent reads.
  orm::DB spenders = orm::DB(db)
                         .Table(model::ChangedPlayer::TableName())
                         .Clauses(orm::IndexHint{orm::IndexHint::Kind::Force, {"player_spending"}})
                         .Where(orm::QuoteIdent(column) + " < 0");
  if (server_id > 0) spenders = spenders.Where(std::vector<orm::Cond>{t.ServerID.Eq(server_id)});

  const std::string player = orm::QuoteIdent(t.Playerid.ColumnName());
  // The count and the page each group every spender; they run side by side, and the page is
  // dropped when no one spent.
  std::int64_t total = 0;
  // Each of the two tasks writes its own pair, total with counted and top with read. They are
  // looked at only after RunAll, which has to have waited for both tasks.
  std::vector<SpendingRow> top;
  Result<void> counted, read;
  tasks::Shared().RunAll(
      {[&] {
         // Counting distinct players gives the number of groups the page query forms, so the total
         // fits the pages.
         auto n = SharedRead<std::int64_t>(
             "spenders", spenders.Select(std::vector<orm::Expr>{orm::Expr("COUNT(DISTINCT " + player + ")")}),
             [](const orm::DB& s) -> Result<std::int64_t> {
               std::int64_t v = 0;
               if (auto r = s.Scan(v); !r) return std::unexpected(r.error());
               return v;
             });
         counted = n ? Result<void>{} : std::unexpected(n.error());
         if (n) total = *n;
       },
       [&] {
         // The sums are negative, so ascending order starts with the largest spender: -900 comes
         // before -40. The player id settles equal sums; without it a player could show up on two
         // pages or on none.
         auto rows = SharedRows<SpendingRow>(
             "spending page",
             spenders.Select({orm::Expr(player).As("user_id"), orm::Expr("SUM(" + orm::QuoteIdent(column) + ")").As("total")})
                 .Group({orm::Expr(player)})
                 .Order({orm::Expr(orm::QuoteIdent("total")), orm::Expr(player)})
                 .Limit(paging->PerPage)
                 .Offset(paging->Offset));
         read = rows ? Result<void>{} : std::unexpected(rows.error());
         if (rows) top = std::move(*rows);
       }});
  if (!counted) return ChangedLogsFailed("查询出错 count", counted.error());
  auto res = forms::ListHead(*paging, total);
  boost::json::array list;
  if (total > 0) {
    if (!read) return ChangedLogsFailed("查询出错 lists", read.error());

    std::vector<std::int64_t> ids;
    for (const SpendingRow& r : top) ids.push_back(r.user_id);
    std::map<std::int64_t, double> recharged;
    // Starts as a success and keeps that value when the recharge look-up below is not added.
    Result<void> summed;
    Result<std::unordered_map<std::int64_t, std::string>> nicks;
    std::vector<std::function<void()>> lookups{[&] { nicks = data::GetNickNames(ids); }};
    // A page past the last spender has a total above 0 but no rows; there is then no player to sum
    // orders for.
    if (!ids.empty()) {
      lookups.push_back([&] {
        auto o = query::Use(db).Order();
        summed = orm::ForEachIdChunk(ids, [&](const std::vector<std::int64_t>& chunk) -> Result<void> {
          std::vector<RechargeRow> sums;
          // Only orders with status 1 count towards the recharge amount.
          auto r = o.Select(o.PlayerID.As("player_id"), orm::Expr("SUM(" + o.Money.Sql() + ")").As("amount"))
                       .Where(o.PlayerID.In(chunk), o.Status.Eq(1))
                       .Group(o.PlayerID)
                       .Scan(sums);
          // Assigning is enough, without adding up: the grouped page holds each player once, so a
          // player's sum comes from a single chunk.
          for (const RechargeRow& row : sums) recharged[row.player_id] = row.amount;
          return r;
        });
      });
    }
    // The two look-ups share only ids, which both merely read; nicks belongs to one of them,
    // recharged and summed to the other.
    tasks::Shared().RunAll(std::move(lookups));
    if (!summed) return ChangedLogsFailed("查询出错 DiamondRanking RechargeAmount count", summed.error());
    if (!nicks) return ChangedLogsFailed("查询出错 nickName", nicks.error());
    for (std::size_t i = 0; i < top.size(); ++i) {
      const SpendingRow& r = top[i];
      // A spending of 2^63 has no positive 64-bit figure, as a sum beyond it has no read.
      auto spent = AsInt64(-static_cast<__int128>(r.total), fmt::format("the spending of player {}", r.user_id));
      // The sum is widened to 128 bits before its sign is turned, because negating -2^63 overflows
      // in 64 bits. A sum of -1500 becomes 1500.
      if (!spent) return ChangedLogsFailed("查询出错 lists", spent.error());
      auto amount = recharged.find(r.user_id);
      // The rank runs on across pages: with an offset of 20 the first row of the page gets 21. A
      // player without a matching order shows 0.
      list.push_back(boost::json::object{{"id", paging->Offset + static_cast<std::int64_t>(i) + 1},
                                         {"user_id", r.user_id},
                                         {"total", *spent},
                                         {"nickName", data::NickNameOf(*nicks, r.user_id)},
                                         {"rechargeAmount", amount == recharged.end() ? 0.0 : amount->second}});
    }
  }
  res.List = std::move(list);
  return Ok("OK", boost::json::value_from(std::move(res)));
}

// Lets Elasticsearch add up "times" per user over all indexes that match the pattern, then adds
// nicknames and ranks.
utility::Response sChangedLogs::ItemRanking(std::int64_t page, std::int64_t page_size, std::int64_t source,
                                            const forms::MillisRange& time, std::int32_t server_id) const {
  using eapi::M;
  // Entries under "must" all have to hold: the source is the one asked for and the entry's times
  // is above 0.
  boost::json::array must{M{{"term", M{{"source", source}}}}, M{{"range", M{{"times", M{{"gt", 0}}}}}}};
  if (server_id > 0) must.push_back(M{{"term", M{{"server_id", server_id}}}});
  // Both ends belong to the range; without exactly two values no time condition is set.
  if (time && time->size() == 2)
    must.push_back(M{{"range", M{{"time", M{{"gte", (*time)[0]}, {"lte", (*time)[1]}}}}}});
  M query{{"query", M{{"bool", M{{"must", std::move(must)}}}}}};
  log::Warn("where:{}", json::Serialize(query));
  auto buckets = eapi::TopSumScore(eapi::IndexName("changed_logs_*"), &query, "user_id", "times", kChangedTopSize);
  if (!buckets) return ChangedLogsFailed("查询出错 TopList", buckets.error());

  std::vector<std::int64_t> ids;
  for (const auto& b : *buckets) ids.push_back(b.Key);
  auto nicks = data::GetNickNames(ids);
  if (!nicks) return ChangedLogsFailed("查询出错 nickName", nicks.error());
  boost::json::array list;
  // The sum is a double. The limits lie just inside the 64-bit range, and the negated test also
  // refuses a NaN, for which both comparisons are false.
  for (const auto& b : *buckets) {
    // A sum no 64-bit integer holds would not convert; the reply is then unusable.
    if (!(b.SumScore > -9.2e18 && b.SumScore < 9.2e18))
      return ChangedLogsFailed("查询出错 TopList", Error(fmt::format("sum_score {} out of range", b.SumScore)));
    // The size before the push plus one is the rank, starting at 1; the cast drops a fraction, so
    // 12.7 shows as 12.
    list.push_back(boost::json::object{{"id", static_cast<std::int64_t>(list.size() + 1)},
                                       {"user_id", b.Key},
                                       {"total", static_cast<std::int64_t>(b.SumScore)},
                                       {"nickName", data::NickNameOf(*nicks, b.Key)},
                                       {"source", source}});
  }
  forms::ListRes res;
  // Page and size are only handed back as they came; neither affects what was read.
  res.Page = page;
  res.PerPage = page_size;
  res.List = std::move(list);
  return Ok("OK", boost::json::value_from(std::move(res)));
}

}  // namespace plindor::service
