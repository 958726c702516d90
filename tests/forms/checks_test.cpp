/*
 * Exercises the Check step that follows binding: which message a bad form gets, and what Check
 * leaves in a good one. Most tests send a query through BindAndCheck, where an empty string means
 * that both steps passed. Check also changes the form, for instance by turning milliseconds into
 * seconds, dropping unusable ids or adding a suffix to an open id, so many tests read the fields
 * afterwards. When a query breaks several rules the expected message fixes which rule is tested
 * first.
 */
#include "plindor/forms/checker.hpp"
#include "plindor/forms/core.hpp"
#include "plindor/forms/deploy.hpp"
#include "plindor/forms/dash.hpp"
#include "plindor/forms/gm.hpp"
#include "plindor/forms/local_time.hpp"
#include "plindor/forms/payment.hpp"
#include "plindor/forms/player.hpp"

#include "tests/support/zone.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

namespace f = plindor::forms;
using plindor::bind::Input;
using plindor::bind::Way;

// Binds a GET query into a fresh form and runs its Check: "" when both pass.
template <class Form>
std::string BindAndCheck(std::string_view query, Form* out = nullptr) {
  Form form;
  auto err = BindForm(Input{"GET", query, "", ""}, Way::Request, form);
  // Check runs only after a clean bind, so a bind error is the one reported.
  if (!err) err = form.Check();
  // The form is copied out after a failure as well, which lets a test see what Check had already
  // converted before it refused. The assignment replaces the whole target, so one variable can
  // serve several calls.
  if (out) *out = form;
  return err ? err->message : "";
}

// Drops the out parameter, giving a function that fits std::function with one argument. A default
// argument is lost once a function is held as a pointer, so BindAndCheck itself would not fit the
// case tables.
template <class Form>
std::string Verdict(std::string_view query) {
  return BindAndCheck<Form>(query);
}

// Each range form reads its range under its own key and answers with its own row's messages.
TEST(FormChecks, RangeFormsUseTheirRow) {
  testsupport::ScopedZone zone("Asia/Shanghai");
  struct Case {
    std::string_view form;
    std::string key;
    std::string rest;  // what the form's other tests need to pass
    std::function<std::string(std::string_view)> run;
  } cases[] = {
      {"AdminLogListReq", "created_at[]", "", Verdict<f::AdminLogListReq>},
      {"AdminRoleListReq", "created_at[]", "", Verdict<f::AdminRoleListReq>},
      {"AdminUserListReq", "created_at[]", "", Verdict<f::AdminUserListReq>},
      {"ChangedLogsListReq", "createtime[]", "", Verdict<f::ChangedLogsListReq>},
      {"DiamondRankingReq", "createtime[]", "", Verdict<f::DiamondRankingReq>},
      {"ItemRankingReq", "createtime[]", "source=1", Verdict<f::ItemRankingReq>},
      {"ConsumptionStatisticsReq", "createtime[]", "server_id=1", Verdict<f::ConsumptionStatisticsReq>},
      {"AdvUserDetailsReq", "event_at[]", "", Verdict<f::AdvUserDetailsReq>},
      {"FightingListReq", "event_at[]", "", Verdict<f::FightingListReq>},
      {"LoginLogListReq", "event_at[]", "", Verdict<f::LoginLogListReq>},
      {"AdvRankingReq", "createtime[]", "", Verdict<f::AdvRankingReq>},
      {"LoginRankingReq", "createtime[]", "", Verdict<f::LoginRankingReq>},
      {"RechargeRankingReq", "created_at[]", "", Verdict<f::RechargeRankingReq>},
      {"OrderDailyStatisticsListReq", "created_at[]", "", Verdict<f::OrderDailyStatisticsListReq>},
      {"OrderSevenStatisticsListReq", "created_at[]", "", Verdict<f::OrderSevenStatisticsListReq>},
      {"OrderListReq", "created_at[]", "", Verdict<f::OrderListReq>},
      {"OrderSettleListReq", "created_at[]", "", Verdict<f::OrderSettleListReq>},
      {"AbnormalOrderListReq", "created_at[]", "server_id=1", Verdict<f::AbnormalOrderListReq>},
      {"ChatLogPlayerListReq", "time[]", "", Verdict<f::ChatLogPlayerListReq>},
      {"ChatLogInfoReq", "time[]", "openId=o", Verdict<f::ChatLogInfoReq>},
      {"UserAccountListReq", "createtime[]", "", Verdict<f::UserAccountListReq>},
  };
  // A row added to kRangeRows without a case here makes the sizes differ. The lookup in the loop
  // covers the other direction, a case whose form has no row.
  ASSERT_EQ(std::size(cases), f::kRangeRows.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.form));
    const f::RangeRow* row = nullptr;
    for (const auto& r : f::kRangeRows)
      if (r.form == c.form) row = &r;
    ASSERT_TRUE(row);
    // The joining & is added only when there is something to join, so the query gets no empty
    // part.
    std::string rest = c.rest.empty() ? "" : "&" + c.rest;
    // One value is not a range and gets the row's count message.
    EXPECT_EQ(c.run(c.key + "=1" + rest), row->count);
    // Both values fall in second 2 (2999 ms and 2000 ms), yet the pair is refused. The order is
    // therefore judged on the milliseconds as sent, before any division to seconds.
    EXPECT_EQ(c.run(c.key + "=2999&" + c.key + "=2000" + rest), row->order);
    EXPECT_EQ(c.run(c.key + "=2000&" + c.key + "=2999" + rest), "");
    // Without a range the outcome depends on the row: a required one answers with its count
    // message, an optional one passes.
    EXPECT_EQ(c.run(c.rest), row->required ? std::string(row->count) : "");
  }
}

TEST(FormChecks, RangeFormsFurtherSteps) {
  testsupport::ScopedZone zone("Asia/Shanghai");
  // 31 days pass, one second more does not.
  EXPECT_EQ(Verdict<f::ChangedLogsListReq>("createtime[]=0&createtime[]=2678400000"), "");
  EXPECT_EQ(Verdict<f::ChangedLogsListReq>("createtime[]=0&createtime[]=2678401000"), "时间选择区间不能超过1个月");
  // No range was sent either, but for this form that is allowed, so the missing source is what
  // gets reported.
  EXPECT_EQ(Verdict<f::ItemRankingReq>(""), "必须选择一个有效的操作来源");
  EXPECT_EQ(Verdict<f::ConsumptionStatisticsReq>(""), "请选择一个有效的服务器");
  EXPECT_EQ(Verdict<f::AbnormalOrderListReq>("server_id=-1"), "未选择服务器");

  f::RechargeRankingReq r;
  // The range arrives here as one comma-separated text and Check splits it. CreatedAt keeps the
  // milliseconds while Time holds seconds, so 86401000 becomes 86401. The page sent, 3 with 20
  // rows, is replaced by 1 with 100.
  EXPECT_EQ(BindAndCheck("page=3&pageSize=20&created_at=1000,86401000", &r), "");
  EXPECT_EQ(r.Page, 1);
  EXPECT_EQ(r.PerPage, 100);
  EXPECT_EQ(r.CreatedAt, (std::vector<std::int64_t>{1000, 86'401'000}));
  ASSERT_EQ(r.Time.size(), 2u);
  EXPECT_EQ(r.Time[1].time_since_epoch().count(), 86'401);

  f::ChatLogPlayerListReq chat;
  // An open id without a suffix gets @wx, while abc@qq below keeps its own. As no time was sent,
  // Check fills in the current local day in seconds.
  EXPECT_EQ(BindAndCheck("openId=abc", &chat), "");
  EXPECT_EQ(chat.OpenId, "abc@wx");
  auto [first, last] = f::LocalDayBounds(f::NowUnix());
  ASSERT_TRUE(chat.Time);
  EXPECT_EQ(*chat.Time, (std::vector<std::int64_t>{first, last}));
  // The last bound is the final second of the day, one less than the 86400 seconds of a day.
  EXPECT_EQ(last - first, 86'399);
  EXPECT_EQ(BindAndCheck("openId=abc@qq", &chat), "");
  EXPECT_EQ(chat.OpenId, "abc@qq");

  // The single time value is wrong too, but the missing openId is tested before the range and
  // decides the message.
  EXPECT_EQ(Verdict<f::ChatLogInfoReq>("time[]=1"), "参数为空");
}

TEST(FormChecks, PlayerLookupPrefersAccountThenOpenId) {
  // An accId clears both other keys, and an openId clears the id, so the id survives only when it
  // stands alone. Each @wx is cut out of the open id, not just one at the end: a@wxb@wx becomes
  // ab.
  struct Case {
    std::string query;
    std::int64_t id;
    std::string open_id;
  } cases[] = {
      {"accId=5&id=7&openId=abc", 0, ""},
      {"id=7&openId=abc@wx", 0, "abc"},
      {"id=7&openId=a@wxb@wx", 0, "ab"},
      {"id=7", 7, ""},
  };
  for (const auto& c : cases) {
    f::UserAccountSearchReq s;
    EXPECT_EQ(BindAndCheck(c.query, &s), "");
    EXPECT_EQ(s.Id, c.id) << c.query;
    EXPECT_EQ(s.OpenId, c.open_id) << c.query;
    f::UserAccountBanListReq b;
    EXPECT_EQ(BindAndCheck(c.query, &b), "");
    EXPECT_EQ(b.OpenId, c.open_id) << c.query;
  }
}

TEST(FormChecks, UserAccountListTextRanges) {
  // The four lists are the converted ranges expected after Check, also for a query that fails. An
  // empty list means that nothing was stored.
  struct Case {
    std::string query;
    std::string error;
    std::vector<std::int64_t> coin, diamond, level, stamina;
  } cases[] = {
      {"coin[]=+1.5k+&coin[]=2M", "", {1500, 2'000'000}, {}, {}, {}},
      {"diamond[]=2.3k&diamond[]=x", "", {}, {2300, 0}, {}, {}},
      {"coin[]=&coin[]=7", "", {0, 7}, {}, {}, {}},
      {"coin[]=1e300m&coin[]=-1e300", "", {std::numeric_limits<std::int64_t>::max(),
                                           std::numeric_limits<std::int64_t>::min()}, {}, {}, {}},
      {"level[]=9&level[]=10", "", {}, {}, {9, 10}, {}},
      {"level[]=10&level[]=9", "等级选择的区间值不合理", {}, {}, {10, 9}, {}},
      {"stamina[]=5&stamina[]=1", "体力选择的区间值不合理", {}, {}, {}, {5, 1}},
      {"stamina[]=1&stamina[]=2&stamina[]=3", "", {}, {}, {}, {}},
      {"diamond[]=1&coin[]=1", "钻石必须选择一个区间或者留空", {}, {}, {}, {}},
      {"coin[]=1&level[]=1", "金币必须选择一个区间或者留空", {}, {}, {}, {}},
      {"level[]=1&createtime[]=1", "等级必须选择一个区间或者留空", {}, {}, {}, {}},
      {"createtime[]=1", "注册时间必须选择一个区间或者留空", {}, {}, {}, {}},
      {"createtime[]=2000&createtime[]=1000&coin[]=1&coin[]=2", "注册时间选择的区间值不合理", {1, 2}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    // A + in the query is a space, so +1.5k+ is trimmed to 1.5k and gives 1500. Text that is no
    // number counts as 0, and 1e300m is held at the int64 maximum. Levels 9 and 10 pass because
    // they are compared as numbers; as text 10 would sort before 9. Three stamina values raise no
    // error and leave the range empty.
    f::UserAccountListReq r;
    // Queries with two faults show the order of the tests: diamond before coin, coin before level,
    // level before createtime. In the last case the coins are already converted when the reversed
    // time is refused.
    EXPECT_EQ(BindAndCheck(c.query, &r), c.error) << c.query;
    EXPECT_EQ(r.CoinBetween, c.coin) << c.query;
    EXPECT_EQ(r.DiamondBetween, c.diamond) << c.query;
    EXPECT_EQ(r.LevelBetween, c.level) << c.query;
    EXPECT_EQ(r.StaminaBetween, c.stamina) << c.query;
  }
  f::UserAccountListReq r;
  // The time range is also converted in place: 1999 ms becomes second 1, the fraction being cut
  // off and not rounded.
  EXPECT_EQ(BindAndCheck("coin[]=%201.5k%20&coin[]=2M&createtime[]=1999&createtime[]=86400000", &r), "");
  EXPECT_EQ(*r.Coin, (std::vector<std::string>{"1.5k", "2M"}));  // trimmed in place
  EXPECT_EQ(*r.Createtime, (std::vector<std::int64_t>{1, 86'400}));
}

TEST(FormChecks, FightingExportWindow) {
  // The text is put straight into EventAt and Check is called directly, so binding plays no part.
  // Exactly one day, 86400000 ms, is still allowed, and one second more is refused.
  struct Case {
    std::string event_at;
    std::string error;
  } cases[] = {
      {"0,86400000", ""},
      {"0,86401000", "不能导出大于一天的数据"},
      {"1000", "必须选择一个时间区间且不能大于一天"},
      {"", "必须选择一个时间区间且不能大于一天"},
      {"1,2,3", "必须选择一个时间区间且不能大于一天"},
      {"5000,4000", "时间选择的区间值不合理"},
      {"x,86400000", ""},  // a part that does not read is 0
  };
  for (const auto& c : cases) {
    f::FightingExportReq r;
    r.EventAt = c.event_at;
    auto err = r.Check();
    EXPECT_EQ(err ? err->message : "", c.error) << c.event_at;
  }
  f::FightingExportReq r;
  // Check leaves its result in EventStamp in whole seconds, cutting 1999 to 1 and 3999 to 3.
  r.EventAt = "1999,3999";
  ASSERT_FALSE(r.Check());
  EXPECT_EQ(r.EventStamp, (std::vector<std::int64_t>{1, 3}));
}

TEST(FormChecks, DeployTargets) {
  f::DeployTaskReq t;
  EXPECT_EQ(BindAndCheck("type=2&ids=0&ids=-3&ids=12&ids=5&version=v&deployServ=world", &t), "");
  // Type 2 takes the list of ids, drops those that are zero or negative and keeps the order of the
  // rest.
  EXPECT_EQ(t.Ids, (std::vector<std::int64_t>{12, 5}));
  EXPECT_EQ(BindAndCheck("type=1&id=4&ids=9&version=v&deployServ=all&deployServ=login", &t), "");
  // Type 1 takes the single id. It replaces the list, so the 9 sent in ids is gone.
  EXPECT_EQ(t.Ids, (std::vector<std::int64_t>{4}));

  // Both forms test the type first and then the target, with the same messages. After that they
  // part: a task needs a version and then its services, a stop needs a valid stop_type. A missing
  // stop_type and 15 are refused, 2 and 9 pass.
  struct Case {
    std::string query;
    std::string task_error, stop_error;
  } cases[] = {
      {"type=3", "部署类型是无效的:3", "部署类型是无效的:3"},
      {"type=-9", "部署类型是无效的:-9", "部署类型是无效的:-9"},
      {"type=1&id=0", "部署ID不能为空", "部署ID不能为空"},
      {"type=2&ids=0", "请选择需要部署的服务器", "请选择需要部署的服务器"},
      {"type=1&id=1", "版本号不能为空", "停服方式是无效的"},
      {"type=1&id=1&version=v&stop_type=15", "请选择部署服务", "停服方式是无效的"},
      {"type=1&id=1&version=v&deployServ=gate&stop_type=9", "", ""},
      {"type=2&ids=3&version=v&deployServ=vandrel&deployServ=chapterSync&stop_type=2", "", ""},
      {"type=1&id=1&version=v&deployServ=world&deployServ=a%27b&stop_type=9", "部署服务是无效的:a'b", ""},
      {"type=1&id=1&version=v&deployServ=World&stop_type=9", "部署服务是无效的:World", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Verdict<f::DeployTaskReq>(c.query), c.task_error) << c.query;
    // DeployStopReq accepts the queries whose service names DeployTaskReq refuses. For a task one
    // bad name among good ones is enough to fail, and World with a capital is a bad name.
    EXPECT_EQ(Verdict<f::DeployStopReq>(c.query), c.stop_error) << c.query;
  }
}

TEST(FormChecks, NoticeV2Add) {
  testsupport::ScopedZone zone("Asia/Shanghai");
  // Read once, so the start and end times built below keep their distance from each other.
  std::int64_t now = f::NowUnix();
  // Builds a form that passes apart from the two arguments, so a failure can be traced to the
  // type, the servers or the field a test changes afterwards.
  auto make = [&](std::int32_t type, std::vector<std::int32_t> servers) {
    f::NoticeV2AddReq n;
    n.NoticeType = type;
    n.Content = "c";
    n.SendInterval = 1;
    n.StartAt = now;
    n.EndAt = now + 3600;
    n.ServerIds = std::move(servers);
    return n;
  };
  // Takes its own copy of the form, so Check cannot alter the one the test holds.
  auto check = [](f::NoticeV2AddReq n) {
    auto err = n.Check();
    return err ? err->message : "";
  };
  // Types -1, 1 and 2 are accepted, while 0 and 3 on either side are not. Server 0 means all
  // servers, so it may stand alone but not beside another id.
  EXPECT_EQ(check(make(-1, {0})), "");
  EXPECT_EQ(check(make(2, {3, 4})), "");
  EXPECT_EQ(check(make(0, {0})), "广播类型不正确");
  EXPECT_EQ(check(make(3, {0})), "广播类型不正确");
  EXPECT_EQ(check(make(1, {0, 3})), "选择全服时不能再选择其他服务器");
  EXPECT_EQ(check(make(1, {})), "请选择有效的服务器");
  auto n = make(1, {1});
  n.Content.clear();
  EXPECT_EQ(check(n), "广播内容不能为空");
  n = make(1, {1});
  n.SendInterval = 0;
  EXPECT_EQ(check(n), "发送时间间隔不能小于1分钟");
  n = make(1, {1});
  // An empty interval is refused too, so the end has to lie after the start.
  n.StartAt = n.EndAt;
  EXPECT_EQ(check(n), "选择的时间区间不正确");
  n = make(1, {1});
  // Both times are past but in the right order, so the form gets through the interval test and
  // reaches the one on the end time.
  n.StartAt = now - 7200;
  n.EndAt = now - 3600;
  std::string late = check(n);
  EXPECT_TRUE(late.starts_with("结束时间不能小于当前时间:")) << late;
  // the current local time as 2006-01-02_15:04:05
  std::string stamp = late.substr(std::string("结束时间不能小于当前时间:").size());
  // Ten characters of date, the underscore and eight of time make 19. ASSERT stops here on a
  // shorter text, before its parts are read.
  ASSERT_EQ(stamp.size(), 19u) << stamp;
  EXPECT_EQ(stamp[10], '_');
  // Only the date is compared, since the clock may have moved on by seconds since now was read.
  EXPECT_EQ(stamp.substr(0, 10), f::LocalDayText(now).substr(0, 10));
}

TEST(FormChecks, SingleRuleForms) {
  // Each failing query breaks one rule and the passing one satisfies it. The values show where the
  // rules differ: ChannelStatEditReq and AlarmGameDataListReq refuse only 0 and let -1 through,
  // while DeployLogViewReq and MigrateCompleteReq refuse negative ids as well. For
  // PeripheralsReceiveCdk an openId of 7 characters is too short and one of 8 is enough.
  struct Case {
    std::function<std::string(std::string_view)> run;
    std::string failing, passing, message;
  } cases[] = {
      {Verdict<f::AdminLogViewReq>, "id=0", "id=1", "记录ID不能为空"},
      {Verdict<f::ChannelStatEditReq>, "id=0", "id=-1", "渠道主键不能为空"},
      {Verdict<f::DeployNotifyReq>, "code=1", "traceID=t", "TraceID不能为空"},
      {Verdict<f::DeployLogViewReq>, "id=-1", "id=1", "操作记录ID不能为空"},
      {Verdict<f::DeployLogListReq>, "deployId=0", "deployId=2", "部署ID不能为空"},
      {Verdict<f::EditDrainageServerReq>, "", "server_ids=1", "请选择有效的服务器"},
      {Verdict<f::EditDisplayServerReq>, "maxOpendServerId=0", "maxOpendServerId=1", "最大开放服务器ID必须大于0"},
      {Verdict<f::MigrateUserInfoReq>, "player_id=0", "player_id=1", "玩家ID不能为空"},
      {Verdict<f::MigrateCompleteReq>, "player_id=-2", "player_id=1", "玩家ID不能为空"},
      {Verdict<f::LevelRankingReq>, "server_id=0", "server_id=1", "请选择一个有效的服务器"},
      {Verdict<f::AlarmAttrReq>, "player_id=0", "player_id=1", "玩家ID不能为空"},
      {Verdict<f::AlarmGameDataListReq>, "server_id=0", "server_id=-1", "服务器ID不能为空"},
      {Verdict<f::AbnormalOrderReissueReq>, "serverId=1", "orderId=o&serverId=1", "订单ID不能为空"},
      {Verdict<f::AbnormalOrderReissueReq>, "orderId=o", "orderId=o&serverId=1", "服务器ID不能为空"},
      {Verdict<f::PeripheralsReceiveCdk>, "openId=12345678", "sn=s&openId=12345678", "活动编号不能为空！"},
      {Verdict<f::PeripheralsReceiveCdk>, "sn=s&openId=1234567", "sn=s&openId=12345678", "openid不能为空或无效！"},
      {Verdict<f::AdminUserUpdatePasswordReq>, "OldPassword=a", "NewPassword=b&OldPassword=a", "新密码不能为空"},
      {Verdict<f::AdminUserUpdatePasswordReq>, "NewPassword=b", "NewPassword=b&OldPassword=a", "老密码不能为空"},
      {Verdict<f::AdminUserUpdatePasswordReq>, "NewPassword=a&OldPassword=a", "NewPassword=b&OldPassword=a",
       "新老密码不能一样"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.run(c.failing), c.message) << c.failing;
    EXPECT_EQ(c.run(c.passing), "") << c.passing;
  }
}

TEST(FormChecks, ConversionsWithoutTests) {
  f::AlarmGameDataListReq g;
  EXPECT_EQ(BindAndCheck("server_id=1&created_at[]=2999&created_at[]=1999", &g), "");
  // The reversed pair is converted without complaint, as this form does not test the order.
  EXPECT_EQ(*g.CreatedAt, (std::vector<std::int64_t>{2, 1}));
  EXPECT_EQ(BindAndCheck("server_id=1&created_at[]=2999", &g), "");
  // A lone value is not a range and keeps its milliseconds, so 2999 does not become 2.
  EXPECT_EQ(*g.CreatedAt, (std::vector<std::int64_t>{2999}));

  f::AlarmAttrReq a;
  EXPECT_EQ(BindAndCheck("player_id=1&time[]=5000&time[]=6000", &a), "");
  EXPECT_EQ(*a.Time, (std::vector<std::int64_t>{5, 6}));

  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  f::AlarmCheatingReq c;
  EXPECT_EQ(BindAndCheck("origin_time=2&origin_time=-3", &c), "");
  // This form goes from milliseconds to nanoseconds, a factor of 1000000, instead of down to
  // seconds. A negative value keeps its sign.
  EXPECT_EQ(*c.OriginTime, (std::vector<std::int64_t>{2'000'000, -3'000'000}));
  // The outer years are held at the nanosecond column's bounds, not wrapped; beyond them refused.
  EXPECT_EQ(BindAndCheck("origin_time=253402300799999&origin_time=-62135596800000", &c), "");
  EXPECT_EQ(*c.OriginTime, (std::vector<std::int64_t>{kMax, kMin}));
  EXPECT_EQ(BindAndCheck("origin_time=9223372036854775807&origin_time=-9223372036854775808", &c),
            "时间选择的区间值不合理");
  // One millisecond past the highest value accepted above is refused, and the next call does the
  // same below the lowest. The limits thus hold for the forms that convert to seconds too.
  EXPECT_EQ(BindAndCheck("server_id=1&created_at[]=0&created_at[]=253402300800000", &g), "时间选择的区间值不合理");
  EXPECT_EQ(BindAndCheck("player_id=1&time[]=-62135596800001&time[]=0", &a), "时间选择的区间值不合理");
  EXPECT_EQ(BindAndCheck("origin_time=2", &c), "");
  // As with the other two forms, a single value is left unscaled.
  EXPECT_EQ(*c.OriginTime, (std::vector<std::int64_t>{2}));

  f::EditWhiteListServerReq w;
  EXPECT_EQ(BindAndCheck("server_ids=1&player_ids=+++", &w), "");
  // Three + signs decode to three spaces, and a text of nothing but spaces is stored as empty.
  EXPECT_EQ(w.PlayerIds, "");
  EXPECT_EQ(BindAndCheck("server_ids=1&player_ids=+1,+2+", &w), "");
  // Once there is other text the spaces stay, at the ends as well as inside.
  EXPECT_EQ(w.PlayerIds, " 1, 2 ");
}

}  // namespace
