// The reports built on the design lists, on the real binary with a small design folder: the chapter
// list and its folder switch, the death and reconnect reports, the seven-day task and award reports
// and the treasure reports show the rows and labels of the folder's files; the shipped sample folder
// loads.
#include "plindor/schema/model/chapter_log_table.hpp"
#include "tests/server/admin_backend.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include <filesystem>

namespace admintest {
namespace {

// 2024-03-01 12:00 and 11:00 at UTC+8, the same day anywhere from UTC-3 to UTC+12.
constexpr std::int64_t kNoon = 1709265600;
constexpr std::int64_t kMorning = 1709262000;
constexpr std::int64_t kLastYear = 1677672000;

constexpr const char* kChapters =
    R"([{"ID":1,"type":1,"difficulty":0,"name":"第一章","chapter":10},)"
    R"({"ID":1,"type":1,"difficulty":1,"name":"第一章","chapter":10},)"
    R"({"ID":101,"type":2,"difficulty":0,"name":"活动关卡","chapter":5}])";

class DesignLists : public AdminBackend {
 protected:
  void Design(const std::string& file, const std::string& text) { testsupport::WriteFile(backend / ("json/" + file), text); }
  // A row of chapter_logs_<chapter>.
  void ChapterLog(int chapter, std::int64_t user, int event, int difficulty, std::int64_t created, std::int64_t at,
                  const std::string& extra = "") {
    BackendSql(fmt::format("INSERT INTO chapter_logs_{0} (user_id, event_id, chapter_id, difficulty, room_id, "
                           "user_created_at, event_at, server_id, channel_id, flag, extra, event_at_ns) VALUES "
                           "({1}, {2}, {0}, {3}, 1, {4}, {5}, 1, '0', 0, '{6}', {7})",
                           chapter, user, event, difficulty, created, at, extra, ++ns_));
  }
  std::string Get(const std::string& target) { return boost::json::serialize(Call("GET", target, {root_})); }
  void StartAndLogIn() {
    Start();
    root_ = Auth(TokenOf("admin"));
  }

  std::string root_;
  std::int64_t ns_ = 0;
};

// The chapter list answers the folder's chapter.json, and follows a folder switch: a file that does
// not load keeps the chapters with an error line, a folder without one empties them with a warning.
TEST_F(DesignLists, TheChapterListIsTheFoldersChapterFile) {
  Design("chapter.json", kChapters);
  for (const char* v : {"v2", "v3", "v4"}) {
    std::filesystem::create_directories(backend / (std::string("json/") + v));
    Design(std::string(v) + "/item.json", "[]");
  }
  Design("v2/chapter.json", R"([{"ID":5,"type":1,"difficulty":2,"name":"第五章","chapter":8,"unlockSkills":[3]}])");
  Design("v3/chapter.json", R"([{"ID":6,"name":)");
  StartAndLogIn();

  auto chapters = Call("GET", "/api/dash/chapters", {root_});
  ASSERT_EQ(Code(chapters), 0) << chapters;
  auto list = boost::json::parse(chapters.at("data").as_string());
  ASSERT_EQ(list.as_array().size(), 3u) << list;
  EXPECT_EQ(list.at(0).at("name").as_string(), "第一章");
  EXPECT_EQ(list.at(1).at("difficulty").as_int64(), 1);
  EXPECT_EQ(list.at(2).at("ID").as_int64(), 101);
  EXPECT_EQ(list.at(2).at("chapter").as_int64(), 5);

  auto switchTo = [&](const char* v) {
    return Call("POST", "/api/gm/set_conf_path", {root_}, R"({"path":")" + (backend / "json/") + v + R"("})");
  };
  EXPECT_EQ(Code(switchTo("v2")), 0);
  EXPECT_EQ(Get("/api/dash/chapters"),
            R"({"code":0,"data":"[{\"ID\":5,\"type\":1,\"difficulty\":2,\"name\":\"第五章\",\"chapter\":8,)"
            R"(\"combatEffe\":0,\"combatEffeLimit\":[],\"dailyNumber\":0,\"adRefreshSkillTimes\":0,\"goldRatio\":0,)"
            R"(\"endText\":\"\",\"OP\":0,\"SoundID\":0,\"unlockSkills\":[3],\"EquipNumLimit\":0,\"ReentryLimit\":0}]"})");
  // A switch that kept a list says which and why; what loaded stays switched.
  auto kept = switchTo("v3");
  EXPECT_EQ(Code(kept), 1) << kept;
  const std::string why(kept.at("msg").as_string());
  EXPECT_TRUE(why.starts_with("章节列表未更新，沿用已加载的列表: ")) << why;
  EXPECT_NE(why.find(backend / "json/v3/chapter.json"), std::string::npos) << why;
  EXPECT_TRUE(process->WaitForOutput("章节列表未更新", 10s)) << process->Output();
  EXPECT_NE(process->Output().find(backend / "json/v3/chapter.json"), std::string::npos);
  EXPECT_NE(Get("/api/dash/chapters").find("第五章"), std::string::npos) << "the list it had";
  EXPECT_EQ(Code(switchTo("v4")), 0) << "a missing file empties its list";
  EXPECT_TRUE(process->WaitForOutput(backend / "json/v4/chapter.json: No such file", 10s)) << process->Output();
  EXPECT_EQ(Get("/api/dash/chapters"), R"({"code":0,"data":"null"})");
}

// One line per design chapter and difficulty, named by the design chapter, with its deaths, in the
// order of their index; the keys follow the order of the "<id>_<difficulty>" texts.
TEST_F(DesignLists, TheDeathReportListsTheDesignChapters) {
  Design("chapter.json", kChapters);
  BackendSql(plindor::model::ChapterLogTableSql("chapter_logs_1"));
  ChapterLog(1, 7, 6, 0, kMorning, kNoon);    // a new player's death
  ChapterLog(1, 7, 6, 0, kMorning, kNoon);
  ChapterLog(1, 8, 6, 0, kLastYear, kNoon);
  ChapterLog(1, 8, 6, 1, kLastYear, kNoon);
  ChapterLog(1, 9, 2, 0, kLastYear, kNoon);   // a reconnect, no death
  StartAndLogIn();
  EXPECT_EQ(Get("/api/dash/dieLog?page=1&pageSize=10&day=2024-03-01&endDay=2024-03-01"),
            R"({"code":0,"data":{"page":1,"pageSize":10,"pageCount":1,"list":[)"
            R"({"key":1,"index":1000,"chapter_id":1,"chapter":"第一章 普通","difficulty_index":0,"difficulty":"普通",)"
            R"("die_count":3,"die_user_count":2,"new_die_count":2,"new_die_user_count":1},)"
            R"({"key":2,"index":1001,"chapter_id":1,"chapter":"第一章 困难","difficulty_index":1,"difficulty":"困难",)"
            R"("die_count":1,"die_user_count":1,"new_die_count":0,"new_die_user_count":0},)"
            R"({"key":0,"index":101000,"chapter_id":101,"chapter":"活动关卡 普通","difficulty_index":0,"difficulty":"普通",)"
            R"("die_count":0,"die_user_count":0,"new_die_count":0,"new_die_user_count":0}]},"msg":"OK"})");
}

TEST_F(DesignLists, TheReconnectReportListsTheDesignChapters) {
  Design("chapter.json", kChapters);
  BackendSql(plindor::model::ChapterLogTableSql("chapter_logs_1"));
  ChapterLog(1, 7, 2, 1, kMorning, kNoon, "0");
  ChapterLog(1, 8, 2, 1, kLastYear, kNoon, "10");
  ChapterLog(1, 8, 2, 1, kLastYear, kNoon, "1");  // no "0" in its extra: not a reconnect
  ChapterLog(1, 8, 6, 0, kLastYear, kNoon, "0");  // a death
  StartAndLogIn();
  EXPECT_EQ(Get("/api/chapter/reconnect?page=1&pageSize=2&day=2024-03-01&endDay=2024-03-01"),
            R"({"code":0,"data":{"page":1,"pageSize":2,"pageCount":2,"list":[)"
            R"({"key":1,"index":1000,"chapter_id":1,"chapter":"第一章 普通","difficulty_index":0,"difficulty":"普通",)"
            R"("die_count":0,"die_user_count":0,"new_die_count":0,"new_die_user_count":0},)"
            R"({"key":2,"index":1001,"chapter_id":1,"chapter":"第一章 困难","difficulty_index":1,"difficulty":"困难",)"
            R"("die_count":2,"die_user_count":2,"new_die_count":1,"new_die_user_count":1}]},"msg":"OK"})");
}

// The task report takes each task's text and day from the design task; the award report lists the
// design awards; rows of ids the files do not hold are not shown.
TEST_F(DesignLists, TheSevenDayReportsListTheDesignTasksAndAwards) {
  Design("SevenDaysActivityTaskList.json",
         R"([{"ID":1,"DayValue":1,"TaskType":2,"TaskNum":3,"Describe":"登录[0]天"},{"ID":2,"DayValue":2,"Describe":"通关"}])");
  Design("SevenDaysActivityReward.json", R"([{"ID":1,"ActiveValue":20},{"ID":2,"ActiveValue":40}])");
  auto line = [&](int org, int task, int suc, double adv) {
    BackendSql(fmt::format("INSERT INTO report_day_seven (date, channel_id, server_id, org, player_count, "
                           "new_player_count, open_count, all_task_suc_count, unlock1, unlock2, unlock3, unlock4, "
                           "unlock5, unlock6, unlock7, task_id, task_suc_count, adv_suc_day) VALUES "
                           "('2024-03-01', '0', 1, {}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}, {}, {})",
                           org, task, suc, adv));
  };
  line(2, 1, 5, 2);
  line(2, 2, 4, 1);
  line(2, 9, 9, 9);  // no such design task
  line(3, 2, 6, 0);
  StartAndLogIn();
  EXPECT_EQ(Get("/api/dash/sevenTask?day=2024-03-01&endDay=2024-03-01&page=1&pageSize=10"),
            R"({"code":0,"data":{"page":1,"pageSize":10,"pageCount":0,"list":[)"
            R"({"id":1,"taskId":1,"describe":"登录3天","dayValue":1,"sucCount":5,"firstSucCount":5,"advSucDays":2},)"
            R"({"id":2,"taskId":2,"describe":"通关","dayValue":2,"sucCount":4,"firstSucCount":4,"advSucDays":1}]},"msg":"OK"})");
  EXPECT_EQ(Get("/api/dash/sevenAward?day=2024-03-01&endDay=2024-03-01"),
            R"({"code":0,"data":{"page":0,"pageSize":0,"pageCount":0,"list":[)"
            R"({"id":4,"taskId":2,"describe":"","dayValue":0,"sucCount":6,"firstSucCount":6,"advSucDays":0}]},"msg":"OK"})");
}

// The treasures are named by the kinds of treasureAttr.json and the roles by Role.json.
TEST_F(DesignLists, TheTreasureReportsNameTheDesignTreasuresAndRoles) {
  Design("treasureAttr.json",
         R"({"1":{"ID":1,"Number":5,"Name":"青龙剑","Quality":3,"Star":0,"Level":1},)"
         R"("2":{"ID":2,"Number":5,"Name":"青龙剑","Quality":3,"Star":1,"Level":1},)"
         R"("3":{"ID":3,"Number":6,"Name":"玄武盾","Quality":2,"Star":0,"Level":1}})");
  Design("Role.json", R"({"200000010":{"ID":200000010,"Name":"弓手","Role":2,"Star":0,"MaxStar":5,"Level":1}})");
  // Kind 5, star 3, level 5; kind 6, star 0, level 1.
  BackendSql(R"(INSERT INTO player_cache (id, playerid, server_id, level, treasures) VALUES )"
             R"((1, 1, 1, 20, '[{"roleId":2,"tId":10050003005},{"roleId":0,"tId":10060000001}]'),)"
             R"((2, 2, 1, 20, '[{"roleId":2,"tId":10050003005},{"roleId":3,"tId":10060000001}]'))");
  StartAndLogIn();
  EXPECT_EQ(Get("/api/treasure/roleWear"), R"({"data":[{"role":2,"roleName":"弓手","treasures":{"青龙剑":2}}],"code":0})");
  auto stars = Call("GET", "/api/treasure/star?server_id=1", {root_});
  ASSERT_EQ(Code(stars), 0) << stars;
  EXPECT_EQ(boost::json::serialize(stars.at("data").at(0)), R"({"star":0,"treasures":{"玄武盾":2}})");
  EXPECT_EQ(boost::json::serialize(stars.at("data").at(1)), R"({"star":1,"treasures":{"玄武盾":0,"青龙剑":0}})");
  EXPECT_EQ(boost::json::serialize(stars.at("data").at(3)), R"({"star":3,"treasures":{"玄武盾":0,"青龙剑":2}})");
}

// The sample folder of .env.example loads each shipped file without an error; only the lists
// whose files it does not ship are empty, each with its warning.
TEST_F(DesignLists, TheSampleFolderLoadsEveryShippedFile) {
  backend.Set("JSON_PATH", std::string(PLINDOR_SOURCE_DIR) + "/resource");
  backend.Set("JSON_VERSION", "json");
  StartAndLogIn();
  auto chapters = Call("GET", "/api/dash/chapters", {root_});
  ASSERT_EQ(Code(chapters), 0) << chapters;
  EXPECT_EQ(boost::json::parse(chapters.at("data").as_string()).as_array().size(), 4u);
  for (const char* file : {"KingSeasonDan.json", "SevenDaysActivityTaskList.json", "SevenDaysActivityReward.json"})
    EXPECT_TRUE(process->WaitForOutput(std::string("/resource/json/") + file + ": No such file", 10s)) << file;
  const std::string out = process->Output();
  for (const char* line : {"沿用已加载的列表", "限时礼包列表未加载", "章节列表未加载", "商城商品列表未加载", "角色列表未加载",
                           "宝物列表未加载"})
    EXPECT_EQ(out.find(line), std::string::npos) << line << "\n" << out;
}

}  // namespace
}  // namespace admintest
