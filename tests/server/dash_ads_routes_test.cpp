// The condition, goods and advertising dashboard routes on the real binary: each answer's form
// (envelope, bare array or plain object), the paging figures, the summary's download, and the
// refusals.
#include "tests/server/admin_backend.hpp"
#include "tests/support/xlsx_reader.hpp"

#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include <regex>

namespace admintest {
namespace {

// Seeds report tables by SQL, starts the back end, logs in as admin and compares the answers with
// figures that follow from the seeded rows. The rows go in before Start(), and the token from the
// login goes with the requests as a header. The first test ends by dropping tables, so the
// requests that need those tables must stay above the drops. The second test reads the exported
// workbook back from the response body.
class DashAdsRoutes : public AdminBackend {};

TEST_F(DashAdsRoutes, AnswerFormsAndPaging) {
  std::string summ, funnel;
  // Day d gets reward_times d and goto d, so every date differs. The goto values add up to 1 + 2 +
  // ... + 25 = 325, which the firstAdvStat check below relies on.
  for (int d = 1; d <= 25; ++d) {
    summ += fmt::format("{}('2024-03-{:02}', '0', 1, 0, {}, 1, 0, 0, 0, 0)", d > 1 ? "," : "", d, d);
    funnel += fmt::format("{}('2024-03-{:02}', '0', 1, {}, 0, 0, 0, 0, 0)", d > 1 ? "," : "", d, d);
  }
  BackendSql("INSERT INTO report_day_adv_summ (date, channel_id, server_id, flag, reward_times, reward_users, "
             "new_times, new_users, old_times, old_users) VALUES " + summ);
  BackendSql("INSERT INTO report_day_first_adv (date, channel_id, server_id, goto, a, b, c, waive, equip_now) VALUES " +
             funnel);
  // The six counters hold 1 to 6, all different, so a swapped column would show up in the chart
  // answer below.
  BackendSql("INSERT INTO report_day_adv_basic (date, position_id, channel_id, server_id, flag, name, show_times, "
             "click_times, reward_times, show_users, click_users, reward_users, created_at, updated_at) VALUES "
             "('2024-03-01', 5, '0', 1, 0, '', 1, 2, 3, 4, 5, 6, 0, 0)");
  Start();
  const std::string root = Auth(TokenOf("admin"));
  // Folds an answer into "page/pageSize/pageCount rows" so that one string compares four figures.
  // A null list counts as 0 rows, so this helper does not tell null from an empty array.
  auto paging = [&](const std::string& target) {
    auto a = Call("GET", target, {root});
    EXPECT_EQ(Code(a), 0) << target << " " << a;
    EXPECT_EQ(Msg(a), "OK") << target;
    const auto& d = a.at("data");
    return fmt::format("{}/{}/{} {}", d.at("page").as_int64(), d.at("pageSize").as_int64(), d.at("pageCount").as_int64(),
                       d.at("list").is_null() ? std::size_t{0} : d.at("list").as_array().size());
  };
  // 25 dates: the pager rounds down; no page size gives no page, not a division by zero.
  EXPECT_EQ(paging("/api/dash/advSumm?page=2&pageSize=10"), "2/10/2 10");
  EXPECT_EQ(paging("/api/dash/advSumm?pageSize=0"), "0/0/0 0");
  // pageCount is 25 / 10 = 2, yet page 3 still answers the 5 dates left after the first 20.
  EXPECT_EQ(paging("/api/dash/firstAdv?page=3&pageSize=10"), "3/10/2 5");
  EXPECT_EQ(paging("/api/dash/firstAdv?page=1"), "1/0/0 0");
  // A negative page size is echoed back but yields no pages and no rows.
  EXPECT_EQ(paging("/api/dash/firstAdv?page=1&pageSize=-3"), "1/-3/0 0");
  EXPECT_EQ(paging("/api/dash/conditionReport?page=1&pageSize=5"), "1/5/0 0");
  // This route answers zeros for both figures, whatever page and pageSize were sent.
  EXPECT_EQ(paging("/api/dash/goodsReport?page=4&pageSize=4"), "0/0/0 0");
  // The paging figures here do not follow the request: pageSize=3 still answers 100/1/1. Page 2
  // below gets the same figures, but no row.
  EXPECT_EQ(paging("/api/dash/advReport?day=2024-03-01&pageSize=3"), "100/1/1 1");
  EXPECT_EQ(paging("/api/dash/advReport?day=2024-03-01&page=2"), "100/1/1 0");
  EXPECT_EQ(paging("/api/dash/advDetails?day=2024-03-01"), "100/100/1 0");
  EXPECT_EQ(paging("/api/dash/advUserDetails?user_id=7"), "100/100/1 0");

  EXPECT_EQ(boost::json::serialize(Call("GET", "/api/dash/dict", {root})), "[]");
  // Columns come back as parallel arrays, one element per day. The range runs to March 2 but only
  // March 1 has a row, so each array has one element.
  auto chart = Call("GET", "/api/dash/advEcharts?position_id=5&day=2024-03-01&endDay=2024-03-02", {root});
  EXPECT_EQ(boost::json::serialize(chart),
            R"({"code":0,"data":{"info":{"days":["2024-03-01"],"PositionID":[5],"ShowTimes":[1],"RewardTimes":[3],)"
            R"("ShowUsers":[4],"RewardUsers":[6],"ClickTimes":[2],"ClickUsers":[5]}}})");
  EXPECT_EQ(Code(Call("GET", "/api/dash/advEcharts?position_id=x", {root})), 1);
  auto total = Call("GET", "/api/dash/firstAdvStat?channel_id=0", {root});
  ASSERT_EQ(Code(total), 0) << total;
  EXPECT_EQ(total.at("data").at("goto").as_int64(), 325);
  // The seeded equip_now values are all 0, so this checks that the key is present in the answer
  // even when its sum is zero.
  EXPECT_TRUE(total.at("data").as_object().contains("equip_now"));

  // event_at takes two values or none. A single value is refused here, and a pair whose start is
  // after its end is refused below.
  EXPECT_EQ(boost::json::serialize(Call("GET", "/api/dash/advUserDetails?user_id=7&event_at[]=5", {root})),
            R"({"code":1,"msg":"时间必须选择一个区间或者留空"})");
  EXPECT_EQ(boost::json::serialize(Call("GET", "/api/dash/advUserDetails?user_id=7&event_at[]=5000&event_at[]=1000",
                                        {root})),
            R"({"code":1,"msg":"时间选择的区间值不合理"})");
  // 4294967297 is 2^32 + 1. Cut to 32 bits it would read as server 1, so it has to be refused
  // instead.
  EXPECT_EQ(Code(Call("GET", "/api/dash/conditionReport?server_id=4294967297", {root})), 1);

  // With its table gone, the route that answered 100/100/1 above must report an error, not an
  // empty page.
  BackendSql("DROP TABLE advertisement_logs");
  EXPECT_EQ(Code(Call("GET", "/api/dash/advDetails?day=2024-03-01", {root})), 1);
  BackendSql("DROP TABLE report_events");
  EXPECT_EQ(Code(Call("GET", "/api/dash/dict", {root})), 1);
}

TEST_F(DashAdsRoutes, SummaryDownloads) {
  BackendSql("INSERT INTO report_day_adv_summ (date, channel_id, server_id, flag, reward_times, reward_users, "
             "new_times, new_users, old_times, old_users) VALUES ('2024-03-02', '0', 1, 0, 9, 3, 0, 0, 0, 0)");
  Start();
  const std::string root = Auth(TokenOf("admin"));
  // The raw request is used because the body is a workbook, which Call could not return as a JSON
  // value.
  auto download = testsupport::Request(backend.port(), "GET", "/api/dash/advSumm?is_export=1", {root}, "");
  ASSERT_TRUE(download);
  std::string disposition, type;
  for (const auto& [k, v] : download->headers) {
    // HTTP header names ignore case, so both usual spellings are accepted.
    if (k == "Content-Disposition" || k == "content-disposition") disposition = v;
    if (k == "Content-Type" || k == "content-type") type = v;
  }
  EXPECT_EQ(type, "application/vnd.ms-excel");
  // regex_match has to cover the whole header value, so nothing may follow .xlsx. The 14 digits
  // change from run to run, so only their number is checked.
  EXPECT_TRUE(std::regex_match(disposition, std::regex("attachment;filename=广告综合统计导出[0-9]{14}\\.xlsx")))
      << disposition;
  std::string error;
  auto book = testsupport::ReadXlsxBytes(download->body, &error);
  ASSERT_TRUE(book) << error;
  // Row 2 is the first data row, below the headings.
  EXPECT_EQ(book->Text("Sheet1", "A2"), "2024-03-02");
  EXPECT_EQ(book->Text("Sheet1", "D2"), "3");
  EXPECT_EQ(book->Text("Sheet1", "P2"), "-");
}

}  // namespace
}  // namespace admintest
