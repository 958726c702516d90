/*
 * Reads and edits the rankings through a server's Redis, with player names from the user cache.
 * List picks the key for the current time, reads members with their scores, looks all the players
 * up together and joins the two by position. Clear removes one player from the sorted set and,
 * depending on the kind, from a companion hash or from the score columns in the game database.
 * Both go through RedisOf, which turns a bad server number into a readable error.
 */
#include "plindor/gm/ranking/ranking.hpp"

#include "plindor/config/db.hpp"
#include "plindor/config/redis.hpp"
#include "plindor/data/user_cache.hpp"
#include "plindor/gm/ranking/keys.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/schema/model/curiomake.hpp"
#include "plindor/schema/model/idiommatch.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/utility/serializer.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <charconv>
#include <cmath>
#include <string>

namespace plindor::gm {

// The header's extern declaration gives this const object external linkage. It runs on the default
// clock, NowTime.
const GameRanking Ranking;

namespace {

constexpr double kScoreScale = 10'000'000.0;
constexpr std::int64_t kPvpScoreScale = 1'000'000;

std::string ListKey(RankingKind kind, utility::Time now) {
  switch (kind) {
    case RankingKind::Idiom: return IdiomRankingKey(now);
    case RankingKind::Boss: return BossRankingKey(now);
    case RankingKind::Curio: return CurioRankingKey(now);
    case RankingKind::Pvp: return getCurrentRankingListKey(now);
  }
  return {};
}

// Text that does not start with a number gives 0, and trailing characters are ignored: "12x" gives
// 12.
std::int64_t ParseInt(std::string_view s) {
  std::int64_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// std::stod throws on text that is not a number and on values out of range; both become 0, so one
// odd score does not fail the whole list.
double ParseScore(const std::string& s) {
  try {
    return std::stod(s);
  } catch (...) {
    return 0;
  }
}

// PvP scores come out as integers with the lower six digits dropped: 2500999999 gives 2500. The
// other kinds keep their fraction: 25000000 gives 2.5.
boost::json::value Score(RankingKind kind, double stored) {
  if (kind == RankingKind::Pvp) {
    // Converting an infinity or NaN to an integer is undefined behaviour, and std::stod does
    // accept "inf" and "nan".
    if (!std::isfinite(stored)) return std::int64_t{0};
    return static_cast<std::int64_t>(stored) / kPvpScoreScale;
  }
  return stored / kScoreScale;
}

Result<config::RedisPtr> RedisOf(std::int64_t server) {
  // The range is checked before the lookup, so zero, negative and oversized numbers get the same
  // message as a server without a connection.
  if (server < 1 || server > INT32_MAX) return Fail(std::string(kNoValidServer));
  auto r = config::Redis(server);
  if (!r) return Fail(std::string(kNoValidServer));
  return r;
}

Result<orm::HandlePtr> GameDbOf(std::int64_t server) {
  auto h = config::GDB(server);
  if (!h) return Fail(std::string(kNoValidServer));
  return h;
}

// Works for ZREM and HDEL alike, since both take a key and a member and answer with the number
// removed. A player who was not there gives 0, which is not an error.
Result<std::int64_t> Remove(const config::RedisPtr& r, std::string_view command, const std::string& key,
                            std::int64_t user) {
  auto reply = r->Do({std::string(command), key, std::to_string(user)});
  if (!reply) return std::unexpected(reply.error());
  return reply->integer;
}

// Sets the day's and the total score to 0 and keeps every other member of the stored object.
Result<std::string> ResetIdiomScore(const std::string& stored) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(stored, ec);
  if (ec) return Fail(ec.message());
  // as_object below needs an object, so an array or a plain number is turned into an error here.
  if (!v.is_object()) return Fail("score is not a JSON object");
  // Indexing adds the member when it is missing, so both scores are present afterwards.
  v.as_object()["dayScore"] = 0;
  v.as_object()["sumScore"] = 0;
  return boost::json::serialize(v);
}

}  // namespace

Result<boost::json::value> GameRanking::List(RankingKind kind, std::int64_t server) const {
  auto redis = RedisOf(server);
  if (!redis) return std::unexpected(redis.error());
  std::string key = ListKey(kind, now_());
  if (kind == RankingKind::Pvp) log::Warn("GetPVPRankingList key:{}", key);
  // Ranks 0 to 99 inclusive make at most 100 members. The reply alternates member and score, which
  // is why the loops step by two.
  auto reply = (*redis)->Do({"ZREVRANGE", key, "0", "99", "WITHSCORES"});
  if (!reply) return std::unexpected(reply.error());
  if (reply->elements.empty()) return boost::json::value(nullptr);
  std::vector<std::int64_t> ids;
  for (std::size_t i = 0; i + 1 < reply->elements.size(); i += 2) ids.push_back(ParseInt(reply->elements[i].str));
  // The ranked players together: a statement per game database and chunk, not one a member.
  auto users = data::FindUsers(ids);
  if (!users) return std::unexpected(users.error());
  boost::json::array rows;
  for (std::size_t i = 0; i + 1 < reply->elements.size(); i += 2) {
    // `ids` holds one entry per pair, so element 4 belongs to ids[2] and becomes the row with id
    // 3.
    std::int64_t id = ids[i / 2];
    double stored = ParseScore(reply->elements[i + 1].str);
    auto found = users->find(id);
    // A ranked member without a user record still gets a row, with an empty nickname and a
    // creation time of 0.
    const data::PlayerRef p = found == users->end() ? nullptr : found->second;
    rows.push_back(boost::json::object{
        {"id", static_cast<std::int64_t>(i / 2 + 1)},
        {"user_id", id},
        {"score", Score(kind, stored)},
        {"nickName", p ? p->NickName : std::string()},
        {"createtime", p ? p->CreateTime.Unix() : std::int64_t{0}},
    });
  }
  return boost::json::value(std::move(rows));
}

Result<void> GameRanking::Clear(RankingKind kind, std::int64_t user, std::int64_t server) const {
  if (user <= 0) return Fail(std::string(kNoPlayerId));
  auto redis = RedisOf(server);
  if (!redis) return std::unexpected(redis.error());
  // The clock is read once, so the two PvP keys below name the same week even if the week turns
  // during the call.
  utility::Time now = now_();
  const config::RedisPtr& r = *redis;

  switch (kind) {
    case RankingKind::Boss: {
      auto res1 = Remove(r, "ZREM", BossRankingKey(now), user);
      if (!res1) return std::unexpected(res1.error());
      auto res2 = Remove(r, "HDEL", kBossJoinsKey, user);
      if (!res2) return std::unexpected(res2.error());
      log::Warn("ClearBossRank res1:{}, res2:{}", *res1, *res2);
      return {};
    }
    case RankingKind::Pvp: {
      auto res1 = Remove(r, "ZREM", getCurrentRankingListKey(now), user);
      if (!res1) return std::unexpected(res1.error());
      auto res2 = Remove(r, "HDEL", PvpPlayersKey(now), user);
      if (!res2) return std::unexpected(res2.error());
      log::Warn("ClearPVPRank res1:{}, res2:{}", *res1, *res2);
      return {};
    }
    case RankingKind::Curio: {
      // The database is opened before the ZREM, so a server without one fails while the ranking is
      // still untouched.
      auto db = GameDbOf(server);
      if (!db) return std::unexpected(db.error());
      auto res1 = Remove(r, "ZREM", CurioRankingKey(now), user);
      if (!res1) return std::unexpected(res1.error());
      auto q = query::Use(*db);
      auto t = q.Curiomake();
      auto updated = t.Where(t.Playerid.Eq(user)).Updates({{"silver", orm::Value(std::int64_t{0})},
                                                           {"totalSilver", orm::Value(std::int64_t{0})}});
      if (!updated) return std::unexpected(updated.error());
      log::Warn("ClearCurioRank res1:{}, updates:{{RowsAffected:{} Error:<nil>}}", *res1, *updated);
      return {};
    }
    case RankingKind::Idiom: {
      auto db = GameDbOf(server);
      if (!db) return std::unexpected(db.error());
      auto q = query::Use(*db);
      auto t = q.Idiommatch();
      // Idiom changes the database first and Redis last. If the row cannot be read or its score is
      // not a JSON object, the call returns before anything has changed.
      auto row = t.Where(t.Playerid.Eq(user)).First();
      if (!row) return std::unexpected(row.error());
      auto score = ResetIdiomScore(row->Score);
      if (!score) return std::unexpected(score.error());
      auto updated = t.Where(t.Playerid.Eq(user)).Update(t.Score, orm::Value(*score));
      if (!updated) return std::unexpected(updated.error());
      auto res1 = Remove(r, "ZREM", IdiomRankingKey(now), user);
      if (!res1) return std::unexpected(res1.error());
      // `row` was read before the update, so the log keeps the score as it was before the reset.
      log::Warn("ClearIdiomRank res1:{}, updates:{{RowsAffected:{} Error:<nil>}}, models:{{Playerid:{} Score:{}}}",
                *res1, *updated, row->Playerid, row->Score);
      return {};
    }
  }
  return {};
}

}  // namespace plindor::gm
