// Read-only views of players on the game databases: a player's attribute row, the rows of one
// login account across the servers, the level ranking of a server, a player's equipment, and the
// sign-in and 90-day login counts. Stateless apart from the sign-in view's clock; each shared
// instance serves every request task.
#pragma once

#include "plindor/platform/orm/context.hpp"
#include "plindor/utility/serializer.hpp"

#include <chrono>
#include <cstdint>
#include <functional>

namespace plindor::service {

class sPlayerAttr {
 public:
  utility::Response Get(const orm::Context& ctx, std::int64_t player_id) const;
  // At most one row per game database, in server order.
  utility::Response GetAll(const orm::Context& ctx, std::int64_t acc_id) const;
  // The 100 highest levels of the server, whatever the page asked for.
  utility::Response LevelRanking(const orm::Context& ctx, std::int64_t page, std::int64_t page_size,
                                 std::int64_t server) const;
};

class sPlayerMaterial {
 public:
  // The page values are accepted and not used: the list is never long.
  utility::Response Equipments(const orm::Context& ctx, std::int64_t page, std::int64_t page_size,
                               std::int64_t player_id) const;
};

class sSignin {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  explicit sSignin(Clock now = std::chrono::system_clock::now) : now_(std::move(now)) {}
  // The logins of the last 90 days count from every monthly login index the days fall in.
  utility::Response Count(const orm::Context& ctx, std::int64_t player_id) const;

 private:
  Clock now_;
};

extern const sPlayerAttr PlayerAttr;
extern const sPlayerMaterial PlayerMaterial;
extern const sSignin Signin;

}  // namespace plindor::service
