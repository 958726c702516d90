// The advertising details counted straight from advertisement_logs: one day's shows, clicks and
// rewards per position for the players registered in a window, and one player's per position.
#include "plindor/config/db.hpp"
#include "plindor/schema/model/advertisement_log.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/adv_log_reads.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/core/shared_read.hpp"
#include "plindor/service/dash/dash.hpp"
#include "plindor/service/dash/dash_args.hpp"
#include "plindor/utility/date.hpp"

#include <boost/describe/class.hpp>

#include <algorithm>
#include <charconv>

namespace plindor::service {

namespace {

constexpr std::int32_t kShow = 1, kClick = 2, kReward = 4;
constexpr std::int64_t kDay = 86400;
// Registration windows reach at most this many days from the day (about 270 years).
constexpr std::int64_t kMaxDaysBack = 100000;

struct PositionEventCount {
  std::uint32_t position_id = 0;
  std::uint32_t event_id = 0;
  std::uint64_t times = 0;
  std::uint64_t users = 0;
};
BOOST_DESCRIBE_STRUCT(PositionEventCount, (), (position_id, event_id, times, users))

struct PositionCount {
  std::int64_t position_id = 0;
  std::int64_t count = 0;
};
BOOST_DESCRIBE_STRUCT(PositionCount, (), (position_id, count))

// A whole number of days as the window texts hold it; a text that is no number counts as 0.
Result<std::int64_t> DaysBack(std::string_view text) {
  if (text.size() > 1 && text.front() == '+') text.remove_prefix(1);
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec == std::errc::result_out_of_range || (ec == std::errc() && (n > kMaxDaysBack || n < -kMaxDaysBack)))
    return Fail("days 超出范围");
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return n;
}

}  // namespace

Result<forms::AdvReportRespData> sDash::QueryAdvDetailsReq(forms::AdvDetailsReq req) const {
  if (req.Day.empty()) req.Day = PreviousDay();
  forms::AdvReportRespData out;
  auto day = utility::GetBeginAndEndOfDay(req.Day);
  if (!day) return out;  // a day that does not read has no events

  // "a_b": registered from a days before the day to b days before it; "n": on the day n days before.
  std::string_view days = req.Days;
  std::size_t cut = days.find('_');
  auto a = DaysBack(days.substr(0, cut));
  auto b = cut == std::string_view::npos ? a : DaysBack(days.substr(cut + 1, days.find('_', cut + 1) - cut - 1));
  if (!a) return std::unexpected(a.error());
  if (!b) return std::unexpected(b.error());
  const std::int64_t ubegin = day->begin - *a * kDay, uend = day->end - *b * kDay;

  auto counts = getDayAdvLogDetails(req.ServerId, ubegin, uend, day->begin, day->end, req.ChannelId);
  if (!counts) return std::unexpected(counts.error());
  std::uint64_t key = 0;
  for (const model::ReportDayAdvBasic& r : *counts) {
    out.Data.push_back({key++, r.PositionID, r.ShowTimes, r.ClickTimes, r.RewardTimes, r.ShowUsers, r.ClickUsers,
                        r.RewardUsers});
  }
  out.Total = static_cast<std::int64_t>(out.Data.size());
  return out;
}

Result<std::vector<model::ReportDayAdvBasic>> sDash::getDayAdvLogDetails(std::int64_t serverId, std::int64_t ubegin,
                                                                         std::int64_t uend, std::int64_t begin,
                                                                         std::int64_t end,
                                                                         std::string_view channelId) const {
  auto server = ServerOf(serverId);
  if (!server) return std::unexpected(server.error());
  orm::DB db(config::DB());
  auto t = query::Use(db).AdvertisementLog();
  auto events = AdvLogOfEventsAndServer(db, {kShow, kClick, kReward}, *server);
  if (!events) return std::unexpected(events.error());
  if (!*events) return std::vector<model::ReportDayAdvBasic>{};
  // Every position and event in one grouped read instead of two per position.
  orm::Do<model::AdvertisementLog> rows =
      (**events).Where(t.EventAt.Between(begin, end), t.UserCreatedAt.Lte(uend));
  if (ubegin > 0) rows = rows.Where(t.UserCreatedAt.Gte(ubegin));
  // A day's rows of one registration window are few; a channel group's players are most of them.
  auto channel = Channel.Filter(channelId);
  if (!channel) return std::unexpected(channel.error());
  if (auto players = channel->OnPlayers(t.UserID, ChannelFilter::Players::PerRow)) rows = rows.Where(*players);
  auto statement = rows.Select(t.PositionID.As("position_id"), t.EventID.As("event_id"),
                               orm::Expr("COUNT(*)").As("times"),
                               orm::Expr("COUNT(DISTINCT " + t.UserID.Sql() + ")").As("users"))
                       .Group(t.PositionID, t.EventID)
                       .Order(t.PositionID)
                       .UnderlyingDB();
  // A day of the largest log: operators asking for the same day at once share the read.
  auto found = SharedRows<PositionEventCount>(
      "adv log details", statement);
  if (!found) return std::unexpected(found.error());

  std::vector<model::ReportDayAdvBasic> out;
  for (const PositionEventCount& c : *found) {
    if (out.empty() || out.back().PositionID != c.position_id) {
      out.emplace_back();
      out.back().PositionID = c.position_id;
    }
    model::ReportDayAdvBasic& p = out.back();
    switch (c.event_id) {
      case kShow: p.ShowTimes = c.times, p.ShowUsers = c.users; break;
      case kClick: p.ClickTimes = c.times, p.ClickUsers = c.users; break;
      case kReward: p.RewardTimes = c.times, p.RewardUsers = c.users; break;
    }
  }
  return out;
}

Result<forms::AdvUserReportRespData> sDash::QueryAdvUserDetails(const forms::AdvUserDetailsReq& req) const {
  auto t = query::Use(config::DB()).AdvertisementLog();
  forms::AdvUserReportRespData out;
  for (std::int32_t event : {kShow, kClick, kReward}) {
    orm::Do<model::AdvertisementLog> rows = t.Where(t.UserID.Eq(req.UserId), t.EventID.Eq(event));
    if (req.EventAt && req.EventAt->size() == 2) {
      rows = rows.Where(t.EventAt.Between((*req.EventAt)[0], (*req.EventAt)[1]));
    }
    std::vector<PositionCount> counts;
    auto r = rows.Select(orm::Expr("COUNT(*)").As("count"), t.PositionID.As("position_id"))
                 .Group(t.PositionID)
                 .Order(orm::Expr("`count` DESC"), t.PositionID)
                 .Scan(counts);
    if (!r) return std::unexpected(r.error());
    for (const PositionCount& c : counts) {
      auto it = std::find_if(out.Data.begin(), out.Data.end(),
                             [&](const forms::AdvUserReportItem& i) { return i.PositionId == c.position_id; });
      if (it == out.Data.end()) {
        out.Data.push_back({static_cast<std::int64_t>(out.Data.size()) + 1, c.position_id});
        it = out.Data.end() - 1;
      }
      (event == kShow ? it->ShowTimes : event == kClick ? it->ClickTimes : it->RewardTimes) += c.count;
    }
  }
  out.Total = static_cast<std::int64_t>(out.Data.size());
  return out;
}

}  // namespace plindor::service
