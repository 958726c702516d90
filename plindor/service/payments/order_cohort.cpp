// The seven-day payment cohort: for each paying day, how the players registered that day paid
// on each of their first seven days, within seven and within thirty days.
#include "plindor/service/payments/order.hpp"

#include "plindor/config/db.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/platform/tasks/fan_out.hpp"
#include "plindor/schema/model/order.hpp"
#include "plindor/schema/orders.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/core/shared_read.hpp"
#include "plindor/service/payments/order_money.hpp"
#include "plindor/service/payments/order_report.hpp"
#include "plindor/service/core/user_envelope.hpp"
#include "plindor/utility/date.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>

namespace plindor::service {

namespace {

struct CohortRow {
  std::string date;
  std::array<std::int64_t, 7> c{};
  std::array<double, 7> m{};
  std::int64_t u7 = 0;
  std::int64_t c30 = 0;
  double m30 = 0;
};

const std::array<xlsx::Column, 18> kCohortColumns{{
    {"A", "日期", 15},
    {"B", "当天注册付费人数", 20},
    {"C", "当天付费金额（元）", 20},
    {"D", "第2日注册付费人数", 20},
    {"E", "第2日付费金额（元）", 20},
    {"F", "第3日注册付费人数", 20},
    {"G", "第3日付费金额（元）", 20},
    {"H", "第4日注册付费人数", 20},
    {"I", "第4日付费金额（元）", 20},
    {"J", "第5日注册付费人数", 20},
    {"K", "第5日付费金额（元）", 20},
    {"L", "第6日注册付费人数", 20},
    {"M", "第6日付费金额（元）", 20},
    {"N", "第7日注册付费人数", 20},
    {"O", "第7日付费金额（元）", 20},
    {"P", "7日内人数", 15},
    {"Q", "30日内人数", 15},
    {"R", "30日内金额（元）", 15},
}};

boost::json::object CohortRowJson(const CohortRow& r) {
  boost::json::object o;
  o["date"] = r.date;
  for (std::size_t k = 0; k < 7; ++k) {
    o[fmt::format("c{}", k + 1)] = r.c[k];
    o[fmt::format("m{}", k + 1)] = r.m[k];
  }
  o["u7"] = r.u7;
  o["c30"] = r.c30;
  o["m30"] = r.m30;
  return o;
}

struct CohortSums {
  std::array<std::string, 7> money;  // exact DECIMAL texts, empty when nothing was paid
  std::array<std::int64_t, 7> payers{};
  std::string money30;
  std::int64_t payers30 = 0, payers7 = 0;
};

Result<std::map<std::string, CohortSums>> CohortSumsOf(Result<orm::ResultSet> read);

// Statements the listed days' cohorts are read in, side by side.
constexpr std::size_t kCohortParts = 4;

// The sums and distinct payers of each cohort's first seven days, of the first seven together
// and of all thirty, by cohort day, in one grouped statement over the orders of every listed
// day's cohort. `cohort_of` names each paid order's cohort day; `paid` holds only orders dated
// within their cohort's thirty days.
Result<std::map<std::string, CohortSums>> ReadCohortSums(const orm::Do<model::Order>& paid, const orm::Expr& cohort_of) {
  auto t = query::Use(config::DB()).Order();
  auto orders = paid.Select(orm::Expr(cohort_of.sql, cohort_of.args).As("cohort"), t.Date.As("paid_on"), t.Money.As("money"),
                            t.PlayerID.As("player"));
  // Summed per player and day first: each day's payers are then a plain count of rows, which
  // spares the grouping nine distinct-value sets per cohort.
  std::string columns = "cohort";
  for (int k = 0; k < 7; ++k) columns += fmt::format(", SUM(CASE WHEN k = {0} THEN paid END), COUNT(CASE WHEN k = {0} THEN 1 END)", k);
  columns += ", SUM(paid), COUNT(DISTINCT player), COUNT(DISTINCT CASE WHEN k <= 6 THEN player END)";
  orm::DB statement = orm::DB(config::DB())
                          .Raw("SELECT " + columns +
                                   " FROM (SELECT cohort, DATEDIFF(paid_on, cohort) AS k, player, SUM(money) AS paid FROM ? AS o"
                                   " GROUP BY cohort, paid_on, player) AS player_days GROUP BY cohort",
                               orm::SubQuery(orders));
  // Grouping every cohort's orders is the report's cost: operators asking at once share one run.
  return SharedRead<std::map<std::string, CohortSums>>("cohort sums", statement, [](const orm::DB& sums) {
    return CohortSumsOf(sums.Rows());
  });
}

Result<std::map<std::string, CohortSums>> CohortSumsOf(Result<orm::ResultSet> read) {
  if (!read) return std::unexpected(read.error());
  std::map<std::string, CohortSums> out;
  for (std::size_t row = 0; row < read->rows(); ++row) {
    auto text = [&](std::size_t col) -> std::string {
      const auto& c = read->at(row, col);
      if (auto* s = std::get_if<std::string>(&c)) return *s;
      return {};
    };
    auto count = [&](std::size_t col) -> std::int64_t {
      const auto& c = read->at(row, col);
      if (auto* i = std::get_if<std::int64_t>(&c)) return *i;
      if (auto* u = std::get_if<std::uint64_t>(&c)) return static_cast<std::int64_t>(*u);
      return 0;
    };
    CohortSums& sums = out[text(0)];
    for (std::size_t k = 0; k < 7; ++k) {
      sums.money[k] = text(1 + 2 * k);
      sums.payers[k] = count(2 + 2 * k);
    }
    sums.money30 = text(15);
    sums.payers30 = count(16);
    sums.payers7 = count(17);
  }
  return out;
}

}  // namespace

ListOrExport sOrder::SevenStatisticsList(const forms::OrderSevenStatisticsListReq& req) const {
  auto checked = forms::CalculatePage(req.Page, req.PerPage, "pageSize");
  if (!checked) return utility::Err(utility::kCodeBadInput, checked.error().message);
  const forms::Paging& paging = *checked;
  auto t = query::Use(config::DB()).Order();
  auto filter = Channel.Filter(req.ChannelId);
  if (!filter) return utility::Err(utility::kCodeBadInput, "查询出错 channel", filter.error());
  const ChannelFilter& channel = *filter;

  orm::Do<model::Order> paid = t.Where(schema::PaidOrders());
  if (req.Time.size() == 2) paid = paid.Where(t.CreatedAt.Between(orm::Time(req.Time[0]), orm::Time(req.Time[1])));
  if (req.ServerId > 0) paid = paid.Where(t.ServerID.Eq(req.ServerId));
  if (req.Flag >= 0) paid = paid.Where(t.Flag.Eq(req.Flag));
  paid = channel.Apply(paid, t.ChannelID);

  bool exporting = req.IsExport == 1;
  PayingDays days = ReadPayingDays(paid, paging, exporting);
  if (days.failed) return *days.failed;

  auto bad = [](std::string msg, const Error& e) { return utility::Err(utility::kCodeBadInput, std::move(msg), e); };
  // The cohorts of the listed days: a paid order belongs to the day its player registered on
  // (local zone) and counts when dated within that day's first thirty. Grouping is the cost, so
  // the days are read in a few parts at once, each part one statement.
  std::map<std::string, CohortSums> sums;
  if (!days.days.empty()) {
    orm::Do<model::Order> cohort = channel.Apply(t, t.ChannelID);
    if (req.Platform > 0) cohort = cohort.Where(t.Platform.Eq(req.Platform));
    if (req.ServerId > 0) cohort = cohort.Where(t.ServerID.Eq(req.ServerId));
    if (req.Flag >= 0) cohort = cohort.Where(t.Flag.Eq(req.Flag));
    cohort = cohort.Where(schema::PaidOrders());
    const std::string registered = t.UserCreatedAt.Sql();
    const std::size_t per_part = (days.days.size() + kCohortParts - 1) / kCohortParts;
    std::vector<orm::Do<model::Order>> parts;
    std::vector<orm::Expr> cohorts_of;
    for (std::size_t first = 0; first < days.days.size(); first += per_part) {
      std::string within, cohort_of = "CASE";
      std::vector<orm::Value> within_args, cohort_args;
      for (std::size_t i = first; i < std::min(first + per_part, days.days.size()); ++i) {
        const std::string& day = days.days[i];
        auto bounds = utility::GetBeginAndEndOfDay(day);
        if (!bounds) return bad("查询出错 lists", bounds.error());
        orm::Value begin(bounds->begin), end(bounds->end);
        within += std::string(within.empty() ? "" : " OR ") + "(" + registered + " BETWEEN ? AND ? AND " +
                  t.Date.Sql() + " BETWEEN ? AND ?)";
        within_args.insert(within_args.end(), {begin, end, orm::Value(day), orm::Value(AddDays(day, 29))});
        cohort_of += " WHEN " + registered + " BETWEEN ? AND ? THEN ?";
        cohort_args.insert(cohort_args.end(), {begin, end, orm::Value(day)});
      }
      parts.push_back(cohort.Where(orm::Cond("(" + within + ")", std::move(within_args))));
      cohorts_of.emplace_back(cohort_of + " END", std::move(cohort_args));
    }
    std::vector<Result<std::map<std::string, CohortSums>>> read(parts.size());
    std::vector<std::function<void()>> tasks;
    for (std::size_t k = 0; k < parts.size(); ++k) {
      tasks.emplace_back([&, k] { read[k] = ReadCohortSums(parts[k], cohorts_of[k]); });
    }
    tasks::Shared().RunAll(std::move(tasks));
    for (auto& part : read) {
      if (!part) return bad("查询出错 stat1", part.error());
      sums.merge(*part);
    }
  }

  std::vector<CohortRow> rows;
  for (const std::string& day : days.days) {
    CohortSums of_day;
    if (auto it = sums.find(day); it != sums.end()) of_day = it->second;
    CohortRow row;
    row.date = day;
    for (std::size_t k = 0; k < 7; ++k) {
      auto fen = ParseFen(of_day.money[k]);
      if (!fen) return bad(fmt::format("查询出错 stat{}", k + 1), fen.error());
      row.m[k] = Yuan(*fen);
      row.c[k] = of_day.payers[k];
    }
    auto fen30 = ParseFen(of_day.money30);
    if (!fen30) return bad("查询出错 stat30", fen30.error());
    row.m30 = Yuan(*fen30);
    row.c30 = of_day.payers30;
    row.u7 = of_day.payers7;
    rows.push_back(std::move(row));
  }

  if (exporting) {
    auto download = SheetExport(ExportFileName("新注册玩家付费统计", now_()), kCohortColumns,
                                [&](xlsx::Sheet& sheet) -> Result<void> {
      for (const CohortRow& r : rows) {
        std::vector<xlsx::Cell> cells{r.date};
        for (std::size_t k = 0; k < 7; ++k) {
          cells.emplace_back(xlsx::Number(r.c[k]));
          cells.emplace_back(r.m[k]);
        }
        cells.emplace_back(xlsx::Number(r.u7));
        cells.emplace_back(xlsx::Number(r.c30));
        cells.emplace_back(r.m30);
        if (auto ok = sheet.AppendRow(cells); !ok) return ok;
      }
      return {};
    });
    if (!download) return utility::Err(utility::kCodeBadInput, "生成Excel表错误", download.error());
    return std::move(*download);
  }

  boost::json::array list;
  for (const CohortRow& r : rows) list.push_back(CohortRowJson(r));
  return Ok("OK", boost::json::value(PageAnswer(paging, days.count, std::move(list))));
}

}  // namespace plindor::service
