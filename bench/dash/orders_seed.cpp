/*
 * Has the database compute each row from its sequence number, so this code only builds SQL text
 * and sends it. Orders go in first, in batches, then each player's channel, the channel names and
 * every game's player rows; totals read back from `orders` end the run. The first error ends the
 * seeding and is returned, and nothing here undoes the statements before it. The statements agree
 * with each other only because they repeat the same formulas on the player number, so a change to
 * one must be made in the others.
 */
#include "bench/dash/orders_seed.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace benchdash {

namespace {

using plindor::Result;
using plindor::orm::DB;

// Every figure of a row is a hash of its sequence number (Knuth's multiplicative one), so
// rows spread evenly without a random generator on either side.
constexpr const char* kHash = "((seq * 2654435761) % 4294967296)";
// Wall-clock columns are read in +08:00: times are written so, whatever the session's zone.
constexpr const char* kWallZero = "TIMESTAMP('1970-01-01 08:00:00')";

// Drops the value of a successful statement and passes on only its error.
Result<void> Run(const DB& db, const std::string& sql) {
  auto r = db.Exec(sql);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace

Result<OrdersSeedStats> SeedOrders(const DB& backend, const std::map<int, DB>& games, const OrdersSeedOptions& o) {
  // The clock is read once, so all statements share one end. Rows repeat from run to run only with
  // a fixed `end_unix`.
  std::int64_t end = o.end_unix > 0 ? o.end_unix
                                    : std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch()).count();
  // `days` must be at least 1, because registration moments are taken modulo this span.
  std::int64_t span = static_cast<std::int64_t>(o.days) * 86400;
  std::int64_t start = end - span;

  // A player registers at a fixed moment of the window and orders between then and its end.
  std::string player = fmt::format("({} + {} % {})", o.first_player, kHash, o.players);
  // `batch` must be above 0 or the loop never advances. With 120,000 orders and batches of 50,000
  // the last one covers 100,001 to 120,000.
  for (std::int64_t from = 1; from <= o.orders; from += o.batch) {
    std::int64_t to = std::min(o.orders, from + o.batch - 1);
    // Registration depends on the player alone, so all orders of a player share it. It falls
    // before `end`, which keeps the modulus `end - reg` at 1 or more and `created` before `end`.
    // By the default options, order 1 hashes to 2654435761: player 10035761, server 2, channel
    // '11', status 1.
    std::string sql = fmt::format(
        "INSERT INTO orders (platform, relat_id, payment_type, player_id, server_id, goods_id, order_sn, "
        "out_trade_no, money, is_new, status, `date`, pay_at, created_at, channel_id, user_created_at, flag) "
        "SELECT platform, seq, 1, p, 1 + p % {servers}, goods, CONCAT('SN', seq), CONCAT('T', seq), money, "
        "IF(created - reg < 86400, 1, 0), status, DATE({wall} + INTERVAL created SECOND), "
        "IF(status = 1, {wall} + INTERVAL (created + 5) SECOND, NULL), {wall} + INTERVAL created SECOND, "
        "ELT(1 + p % 5, '0', '11', '12', '21', '22'), reg, IF(h % 20 = 0, 1, 0) "
        "FROM (SELECT seq, p, h, reg, reg + (h DIV 7) % ({end} - reg) AS created, "
        "IF(h % 10 < 3, 2, 1) AS platform, ELT(1 + h % 8, 7, 8, 9, 12, 13, 14, 1, 2) AS goods, "
        "ELT(1 + (h DIV 8) % 6, 6.00, 30.00, 68.00, 128.00, 0.10, 648.00) AS money, "
        "IF(h % 100 < 85, 1, ELT(1 + h % 4, 2, 3, 4, 90)) AS status "
        "FROM (SELECT seq, {player} AS p, {hash} AS h, "
        "{start} + (({player}) * 7919) % {span} AS reg FROM seq_{from}_to_{to}) AS s) AS r",
        fmt::arg("servers", o.servers), fmt::arg("wall", kWallZero), fmt::arg("end", end), fmt::arg("player", player), fmt::arg("hash", kHash),
        fmt::arg("start", start), fmt::arg("span", span), fmt::arg("from", from), fmt::arg("to", to));
    if (auto r = Run(backend, sql); !r) return std::unexpected(r.error());
  }

  // The channel list and its `% 5` must match those in the orders' statement: player 10000003 gets
  // '21' in both.
  std::string channels = fmt::format(
      "INSERT INTO player_channel (playerid, channel_id) SELECT {0} + seq - 1, "
      "ELT(1 + ({0} + seq - 1) % 5, '0', '11', '12', '21', '22') FROM seq_1_to_{1}",
      o.first_player, o.players);
  if (auto r = Run(backend, channels); !r) return std::unexpected(r.error());
  if (auto r = Run(backend, "INSERT INTO channel (channel_id, type, name, updated_at, created_at) VALUES ('11', 1, 'wx-11', NOW(), NOW()), ('12', 1, 'wx-12', NOW(), NOW()), ('21', 4, 'dy-21', NOW(), NOW()), ('22', 4, 'dy-22', NOW(), NOW())");
      !r) {
    return std::unexpected(r.error());
  }

  // Server 1 takes the players with remainder 0, server 2 those with remainder 1, matching the
  // orders' `1 + p % servers`.
  for (const auto& [server, game] : games) {
    std::string attrs = fmt::format(
        "INSERT INTO player_attr (playerid, accId, line, nickName, level, lastlogintick) "
        "SELECT {0} + seq - 1, seq, {1}, CONCAT('p', {0} + seq - 1), 1 + seq % 60, {2} - seq % 604800 "
        "FROM seq_1_to_{3} WHERE ({0} + seq - 1) % {4} = {5}",
        o.first_player, server, end, o.players, o.servers, (server - 1) % std::max(o.servers, 1));
    if (auto r = Run(game, attrs); !r) return std::unexpected(r.error());
  }

  OrdersSeedStats stats;
  // Counts the whole table, rows from before this call included. Subtracting the same +08:00 zero
  // turns the stored times back into Unix seconds.
  auto read = backend.Raw(fmt::format("SELECT COUNT(*), SUM(status = 1), TIMESTAMPDIFF(SECOND, {0}, MIN(created_at)), "
                                      "TIMESTAMPDIFF(SECOND, {0}, MAX(created_at)) FROM orders", kWallZero))
                  .Rows();
  if (!read) return std::unexpected(read.error());
  // A figure may arrive as an integer, text or a double, so each form is converted. NULL, which
  // SUM, MIN and MAX give on an empty table, becomes 0.
  auto cell = [&](std::size_t col) -> std::int64_t {
    const auto& c = read->at(0, col);
    if (auto* i = std::get_if<std::int64_t>(&c)) return *i;
    if (auto* u = std::get_if<std::uint64_t>(&c)) return static_cast<std::int64_t>(*u);
    if (auto* s = std::get_if<std::string>(&c)) return std::stoll(*s);
    if (auto* d = std::get_if<double>(&c)) return static_cast<std::int64_t>(*d);
    return 0;
  };
  stats.orders = cell(0);
  stats.paid = cell(1);
  stats.first_created = cell(2);
  stats.last_created = cell(3);
  return stats;
}

}  // namespace benchdash
