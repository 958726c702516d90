// The order data set of the dashboard benchmark: about two million orders over 180 days in
// `orders`, each paying player's channel in `player_channel`, and the players' attribute rows
// (nicknames) in the game databases, all generated inside MariaDB (its SEQUENCE tables), so that
// seeding takes seconds rather than millions of round trips. The tables must exist (the schema
// of the back end and of the game databases); the indexes are the declared ones. Deterministic:
// the same options give the same rows. One call at a time per database.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/db.hpp"

#include <cstdint>
#include <map>

namespace benchdash {

struct OrdersSeedOptions {
  std::int64_t orders = 2'000'000;
  std::int64_t players = 200'000;
  int days = 180;                    // the orders' creation times lie in the days before `end`
  std::int64_t end_unix = 0;         // 0: now
  int servers = 2;                   // player p plays on server 1 + p % servers
  std::int64_t first_player = 10'000'000;
  std::int64_t batch = 50'000;       // orders per INSERT … SELECT, well inside a read time-out
};

struct OrdersSeedStats {
  std::int64_t orders = 0;
  std::int64_t paid = 0;  // status 1
  std::int64_t first_created = 0, last_created = 0;  // Unix seconds
};

// Fills orders and player_channel of the back-end database and player_attr of each game
// database (by server number). Existing rows stay; re-seeding the same database fails on the
// orders' unique key.
plindor::Result<OrdersSeedStats> SeedOrders(const plindor::orm::DB& backend,
                                            const std::map<int, plindor::orm::DB>& games,
                                            const OrdersSeedOptions& options = {});

}  // namespace benchdash
