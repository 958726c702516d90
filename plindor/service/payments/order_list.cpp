// The order list: a filtered page with the paid count and sum of the matches, or every match in
// a workbook of 500-row sheets.
#include "plindor/service/payments/order.hpp"

#include "plindor/config/db.hpp"
#include "plindor/data/user_cache.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/platform/orm/scan.hpp"
#include "plindor/platform/tasks/fan_out.hpp"
#include "plindor/platform/tasks/stop_scope.hpp"
#include "plindor/schema/model/order.hpp"
#include "plindor/schema/model/player_channel.hpp"
#include "plindor/schema/orders.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/core/channel_filter.hpp"
#include "plindor/service/core/id_ranges.hpp"
#include "plindor/service/payments/order_money.hpp"
#include "plindor/service/payments/order_report.hpp"
#include "plindor/service/core/shared_read.hpp"
#include "plindor/service/core/user_envelope.hpp"
#include "plindor/utility/round.hpp"

#include <boost/describe/class.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <unordered_map>

namespace plindor::service {

namespace {

constexpr std::size_t kSheetRows = 500;
// Orders held before their nicknames are read: one read per game database serves ten sheets,
// and memory holds a few thousand records however many orders match.
constexpr std::size_t kBatchRows = 10 * kSheetRows;

const std::array<xlsx::Column, 11> kOrderColumns{{
    {"A", "序号", 15},
    {"B", "下单渠道", 15},
    {"C", "玩家ID", 15},
    {"D", "玩家昵称", 25},
    {"E", "购买商品", 25},
    {"F", "订单号", 30},
    {"G", "外部订单号", 30},
    {"H", "支付金额(元)", 15},
    {"I", "支付状态", 15},
    {"J", "支付时间", 25},
    {"K", "创建时间", 25},
}};

// The channel filter, read once per request (a group costs a channel look-up), and its condition
// on the orders' player.
struct ChannelPlayers {
  ChannelFilter filter;
  std::optional<orm::Cond> cond;
};

Result<ChannelPlayers> OrderPlayersOf(const forms::OrderListReq& req) {
  if (req.ChannelId.empty()) return ChannelPlayers{};
  auto filter = Channel.Filter(req.ChannelId);
  if (!filter) return std::unexpected(filter.error());
  std::optional<orm::Cond> cond = filter->OnPlayers(query::Use(config::DB()).Order().PlayerID);
  return ChannelPlayers{std::move(*filter), std::move(cond)};
}

// Newest first; orders of one second by id, so that pages neither repeat nor skip them.
orm::Do<model::Order> NewestFirst(const orm::Do<model::Order>& s) {
  auto t = query::Use(config::DB()).Order();
  return s.Order(t.CreatedAt.Desc(), t.ID.Desc());
}

// The statements that read orders, each with the index its range reads.
enum class OrdersRead { kPage, kTotals, kExport };

// After a bulk load the optimizer has read flag_created_at by the flag alone (every order of the
// flag) instead of the time range: a range without a narrower filter names the index it reads.
// The totals count from flag_created_at alone when the flag is filtered; a page walks created_at
// (which ends in the id, the list's order) backwards over the range and stops at its reach; the
// export reads its columns from export_rows, in the list's order.
orm::Do<model::Order> OrdersOf(const forms::OrderListReq& req, bool players, OrdersRead read) {
  auto t = query::Use(config::DB()).Order();
  if (req.Time.size() != 2 || req.PlayerId > 0 || players) return t;
  std::string index = "created_at";
  if (req.Flag >= 0 && read == OrdersRead::kTotals) index = "flag_created_at";
  if (req.Flag >= 0 && read == OrdersRead::kExport) index = "export_rows";
  return t.Clauses(orm::IndexHint{orm::IndexHint::Kind::Force, {std::move(index)}});
}

orm::Do<model::Order> OrderListFiltered(orm::Do<model::Order> s, const forms::OrderListReq& req,
                               const std::optional<orm::Cond>& players) {
  auto t = query::Use(config::DB()).Order();
  if (req.Time.size() == 2) s = s.Where(t.CreatedAt.Between(orm::Time(req.Time[0]), orm::Time(req.Time[1])));
  if (req.Platform > 0) s = s.Where(t.Platform.Eq(req.Platform));
  if (req.PlayerId > 0) s = s.Where(t.PlayerID.Eq(req.PlayerId));
  if (req.GoodsId > 0) s = s.Where(t.GoodsID.Eq(req.GoodsId));
  if (req.Status > 0) s = s.Where(t.Status.Eq(req.Status));
  if (req.ServerId > 0) s = s.Where(t.ServerID.Eq(req.ServerId));
  if (req.Flag >= 0) s = s.Where(t.Flag.Eq(req.Flag));
  if (!req.OrderSn.empty()) s = s.Where(t.OrderSn.Like("%" + req.OrderSn + "%"));
  if (!req.OutTradeNo.empty()) s = s.Where(t.OutTradeNo.Like("%" + req.OutTradeNo + "%"));
  if (players) s = s.Where(*players);
  return s;
}

// The matches of the list's filter with the paid ones among them, counted and summed in one pass.
struct TotalsRow {
  std::int64_t matches = 0;
  std::int64_t paid = 0;
  std::string paid_money;  // exact DECIMAL text; empty when none is paid
};
BOOST_DESCRIBE_STRUCT(TotalsRow, (), (matches, paid, paid_money))

struct ListTotals {
  std::int64_t matches = 0;
  std::int64_t paid = 0;
  std::int64_t paid_fen = 0;
  std::optional<Error> money_error;  // a sum the server gave that is no amount in fen
};

// A channel's totals visit every order of its players, one index look-up per player: they are
// counted in this many parts split by player id range, at once, each part reading only its own
// players from channel_player.
constexpr int kPlayerParts = 8;

// The orders of the channel's players (of one id range of them when `part` is set), looked up
// player by player in player_created. Given a time range, the optimizer would rather walk every
// order of the range (or of the flag) testing each one's player, ten times the work for a
// channel of many players: the players come first, and TotalsOf keeps the join in that order.
orm::Do<model::Order> ChannelOrders(const ChannelFilter& channel, std::optional<IdRange> part) {
  auto q = query::Use(config::DB());
  auto t = q.Order();
  auto pc = q.PlayerChannel();
  // Distinct: a player with several rows of the channel counts once, as in the IN form.
  orm::Do<model::PlayerChannel> players = pc.Distinct(pc.Playerid).Where(*channel.On(pc.ChannelID));
  if (part) players = players.Where(pc.Playerid.Gte(part->first), pc.Playerid.Lte(part->last));
  const std::string alias = "channel_players";
  orm::JoinSource orders{orm::Expr(orm::QuoteIdent(t.TableName()) + " FORCE INDEX (" + orm::QuoteIdent("player_created") + ")"), {}};
  orm::DB joined = orm::DB(config::DB())
                       .From(players.UnderlyingDB(), alias)
                       .Join(orders, {orm::Cond(t.PlayerID.Sql() + " = " + orm::QuoteIdent(alias) + "." +
                                                            orm::QuoteIdent(pc.Playerid.ColumnName()), {})});
  return orm::Do<model::Order>(joined.Model(model::Order::Meta()));
}

// `in_join_order`: the tables joined in the order the statement names them (STRAIGHT_JOIN).
orm::DB TotalsOf(const orm::Do<model::Order>& matches, bool in_join_order = false) {
  auto t = query::Use(config::DB()).Order();
  orm::Cond paid = schema::PaidOrders();
  return matches.UnderlyingDB().Select(std::vector<orm::Expr>{
      orm::Expr(in_join_order ? "STRAIGHT_JOIN COUNT(*)" : "COUNT(*)").As("matches"),
      orm::Expr("COUNT(CASE WHEN " + paid.sql + " THEN 1 END)", paid.args).As("paid"),
      orm::Expr("SUM(CASE WHEN " + paid.sql + " THEN " + t.Money.Sql() + " END)", paid.args).As("paid_money")});
}

Result<ListTotals> ReadTotalsRow(const orm::DB& statement) {
  std::vector<TotalsRow> out;
  if (auto read = statement.Scan(out); !read) return std::unexpected(read.error());
  ListTotals totals;
  if (out.empty()) return totals;
  auto fen = ParseFen(out.front().paid_money);
  if (!fen) totals.money_error = fen.error();
  totals.matches = out.front().matches;
  totals.paid = out.front().paid;
  totals.paid_fen = fen.value_or(0);
  return totals;
}

// Shared between operators asking at once: unfiltered, it counts every order.
Result<ListTotals> ReadTotals(const forms::OrderListReq& req, const ChannelPlayers& players) {
  if (!players.cond) {
    orm::Do<model::Order> matches = OrderListFiltered(OrdersOf(req, false, OrdersRead::kTotals), req, std::nullopt);
    return SharedRead<ListTotals>("order totals", TotalsOf(matches), ReadTotalsRow);
  }
  auto matches = [&](std::optional<IdRange> part) {
    return OrderListFiltered(ChannelOrders(players.filter, part), req, std::nullopt);
  };
  return SharedRead<ListTotals>("order totals", TotalsOf(matches(std::nullopt), true), [&](const orm::DB&) -> Result<ListTotals> {
    // A player outside these bounds has no order.
    auto bounds = OrderPlayerBounds();
    if (!bounds) return std::unexpected(bounds.error());
    const std::vector<IdRange> ranges = SplitIds(bounds->low, bounds->high, kPlayerParts);
    std::vector<Result<ListTotals>> parts(ranges.size());
    std::vector<std::function<void()>> tasks;
    for (std::size_t k = 0; k < ranges.size(); ++k) {
      tasks.emplace_back([&, k] { parts[k] = ReadTotalsRow(TotalsOf(matches(ranges[k]), true)); });
    }
    tasks::Shared().RunAll(std::move(tasks));
    ListTotals sum;
    for (const Result<ListTotals>& part : parts) {
      if (!part) return std::unexpected(part.error());
      sum.matches += part->matches;
      sum.paid += part->paid;
      sum.paid_fen += part->paid_fen;
      if (part->money_error) sum.money_error = part->money_error;
    }
    return sum;
  });
}

// A channel's players can number hundreds of thousands, and gathering all of them costs more
// than a page of the newest orders. So the page is first looked for among the newest orders of
// the other filters, a window this many times the page's reach; only when the window holds
// fewer matches than the totals say the page has is the whole set gathered.
constexpr std::int64_t kWindowFactor = 8;
constexpr std::int64_t kWindowMax = 10000;

std::optional<orm::Do<model::Order>> WindowedPage(const forms::OrderListReq& req, const orm::Cond& players,
                                                  const forms::Paging& paging) {
  if (paging.Offset > kWindowMax || paging.PerPage > kWindowMax) return std::nullopt;
  std::int64_t window = (paging.Offset + paging.PerPage) * kWindowFactor;
  if (window > kWindowMax) return std::nullopt;
  auto t = query::Use(config::DB()).Order();
  orm::DB newest = NewestFirst(OrderListFiltered(OrdersOf(req, false, OrdersRead::kPage), req, std::nullopt)).Limit(window).UnderlyingDB();
  // Under the table's own name, so the filter's and the order's columns read the window.
  orm::Do<model::Order> page(newest.From(newest, t.TableName()).Model(model::Order::Meta()));
  return NewestFirst(page.Where(players)).Offset(paging.Offset).Limit(paging.PerPage);
}

// The rows a page holds when the filter matches `matches` orders.
std::int64_t OrderPageRows(const forms::Paging& paging, std::int64_t matches) {
  return std::clamp<std::int64_t>(matches - paging.Offset, 0, paging.PerPage);
}

boost::json::object ListRow(const model::Order& r, const std::unordered_map<std::int64_t, std::string>& nicknames) {
  // The record's columns in order, its two times replaced by their texts after the nickname.
  boost::json::object row;
  for (auto& member : orm::RecordToJson(model::Order::Meta(), &r)) {
    if (member.key() != "pay_at" && member.key() != "created_at") row.emplace(member.key(), std::move(member.value()));
  }
  row["nickName"] = data::NickNameOf(nicknames, r.PlayerID);
  row["pay_at"] = OrderTimeText(r.PayAt);
  row["created_at"] = OrderTimeText(r.CreatedAt);
  return row;
}

// One sheet of the export: its header, then its orders.
Result<void> WriteSheet(xlsx::Workbook& workbook, int number, std::span<const model::Order> orders,
                        const std::unordered_map<std::int64_t, std::string>& nicknames) {
  auto sheet = workbook.AddSheet(fmt::format("Sheet{}", number));
  if (!sheet) return std::unexpected(sheet.error());
  if (auto r = (*sheet)->SetHeader(kOrderColumns); !r) return r;
  for (const model::Order& o : orders) {
    auto nickname = nicknames.find(o.PlayerID);
    std::array<xlsx::Cell, 11> row{xlsx::Number(o.ID),
                                   std::string(schema::OrderPlatformLabel(o.Platform)),
                                   xlsx::Number(o.PlayerID),
                                   nickname == nicknames.end() ? std::string() : nickname->second,
                                   gmdata::GetGoodLabel(o.GoodsID),
                                   o.OrderSn,
                                   o.OutTradeNo,
                                   utility::Round(o.Money),
                                   std::string(schema::OrderStatusLabel(o.Status)),
                                   OrderTimeText(o.PayAt),
                                   OrderTimeText(o.CreatedAt)};
    if (auto r = (*sheet)->AppendRow(row); !r) return r;
  }
  return {};
}

// The orders' players' nicknames together: a statement per game database and chunk, not one a row.
Result<std::unordered_map<std::int64_t, std::string>> NicknamesOf(const std::vector<model::Order>& orders) {
  std::vector<std::int64_t> ids;
  ids.reserve(orders.size());
  for (const model::Order& o : orders) ids.push_back(o.PlayerID);
  return data::GetNickNames(ids);
}

// A batch of the export's orders with their players' nicknames.
struct OrderBatch {
  std::vector<model::Order> rows;
  std::unordered_map<std::int64_t, std::string> nicknames;
  std::optional<Error> nicknames_failed;
};

// The batch's nicknames, read in bulk.
void ReadNicknames(OrderBatch& batch) {
  auto nicknames = NicknamesOf(batch.rows);
  batch.nicknames_failed.reset();
  if (nicknames) batch.nicknames = std::move(*nicknames);
  else batch.nicknames_failed = nicknames.error();
}

// The batch, sheet after sheet of 500.
Result<void> WriteBatch(xlsx::Workbook& workbook, int& sheets, const OrderBatch& batch) {
  if (batch.nicknames_failed) return std::unexpected(*batch.nicknames_failed);
  std::span<const model::Order> rest(batch.rows);
  while (!rest.empty()) {
    std::size_t n = std::min(kSheetRows, rest.size());
    if (auto r = WriteSheet(workbook, ++sheets, rest.first(n), batch.nicknames); !r) return r;
    rest = rest.subspan(n);
  }
  return {};
}

// Every order of the statement, read in one pass and written a batch at a time, the nicknames of
// a batch read while the batch before it is written.
Result<ExcelDownload> ExportOrders(const orm::Do<model::Order>& list, std::string file_name, bool& read_failed) {
  auto workbook = xlsx::Workbook::Create(true);
  if (!workbook) return std::unexpected(workbook.error());
  int sheets = 0;
  OverlappedBatches<OrderBatch> batches(ReadNicknames,
                                        [&](OrderBatch& batch) {
                                          // A batch whose nicknames could not be read fails as a read.
                                          if (batch.nicknames_failed) read_failed = true;
                                          return WriteBatch(*workbook, sheets, batch);
                                        });
  batches.Filling().rows.reserve(kBatchRows);
  if (auto read = ReadIntoBatches<model::Order>(list.UnderlyingDB(), batches, kBatchRows, read_failed); !read)
    return std::unexpected(read.error());
  if (auto r = batches.Finish(); !r) return std::unexpected(r.error());
  if (sheets == 0) {
    if (auto empty = workbook->AddSheet("Sheet1"); !empty) return std::unexpected(empty.error());
  }
  auto file = workbook->Close();
  if (!file) return std::unexpected(file.error());
  return ExcelDownload{std::move(*file), std::move(file_name)};
}

}  // namespace

ListOrExport sOrder::List(const forms::OrderListReq& req) const {
  auto checked = forms::CalculatePage(req.Page, req.PerPage, "pageSize");
  if (!checked) return utility::Err(utility::kCodeBadInput, checked.error().message);
  const forms::Paging& paging = *checked;
  auto t = query::Use(config::DB()).Order();
  auto players_of = OrderPlayersOf(req);
  if (!players_of) return utility::Err(utility::kCodeBadInput, "查询出错 channel", players_of.error());
  const ChannelPlayers& channel = *players_of;
  const std::optional<orm::Cond>& players = channel.cond;
  if (req.IsExport == 1) {
    // The columns the sheets show, which export_rows holds.
    orm::Do<model::Order> rows =
        NewestFirst(OrderListFiltered(OrdersOf(req, players.has_value(), OrdersRead::kExport), req, players))
            .Select(t.ID, t.Platform, t.PlayerID, t.GoodsID, t.OrderSn, t.OutTradeNo, t.Money, t.Status, t.PayAt,
                    t.CreatedAt);
    bool read_failed = false;
    auto download = ExportOrders(rows, ExportFileName("订单记录", now_()), read_failed);
    if (download) return std::move(*download);
    if (read_failed) return utility::Err(utility::kCodeBadInput, "查询出错 lists", download.error());
    return utility::Err(utility::kCodeBadInput, "生成Excel表错误", download.error());
  }

  orm::Do<model::Order> list = NewestFirst(OrderListFiltered(OrdersOf(req, players.has_value(), OrdersRead::kPage), req, players));
  auto read_page = [&] { return list.Offset(paging.Offset).Limit(paging.PerPage).Find(); };
  Result<ListTotals> totals = ListTotals{};
  std::optional<decltype(read_page())> page;
  if (players) {
    // The page is read beside the totals (and dropped when nothing matches); a window short of
    // the page is read again over the whole set.
    auto windowed = WindowedPage(req, *players, paging);
    tasks::Shared().RunAll({[&] { totals = ReadTotals(req, channel); },
                            [&] { page = windowed ? windowed->Find() : read_page(); }});
    if (windowed && totals && (!*page || std::ssize(**page) < OrderPageRows(paging, totals->matches))) page.reset();
  } else {
    totals = ReadTotals(req, channel);
  }
  if (!totals) return utility::Err(utility::kCodeBadInput, "查询出错 count", totals.error());
  boost::json::array rows;
  std::int64_t paid = 0, paid_fen = 0;
  if (totals->matches > 0) {
    if (!page) page = read_page();
    if (!*page) return utility::Err(utility::kCodeBadInput, "查询出错 lists", page->error());
    // A large page costs more to render than to read: nobody is left to read it.
    if (tasks::ClientGone()) return utility::Err(utility::kCodeBadInput, "请求已取消：客户端已断开");
    auto nicknames = NicknamesOf(**page);
    if (!nicknames) return utility::Err(utility::kCodeBadInput, "查询出错 user", nicknames.error());
    for (const model::Order& r : **page) rows.push_back(ListRow(r, *nicknames));
    if (req.Status <= 0 || req.Status == schema::kOrderPaid) {
      if (totals->money_error) return utility::Err(utility::kCodeBadInput, "查询出错 Money Sum", *totals->money_error);
      paid_fen = totals->paid_fen;
      paid = totals->paid;
    }
  }
  boost::json::object data = PageAnswer(paging, totals->matches, std::move(rows));
  data["successful_order"] = paid;
  data["transaction_money"] = Yuan(paid_fen);
  return Ok("OK", boost::json::value(std::move(data)));
}

}  // namespace plindor::service
