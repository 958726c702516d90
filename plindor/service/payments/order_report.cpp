/*
 * Reduces the paid orders behind a report to distinct calendar days, newest first, and cuts one
 * page from them, next to helpers for date text, player id bounds and the JSON page answer. Day
 * text goes through one parser and one formatter, so whatever follows the date in a column's text
 * is dropped. Failed reads come back as values: a ready answer in `failed` for the paying days, an
 * unexpected error for the bounds.
 */
#include "plindor/service/payments/order_report.hpp"

#include "plindor/config/db.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/platform/orm/scan.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/shared_read.hpp"
#include "plindor/utility/date.hpp"

#include <fmt/format.h>

#include <boost/describe/class.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>

namespace plindor::service {

namespace {

constexpr std::int64_t kNoOrderTimeBefore = 1282879796;

// One row of the grouped read in ReadPayingDays; the field names equal the aliases `date` and
// `first` in its select, so rename them together.
struct PayingDay {
  std::string date;
  orm::Time first;
};
BOOST_DESCRIBE_STRUCT(PayingDay, (), (date, first))

Result<std::chrono::year_month_day> ParseDay(std::string_view text) {
  int y = 0;
  unsigned m = 0, d = 0;
  auto num = [](std::string_view s, auto& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // from_chars stops quietly at the first character it can't use, so the end pointer is compared
    // too: "2x" would otherwise pass as 2.
    return ec == std::errc() && p == s.data() + s.size();
  };
  // The length test must come first, as it makes the indexing and substr calls after it valid.
  // Text past the tenth character is ignored. `y < 1` also turns away "-001", which from_chars
  // reads as -1.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-' || !num(text.substr(0, 4), y) ||
      !num(text.substr(5, 2), m) || !num(text.substr(8, 2), d) || y < 1) {
    return Fail("not a date: \"" + std::string(text) + "\"");
  }
  std::chrono::year_month_day day{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
  // The digits may still name no real day, such as 2023-02-29 or month 13.
  if (!day.ok()) return Fail("not a date: \"" + std::string(text) + "\"");
  return day;
}

std::string ReportDayText(const std::chrono::year_month_day& d) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()));
}

}  // namespace

std::string OrderTimeText(const orm::Time& t) {
  if (t.IsZero() || t.Unix() <= kNoOrderTimeBefore) return {};
  return utility::FormatSecond(t.ToSys());
}

Result<std::string> DayOf(std::string_view date_text) {
  auto day = ParseDay(date_text);
  if (!day) return std::unexpected(day.error());
  return ReportDayText(*day);
}

std::string AddDays(std::string_view day, int n) {
  auto parsed = ParseDay(day);
  if (!parsed) return std::string(day);
  // Adding on sys_days carries over month ends and leap days: "2024-02-28" plus 2 gives
  // "2024-03-01". A negative n goes back.
  return ReportDayText(std::chrono::year_month_day(std::chrono::sys_days(*parsed) + std::chrono::days(n)));
}

PayingDays ReadPayingDays(const orm::Do<model::Order>& paid, const forms::Paging& paging, bool all) {
  auto t = query::Use(config::DB()).Order();
  // One read of every paying day (a few hundred at most) gives both the count and the page.
  // Grouped by the index's leading columns and with the MIN, the paid-days index answers with a
  // seek per flag and day, under a created_at range too; grouped by day alone it read every
  // paid order. A day paid under several flags comes once per flag, side by side. Operators
  // opening the same report at once share the run.
  orm::DB days = paid.Select(t.Date.As("date"), orm::Expr("MIN(" + t.CreatedAt.Sql() + ")").As("first"))
                     .Group(t.Status, t.Flag, t.Date)
                     .Order(t.Date.Desc())
                     .UnderlyingDB();
  auto read = SharedRows<PayingDay>("paying days", days);
  PayingDays out;
  if (!read) {
    out.failed = utility::Err(utility::kCodeBadInput, "查询出错 count", read.error());
    return out;
  }
  std::vector<PayingDay> rows = std::move(*read);
  // unique merges neighbours only, so it relies on the descending date order of the query. This
  // has to precede the count and the paging, or a day paid under two flags would count twice.
  rows.erase(std::unique(rows.begin(), rows.end(),
                         [](const PayingDay& a, const PayingDay& b) { return a.date == b.date; }),
             rows.end());
  out.count = static_cast<std::int64_t>(rows.size());
  forms::PageSpan span{0, rows.size()};
  if (!all) span = forms::PageRange(paging, rows.size());
  for (std::size_t i = span.First; i < span.Last; ++i) {
    auto day = DayOf(rows[i].date);
    if (!day) {
      // One unreadable date ends the whole read, with `count` and the earlier days already filled
      // in, so look at `failed` first.
      out.failed = utility::Err(utility::kCodeBadInput, "查询出错 lists", day.error());
      return out;
    }
    out.days.push_back(std::move(*day));
  }
  return out;
}

Result<PlayerBounds> OrderPlayerBounds(const std::optional<orm::Cond>& where) {
  auto t = query::Use(config::DB()).Order();
  // MIN and MAX over no rows are NULL; the fallbacks 0 and -1 turn that into the empty range low
  // 0, high -1.
  auto select = t.Select(orm::Expr("COALESCE(MIN(" + t.PlayerID.Sql() + "), 0)").As("low"),
                         orm::Expr("COALESCE(MAX(" + t.PlayerID.Sql() + "), -1)").As("high"));
  if (where) select = select.Where(*where);
  std::vector<PlayerBounds> bounds;
  if (auto ends = select.Scan(bounds); !ends) return std::unexpected(ends.error());
  return bounds.empty() ? PlayerBounds{} : bounds.front();
}

boost::json::object PageAnswer(const forms::Paging& paging, std::int64_t count, boost::json::array list) {
  forms::ListRes head = forms::ListHead(paging, count);
  if (!list.empty()) head.List = std::move(list);
  return boost::json::value_from(std::move(head)).as_object();
}

}  // namespace plindor::service
