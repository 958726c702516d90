// The change-log, ranking, login and battle-log routes on the real binary: each is served with
// its refusals (an oversized page included), the change-log range at exactly one month and one second over, the battle
// export's one-day window and workbook, and the statistics export's empty answer.
#include "tests/server/admin_backend.hpp"
#include "tests/support/xlsx_reader.hpp"

#include <boost/json/serialize.hpp>

namespace admintest {
namespace {

class LogViewRoutes : public AdminBackend {};

TEST_F(LogViewRoutes, EveryRouteAnswersWithItsChecks) {
  BackendSql("CREATE TABLE chapter_logs_user_details_202404 LIKE chapter_logs_user_details");
  BackendSql("INSERT INTO chapter_logs_user_details_202404 (id, user_id, server_id, event_id, chapter_id, room_id, "
             "user_created_at, event_at, extra, difficulty) VALUES (1, 7, 1, 12, 5, 3, 0, 1711904400, '{\"a\":1}', 0)");
  Start();
  const std::string root = Auth(TokenOf("admin"));
  // A refused form answers "参数错误" with its own text as the error.
  auto msg = [&](const std::string& target) {
    auto a = Call("GET", target, {root});
    return a.as_object().contains("error") ? std::string(a.at("error").as_string()) : Msg(a);
  };

  struct Case {
    const char* target;
    const char* msg;
  };
  const Case cases[] = {
      {"/api/changedLogs/list", "必须选择一个有效的时间"},
      {"/api/changedLogs/list?createtime[]=0&createtime[]=2678400000", "OK"},
      {"/api/changedLogs/list?createtime[]=0&createtime[]=2678401000", "时间选择区间不能超过1个月"},
      {"/api/changedLogs/list?createtime[]=2000&createtime[]=1000", "时间选择的区间值不合理"},
      {"/api/changedLogs/statistics", "请选择一个有效的服务器"},
      {"/api/changedLogs/statistics?server_id=1", "OK"},
      {"/api/ranking/diamondRanking?type=2", "OK"},
      {"/api/ranking/itemRanking", "必须选择一个有效的操作来源"},
      {"/api/ranking/loginRanking", "必须选择一个时间区间"},
      {"/api/ranking/advRanking?createtime[]=1", "时间必须选择一个区间或者留空"},
      {"/api/ranking/advRanking", "OK"},
      {"/api/dash/loginList?event_at[]=1", "时间必须选择一个区间或者留空"},
      {"/api/dash/loginList", "elastic没有初始化"},
      {"/api/dash/fightingList?difficulty=-1", "OK"},
      // A page size above the limit is refused; a deep page is not.
      {"/api/changedLogs/list?createtime[]=0&createtime[]=2678400000&pageSize=2000000", "pageSize超出范围：一次最多10000条"},
      {"/api/dash/fightingList?difficulty=-1&pageSize=2000000", "pageSize超出范围：一次最多10000条"},
      {"/api/dash/fightingList?difficulty=-1&page=1000000000000&pageSize=10000", "OK"},
      {"/api/dash/fightingExtra", "参数错误"},
      {"/api/dash/fightingExtra?extra_path=%7B%22a%22%3A1%7D", "OK"},
      {"/api/dash/fightingExport?event_at=0,86401000", "不能导出大于一天的数据"},
      {"/api/dash/fightingExport?event_at=5", "必须选择一个时间区间且不能大于一天"},
  };
  for (const Case& c : cases) EXPECT_EQ(msg(c.target), c.msg) << c.target;
  auto list = Call("GET", "/api/dash/fightingList?difficulty=-1", {root});
  EXPECT_EQ(list.at("data").at("list").at(0).at("extra"), "{\"a\":1}");

  auto book = testsupport::Request(backend.port(), "GET",
                                   "/api/dash/fightingExport?playerId=7&event_at=1711900800000,1711987200000", {root});
  ASSERT_TRUE(book);
  EXPECT_EQ(book->Header("Content-Type"), "application/vnd.ms-excel");
  EXPECT_TRUE(book->Header("Content-Disposition").starts_with("attachment;filename=玩家(7)战斗数据导出_"))
      << book->Header("Content-Disposition");
  auto sheet = testsupport::ReadXlsxBytes(book->body);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->Text("Sheet1", "H2"), "2024-04-01 01:00:00");

  auto placeholder = testsupport::Request(backend.port(), "GET", "/api/dash/export/statistics?searchDay=3", {root});
  ASSERT_TRUE(placeholder);
  EXPECT_EQ(placeholder->status, 200);
  EXPECT_EQ(placeholder->body, "");
}

}  // namespace
}  // namespace admintest
