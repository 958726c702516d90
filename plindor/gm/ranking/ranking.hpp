// The four rankings that the game servers keep in their Redis: the top 100 of one server with
// each player's nickname, and taking a player out of a ranking (for curio and idiom also
// resetting the player's score in that server's game database). Stateless apart from the clock
// it is given; safe to share between threads.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/utility/date.hpp"

#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <string_view>

namespace plindor::gm {

enum class RankingKind { Idiom, Boss, Curio, Pvp };

inline constexpr std::string_view kNoValidServer = "请选择一个有效的服务器";
inline constexpr std::string_view kNoPlayerId = "玩家ID不能为空";

class GameRanking {
 public:
  using Clock = std::function<utility::Time()>;
  explicit GameRanking(Clock clock = NowTime) : now_(std::move(clock)) {}

  // The rows {id, user_id, score, nickName, createtime}, highest score first; null when the key
  // holds no member. The error's text is the answer's message.
  Result<boost::json::value> List(RankingKind kind, std::int64_t server) const;
  // Steps done before a failing one stay done.
  Result<void> Clear(RankingKind kind, std::int64_t user, std::int64_t server) const;

 private:
  Clock now_;
};

extern const GameRanking Ranking;

}  // namespace plindor::gm
