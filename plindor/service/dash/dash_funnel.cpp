// The login and novice funnel of one day, and the condition users of one day.
#include "plindor/config/db.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/tasks/fan_out.hpp"
#include "plindor/schema/model/login_log.hpp"
#include "plindor/schema/model/report_day_event_basic.hpp"
#include "plindor/schema/model/report_events.hpp"
#include "plindor/schema/model/routing.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/core/report_read.hpp"
#include "plindor/service/core/shared_read.hpp"
#include "plindor/service/dash/dash.hpp"
#include "plindor/service/dash/dash_args.hpp"
#include "plindor/utility/date.hpp"

#include <boost/describe/class.hpp>

#include <array>
#include <map>
#include <utility>

namespace plindor::service {

namespace {

// Turns one day of stored events into dashboard rows. QueryLoginLog builds a filtered query on a
// login table, then runs it beside the guide count and getNewConvCount as parallel tasks that
// write to separate locals. Once all three have succeeded it appends their figures to one list,
// login steps first, ids 100 to 109 after. QueryConditionUsers works alone: it sums the day per
// condition and joins the sums to the event list in memory. A failed read is returned as the
// error, without partial rows.
struct LoginStep {
  std::int32_t id;
  std::string_view name;
};
constexpr std::array<LoginStep, 13> kFunnelLoginSteps{{
    {1, "游戏引擎启动"},
    {2, "启动到加载分包完成"},
    {3, "接收到http登录成功后"},
    {4, "加载json成功后，同时打开socket"},
    {5, "获取到entryPack"},
    {6, "加载大厅分包成功"},
    {7, "加载游戏分包成功"},
    {8, "切换到大厅"},
    {9, "切换到游戏"},
    {10, "发送EntryPack"},
    {11, "获取到服务器列表"},
    {12, "选择服务器请求登录"},
    {13, "登录服务器成功"},
}};

// An id outside kFunnelLoginSteps gives an empty name, so such a step still gets its row in the
// funnel, only unnamed.
std::string GetLoginEventName(std::int64_t id) {
  for (const LoginStep& s : kFunnelLoginSteps)
    if (s.id == id) return std::string(s.name);
  return {};
}

// One login step of the day.
struct StepRow {
  std::int64_t event_id = 0;
  std::int64_t cost = 0;
  std::uint64_t user_count = 0;
  std::uint64_t count = 0;
};
BOOST_DESCRIBE_STRUCT(StepRow, (), (event_id, cost, user_count, count))

// The login table of the month holding `begin` (the base table while that month has none).
Result<orm::TypedQuery<model::LoginLog>> LoginTableOfDay(const orm::DB& db, std::int64_t begin) {
  // A one-day period lies in a single month, so the first table listed is enough. A failed listing
  // is an error and is not mistaken for a month without a table.
  auto tables = model::TablesOfPeriod(db, model::LoginLog::TableName(), model::Period::Day(orm::Time::FromUnix(begin)));
  if (!tables) return std::unexpected(tables.error());
  return query::Use(db).LoginLog().Table(tables->empty() ? model::LoginLog::TableName() : tables->front());
}

}  // namespace

Result<std::vector<forms::LoginEventData>> sDash::QueryLoginLog(const forms::LoginlogReq& req) const {
  auto bounds = utility::GetBeginAndEndOfDay(req.Day);
  if (!bounds) return std::unexpected(bounds.error());
  const std::int64_t begin = bounds->begin, end = bounds->end;
  if (auto server = ServerOf(req.ServerId); !server) return std::unexpected(server.error());

  orm::DB db(config::DB());
  auto table = LoginTableOfDay(db, begin);
  if (!table) return std::unexpected(table.error());
  const auto& t = *table;
  // The average cost is cut toward zero and cast to a signed integer to suit StepRow::cost: costs
  // 10 and 15 average 12.5 and give 12. A player who logs the same step three times adds 1 to
  // user_count and 3 to count.
  orm::Do<model::LoginLog> s = t.Select(t.EventID.As("event_id"),
                                        orm::Expr("CAST(TRUNCATE(AVG(" + t.CostTime.Sql() + "), 0) AS SIGNED)").As("cost"),
                                        orm::Expr("COUNT(DISTINCT " + t.UserID.Sql() + ")").As("user_count"),
                                        orm::Expr("COUNT(*)").As("count"))
                                   .Where(t.EventAt.Between(begin, end));
  if (req.EventId != 0) s = s.Where(t.EventID.Eq(req.EventId));
  // Type 1 keeps players created within the day, type 2 those created no later than its start.
  // Other values add no condition, so new and old players count together.
  if (req.UserType == 1) s = s.Where(t.UserCreatedAt.Between(begin, end));
  if (req.UserType == 2) s = s.Where(t.UserCreatedAt.Lte(begin));
  if (req.ServerId > 0) s = s.Where(t.ServerID.Eq(req.ServerId));
  auto channel = Channel.Filter(req.ChannelId);
  if (!channel) return std::unexpected(channel.error());
  s = channel->Apply(s, t.ChannelID);
  // The login steps, the guide count and the novice sums are independent reads: they run side
  // by side on the shared executor.
  Result<std::vector<StepRow>> steps;
  Result<std::int64_t> finished = 0;
  Result<NewConvSums> sums;
  // The tasks capture this frame by reference and fill one variable apiece, so they need no lock.
  // The results are read right below, which relies on RunAll returning only when the tasks are
  // done.
  tasks::Shared().RunAll({
      [&] {
        // A day's steps scan every login row of the day: operators asking at once share one read.
        steps = SharedRows<StepRow>(
            "login funnel", s.Group(t.EventID).UnderlyingDB());
      },
      // The novice rows count players created on the day, whatever the player type asked.
      [&] { finished = GetGuideFinishedCount(req.ServerId, begin, end, begin, end, req.ChannelId); },
      [&] { sums = getNewConvCount(req.ServerId, req.Day, req.ChannelId); },
  });
  if (!steps) return std::unexpected(steps.error());
  if (!finished) return std::unexpected(finished.error());
  if (!sums) return std::unexpected(sums.error());

  std::vector<forms::LoginEventData> rows;
  // The first field is the row's place in the list, taken before the push, so it runs from 0
  // without gaps even when funnel rows are left out. After 13 login steps the next row gets 13,
  // whatever its id.
  auto add = [&](std::int64_t id, std::string name, std::uint64_t users, std::uint64_t count, std::int64_t cost) {
    rows.push_back({static_cast<std::int64_t>(rows.size()), id, std::move(name), users, count, cost});
  };
  for (const StepRow& step : *steps) add(step.event_id, GetLoginEventName(step.event_id), step.user_count, step.count, step.cost);

  if (*finished > 0) {
    const auto players = static_cast<std::uint64_t>(*finished);
    add(100, "引导关卡完成(新手)", players, players, 0);
  }
  if (sums->adv.Goto > 0) add(101, "到达新手武器界面", sums->adv.Goto, sums->adv.Goto, 0);
  const model::ReportDayNewConv& n = sums->conv;
  const std::array<std::tuple<std::int64_t, std::string_view, std::uint64_t, std::uint64_t>, 8> novice{{
      {102, "引导装备佩戴(1)", n.Wear1Users, n.Wear1Count},
      {103, "引导装备佩戴(2)", n.Wear2Users, n.Wear2Count},
      {104, "引导装备佩戴(3)", n.Wear3Users, n.Wear3Count},
      {105, "强制进入第一关卡", n.FirstChapterUsers, n.FirstChapterCount},
      {106, "引导装备强化(1)", n.Intensify1Users, n.Intensify1Count},
      {107, "引导装备强化(2)", n.Intensify2Users, n.Intensify2Count},
      {108, "引导装备强化(3)", n.Intensify3Users, n.Intensify3Count},
      {109, "引导装备强化(4)", n.Intensify4Users, n.Intensify4Count},
  }};
  // The test is on the count, so ids may skip: with only Wear1Count and FirstChapterCount above
  // zero, just rows 102 and 105 appear.
  for (const auto& [id, name, users, count] : novice)
    if (count > 0) add(id, std::string(name), users, count, 0);
  return rows;
}

// Sums ReportDayNewConv and ReportDayFirstAdv under the same server, day and channel conditions.
// It runs inside a task of QueryLoginLog, so a failure is logged here and handed back as a Result
// for the caller to check after the parallel run.
Result<NewConvSums> sDash::getNewConvCount(std::int64_t serverId, std::string_view day, std::string_view channelId) const {
  auto q = query::Use(config::DB());
  // "1" is every advertised player here; other group keys are single channel ids.
  auto narrow = [&](auto s, const auto& t) {
    if (serverId > 0) s = s.Where(t.ServerID.Eq(serverId));
    s = s.Where(t.Date.Eq(std::string(day)));
    // With rows for channels 0, 7 and 9, selector "1" sums 7 and 9, "7" sums only 7, and an empty
    // selector sums all three.
    if (channelId == "1") s = s.Where(t.ChannelID.Neq(std::string("0")));
    else if (!channelId.empty()) s = s.Where(t.ChannelID.Eq(std::string(channelId)));
    return s;
  };
  NewConvSums out;
  auto c = q.ReportDayNewConv();
  auto conv = SumOver(narrow(orm::Do<model::ReportDayNewConv>(c), c),
                      {c.Wear1Users, c.Wear2Users, c.Wear3Users, c.FirstChapterUsers, c.Intensify1Users,
                       c.Intensify2Users, c.Intensify3Users, c.Intensify4Users, c.Wear1Count, c.Wear2Count,
                       c.Wear3Count, c.FirstChapterCount, c.Intensify1Count, c.Intensify2Count, c.Intensify3Count,
                       c.Intensify4Count});
  if (!conv) {
    log::Error("getNewConvCount new_conv err: {}", conv.error().message);
    return std::unexpected(conv.error());
  }
  out.conv = *conv;
  auto a = q.ReportDayFirstAdv();
  auto adv = SumOver(narrow(orm::Do<model::ReportDayFirstAdv>(a), a), {a.Goto});
  if (!adv) {
    log::Error("getNewConvCount first_adv err: {}", adv.error().message);
    return std::unexpected(adv.error());
  }
  out.adv = *adv;
  return out;
}

// Starts from the full event list and looks up a sum for each event, so a condition without a line
// that day still appears with 0, while a sum whose id has no event is not shown.
Result<std::vector<forms::ConditionItem>> sDash::QueryConditionUsers(const forms::DieDataReq& req) const {
  auto q = query::Use(config::DB());
  auto t = q.ReportDayEventBasic();
  orm::Do<model::ReportDayEventBasic> s = t.Where(t.Date.Eq(req.Day));
  // Channel and server are checked even when the day is empty, so a selector they reject is still
  // an error there and not a page of zeros.
  auto channel = Channel.Filter(req.ChannelId);
  if (!channel) return std::unexpected(channel.error());
  s = channel->Apply(s, t.ChannelID);
  auto server = ServerOf(req.ServerId);
  if (!server) return std::unexpected(server.error());
  if (*server > 0) s = s.Where(t.ServerID.Eq(*server));
  std::map<std::uint64_t, std::uint64_t> sums;
  // An empty day matches no row: every value is then 0.
  if (!req.Day.empty()) {
    auto lines = GroupedSums<model::ReportDayEventBasic>(s, t.ConditionID, {t.Count_}).Find();
    if (!lines) return std::unexpected(lines.error());
    for (const auto& line : *lines) sums.emplace(line.ConditionID, line.Count_);  // one line per condition
  }
  auto events = q.ReportEvent().Find();
  if (!events) return std::unexpected(events.error());
  std::vector<forms::ConditionItem> rows;
  rows.reserve(events->size());
  for (const model::ReportEvent& e : *events) {
    auto sum = sums.find(e.ID);
    rows.push_back({e.ID, e.ID, e.EventName, sum == sums.end() ? 0 : sum->second});
  }
  return rows;
}

}  // namespace plindor::service
