// The daily takings: per paying day the total, split into iOS and Android, the payers and the
// payers registered that very day.
#include "plindor/service/payments/order.hpp"

#include "plindor/config/db.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/platform/tasks/fan_out.hpp"
#include "plindor/schema/model/order.hpp"
#include "plindor/schema/orders.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/payments/order_money.hpp"
#include "plindor/service/payments/order_report.hpp"
#include "plindor/service/core/user_envelope.hpp"
#include "plindor/utility/date.hpp"
#include "plindor/utility/round.hpp"

#include <boost/describe/class.hpp>

#include <array>
#include <map>

namespace plindor::service {

namespace {

// Only this value is summed as iOS. Android is the remainder of the total, so an order with any
// other platform value counts as Android.
constexpr std::int32_t kPlatformIos = 2;

// One day's figures as both the workbook and the JSON show them. Amounts stay whole fen until a
// getter converts them; with a total of 1050 and 300 from iOS, Android is worked out from 750.
struct DailyRow {
  std::string date;
  std::int64_t total_fen = 0;
  std::int64_t ios_fen = 0;
  std::int64_t players = 0;
  std::int64_t new_players = 0;
  std::int64_t new_fen = 0;

  // Differences of exact sums: an Android figure never picks up a binary rounding remainder.
  double Total() const { return Yuan(total_fen); }
  double Ios() const { return Yuan(ios_fen); }
  double Android() const { return Yuan(total_fen - ios_fen); }
  double NewTotal() const { return Yuan(new_fen); }
  // The divisor is at least 1, so a day without payers does not divide by zero. 100 from 4 payers
  // gives 25.
  std::string Arpu() const { return utility::Round(Total() / static_cast<double>(std::max<std::int64_t>(players, 1))); }
  std::string NewArpu() const {
    // Unlike Arpu, a day with no new money or no new payers yields an empty text rather than a
    // zero.
    if (new_fen <= 0 || new_players <= 0) return {};
    return utility::Round(NewTotal() / static_cast<double>(new_players));
  }
};

// Android stands before iOS here; the cells in DailyStatisticsList are filled by position and must
// keep this order.
const std::array<xlsx::Column, 9> kDailyColumns{{
    {"A", "日期", 15},
    {"B", "总充值", 20},
    {"C", "安卓充值", 20},
    {"D", "苹果充值", 20},
    {"E", "付费人数", 20},
    {"F", "ARPU", 20},
    {"G", "日新增充值", 20},
    {"H", "日新增人数", 20},
    {"I", "日新增ARPU", 20},
}};

// Sums go out as numbers but both ARPU values as texts, and newArpu can be empty.
boost::json::object DailyRowJson(const DailyRow& r) {
  boost::json::object o;
  o["date"] = r.date;
  o["totalRecharge"] = r.Total();
  o["iosRecharge"] = r.Ios();
  o["androidRecharge"] = r.Android();
  o["players"] = r.players;
  o["arpu"] = r.Arpu();
  o["newPlayers"] = r.new_players;
  o["newTotalRecharge"] = r.NewTotal();
  o["newArpu"] = r.NewArpu();
  return o;
}

// The described member names equal the column aliases of the by_day statement; rename them
// together.
struct DayTakings {
  std::string date;
  std::string total;  // exact DECIMAL texts, empty when nothing was paid
  std::int64_t players = 0;
  std::string ios;
};
BOOST_DESCRIBE_STRUCT(DayTakings, (), (date, total, players, ios))

struct NewTakings {
  // The same pairing holds for the aliases of new_by_day.
  std::string date;
  std::string total;
  std::int64_t players = 0;
};
BOOST_DESCRIBE_STRUCT(NewTakings, (), (date, total, players))

}  // namespace

// First picks the paying days, then reads takings and new payers for just those days, and finally
// joins both by day into rows. Each failure is answered with the message of the step it came from.
ListOrExport sOrder::DailyStatisticsList(const forms::OrderDailyStatisticsListReq& req) const {
  auto checked = forms::CalculatePage(req.Page, req.PerPage, "pageSize");
  if (!checked) return utility::Err(utility::kCodeBadInput, checked.error().message);
  const forms::Paging& paging = *checked;
  auto t = query::Use(config::DB()).Order();
  auto channel = Channel.Filter(req.ChannelId);
  if (!channel) return utility::Err(utility::kCodeBadInput, "查询出错 channel", channel.error());
  std::optional<orm::Cond> by_player = channel->OnPlayers(t.PlayerID);

  // The day statement: channel (player form), server and flag, but not the time range.
  orm::Do<model::Order> day_orders = t;
  // OnPlayers may give no condition, in which case the channel does not narrow the day statement.
  if (by_player) day_orders = day_orders.Where(*by_player);
  if (req.ServerId > 0) day_orders = day_orders.Where(t.ServerID.Eq(req.ServerId));
  // Zero is a real flag value, so only a negative one switches this filter off; for the server,
  // zero already does.
  if (req.Flag >= 0) day_orders = day_orders.Where(t.Flag.Eq(req.Flag));
  day_orders = day_orders.Where(schema::PaidOrders());

  // The time range only helps to choose the days. Takings are read from day_orders, so a range
  // starting at noon still shows that day's whole total, morning orders included.
  orm::Do<model::Order> paid = day_orders;
  if (req.Time.size() == 2) paid = paid.Where(t.CreatedAt.Between(orm::Time(req.Time[0]), orm::Time(req.Time[1])));

  bool exporting = req.IsExport == 1;
  PayingDays days = ReadPayingDays(paid, paging, exporting);
  // Already a finished response, so it is passed on as it is.
  if (days.failed) return *days.failed;

  auto bad = [](std::string msg, const Error& e) { return utility::Err(utility::kCodeBadInput, std::move(msg), e); };
  const std::string money = t.Money.Sql(), player = t.PlayerID.Sql();
  // The page's days in one grouped statement: takings, payers and the iOS share; beside it the
  // new payers of every day in another: the order's own channel, and per day the players
  // registered within it (local zone). Both group many orders: operators asking for the same
  // days at once share each run.
  std::map<std::string, DayTakings> takings;
  std::map<std::string, NewTakings> news;
  if (!days.days.empty()) {
    std::string within;
    std::vector<orm::Value> bounds_args;
    // Kept rather than returned at once: the takings are still read, and a failure there is
    // reported ahead of this one.
    std::optional<Error> bounds_failed;
    for (const std::string& day : days.days) {
      auto bounds = utility::GetBeginAndEndOfDay(day);
      if (!bounds) {
        bounds_failed = bounds.error();
        break;
      }
      // Each day adds three placeholders, and bounds_args must gain its three values in the same
      // order. Two days give two bracketed terms joined by OR and six values.
      within += std::string(within.empty() ? "" : " OR ") + "(" + t.Date.Sql() + " = ? AND " + t.UserCreatedAt.Sql() +
                " BETWEEN ? AND ?)";
      bounds_args.insert(bounds_args.end(), {orm::Value(day), orm::Value(bounds->begin), orm::Value(bounds->end)});
    }
    // The CASE has no ELSE, so a day without iOS orders sums to NULL rather than 0. Payers are
    // counted distinct: a player with three orders on a day counts once.
    orm::DB by_day = day_orders.Where(t.Date.In(days.days))
                         .Select(t.Date.As("date"), orm::Expr("SUM(" + money + ")").As("total"),
                                 orm::Expr("COUNT(DISTINCT " + player + ")").As("players"),
                                 orm::Expr("SUM(CASE WHEN " + t.Platform.Sql() + " = ? THEN " + money + " END)",
                                           {orm::Value(kPlatformIos)})
                                     .As("ios"))
                         .Group(t.Date)
                         .UnderlyingDB();
    orm::Do<model::Order> fresh = channel->Apply(t, t.ChannelID);
    if (req.ServerId > 0) fresh = fresh.Where(t.ServerID.Eq(req.ServerId));
    if (req.Flag >= 0) fresh = fresh.Where(t.Flag.Eq(req.Flag));
    // The outer brackets keep the OR terms together; without them the server, flag and paid
    // conditions would bind to one term only.
    fresh = fresh.Where(schema::PaidOrders(), orm::Cond("(" + within + ")", std::move(bounds_args)));
    orm::DB new_by_day = fresh.Select(t.Date.As("date"), orm::Expr("SUM(" + money + ")").As("total"),
                                      orm::Expr("COUNT(DISTINCT " + player + ")").As("players"))
                             .Group(t.Date)
                             .UnderlyingDB();

    Result<std::vector<DayTakings>> takings_read;
    Result<std::vector<NewTakings>> news_read;
    // Each task writes its own result through a reference to a local, so RunAll has to finish
    // before either is looked at.
    std::vector<std::function<void()>> reads{[&] { takings_read = SharedRows<DayTakings>("daily takings", by_day); }};
    if (!bounds_failed) reads.emplace_back([&] { news_read = SharedRows<NewTakings>("daily new payers", new_by_day); });
    tasks::Shared().RunAll(std::move(reads));

    if (!takings_read) return bad("查询出错 Money Sum", takings_read.error());
    for (DayTakings& d : *takings_read) {
      // Keys are brought to the form DayOf gives, because the rows are later looked up by the
      // texts in days.days.
      auto day = DayOf(d.date);
      if (!day) return bad("查询出错 Money Sum", day.error());
      takings[*day] = std::move(d);
    }
    // Must come before the look at news_read: with failed bounds that task was never queued, and
    // its untouched result would pass for an empty success.
    if (bounds_failed) return bad("查询出错 statNew ", *bounds_failed);
    if (!news_read) return bad("查询出错 statNew ", news_read.error());
    for (NewTakings& d : *news_read) {
      auto day = DayOf(d.date);
      if (!day) return bad("查询出错 statNew ", day.error());
      news[*day] = std::move(d);
    }
  }

  std::vector<DailyRow> rows;
  // Rows follow the order of days.days, not that of the maps. A day missing from a map keeps the
  // default struct, with empty sums and zero players, so it still gets its row.
  for (const std::string& day : days.days) {
    DailyRow row;
    row.date = day;
    DayTakings on_day;
    if (auto it = takings.find(day); it != takings.end()) on_day = it->second;
    auto total = ParseFen(on_day.total);
    if (!total) return bad("查询出错 Money Sum", total.error());
    auto ios = ParseFen(on_day.ios);
    if (!ios) return bad("查询出错 OrderPlatformIos Sum", ios.error());
    NewTakings fresh_day;
    if (auto it = news.find(day); it != news.end()) fresh_day = it->second;
    auto new_total = ParseFen(fresh_day.total);
    if (!new_total) return bad("查询出错 statNew ", new_total.error());

    row.total_fen = *total;
    row.players = on_day.players;
    row.ios_fen = *ios;
    row.new_fen = *new_total;
    row.new_players = fresh_day.players;
    rows.push_back(std::move(row));
  }

  if (exporting) {
    auto download = SheetExport(ExportFileName("每日订单统计", now_()), kDailyColumns,
                                [&](xlsx::Sheet& sheet) -> Result<void> {
      for (const DailyRow& r : rows) {
        // Same order as kDailyColumns. Counts go through xlsx::Number, while the ARPU cells are
        // texts.
        std::array<xlsx::Cell, 9> cells{r.date,      r.Total(),    r.Android(),
                                        r.Ios(),     xlsx::Number(r.players), r.Arpu(),
                                        r.NewTotal(), xlsx::Number(r.new_players), r.NewArpu()};
        // The first row that fails ends the sheet, and its error becomes the answer.
        if (auto ok = sheet.AppendRow(cells); !ok) return ok;
      }
      return {};
    });
    if (!download) return utility::Err(utility::kCodeBadInput, "生成Excel表错误", download.error());
    return std::move(*download);
  }

  boost::json::array list;
  // Reached only without an export; days.count goes along for the paging.
  for (const DailyRow& r : rows) list.push_back(DailyRowJson(r));
  return Ok("OK", boost::json::value(PageAnswer(paging, days.count, std::move(list))));
}

}  // namespace plindor::service
