// Pieces the order reports share: the time texts of an order, the calendar days of the daily
// reports, the read of the paying days, the ends of the orders' player ids, the shared read of a report's rows and the paged answer. Any request thread.
#pragma once

#include "plindor/forms/shared.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/scan.hpp"
#include "plindor/platform/orm/time.hpp"
#include "plindor/platform/orm/typed.hpp"
#include "plindor/schema/model/order.hpp"
#include "plindor/service/core/shared_read.hpp"
#include "plindor/utility/serializer.hpp"

#include <boost/describe/class.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

namespace plindor::service {

// "2024-03-02 08:05:09" in +8 h; empty for a time at or before 2010-08-27 11:29:56 (unset times
// included), which no real order carries.
std::string OrderTimeText(const orm::Time& t);

// The day of a date column's text ("2024-03-02", "2024-03-02T00:00:00+08:00", "2024-03-02
// 00:00:00") as "2024-03-02".
Result<std::string> DayOf(std::string_view date_text);
// "2024-03-02" plus n calendar days.
std::string AddDays(std::string_view day, int n);

// The paying days of `paid` (the paid orders that pass a report's filters), newest first:
// their number, then one page of them, or all of them for an export. `failed` holds the answer
// ("查询出错 count" or "查询出错 lists") when a read fails.
struct PayingDays {
  std::int64_t count = 0;
  std::vector<std::string> days;  // "2024-03-02"
  std::optional<utility::Response> failed;
};
PayingDays ReadPayingDays(const orm::Do<model::Order>& paid, const forms::Paging& paging, bool all);

// The lowest and highest player id of the orders that match `where` (of every order without it),
// from the ends of the player index.
struct PlayerBounds {
  std::int64_t low = 0, high = -1;  // high below low: no such order
};
BOOST_DESCRIBE_STRUCT(PlayerBounds, (), (low, high))
Result<PlayerBounds> OrderPlayerBounds(const std::optional<orm::Cond>& where = std::nullopt);

// {"page","pageSize","pageCount","list"}: the page count rounded up, the list null when empty.
boost::json::object PageAnswer(const forms::Paging& paging, std::int64_t count, boost::json::array list);

}  // namespace plindor::service
