// The routes the dashboard benchmark calls, one line each: a name, the method and the path with
// its query. {today}, {yesterday} and {day-N} stand for dates of the run, as the seed lays its
// data out around today; {day-n} is a different day for each request (from 150 days back), so
// that a route with a result cache computes every time; {day-m} likewise within the last 30 days
// (the seeded month of the raw advertising log); {seq} a text of its own for each request;
// {ms-N} is the Unix time in milliseconds N days back; {n} is a different number for each
// request of this or an earlier run (a page that changes a cache key and nothing else). Later
// routes add their line here.
#pragma once

namespace benchdash {

struct Route {
  const char* name;
  const char* method;
  const char* target;
};

inline constexpr Route kRoutes[] = {
    {"basicInfo",         "GET", "/api/dash/basicInfo?server_id=1"},
    {"console",           "GET", "/api/dash/console"},
    {"basicReport",       "GET", "/api/dash/basicReport?page=1&pageSize=10&flag=-1"},
    {"basicReportGroup",  "GET", "/api/dash/basicReport?page=3&pageSize=10&channel_id=2&server_id=3"},
    {"basicReportExport", "GET", "/api/dash/basicReport?is_export=1"},
    // No range to move: one server's days each, so simultaneous downloads share less.
    {"basicExportServer", "GET", "/api/dash/basicReport?is_export=1&server_id={cycle-5}"},
    {"basicRetention",    "GET", "/api/dash/basicRetention?day={day-30}&endDay={today}&channel_id=1"},
    {"gradeWarm",         "GET", "/api/dash/gradeDistribution?server_id=1&day={day-180}&endDay={today}"},
    {"gradeCold",         "GET", "/api/dash/gradeDistribution?server_id=1&day={cold-180}&endDay={cold-end}"},
    {"gradeChannelWarm",  "GET", "/api/dash/gradeDistribution?server_id=2&channel_id=c007&day={day-90}&endDay={today}"},
    {"gradeChannelCold",  "GET", "/api/dash/gradeDistribution?server_id=2&channel_id=c007&day={cold-90}&endDay={cold-end}"},
    {"heroLevels",        "GET", "/api/dash/heroLevelDistribution?server_id=1&day={yesterday}&startLevel=1&endLevel=30"},
    {"usersMap",          "GET", "/api/dash/usersMap?server_id=1&day={day-30}&endDay={today}"},
    {"loginlog",          "GET", "/api/dash/loginlog?day={today}"},
    {"loginlogNew",       "GET", "/api/dash/loginlog?day={today}&userType=1&channel_id=2&server_id=2"},
    {"chapterPass",       "GET", "/api/dash/chapterPass?day={day-7}&endDay={today}&flag=-1"},
    {"chapterPassGroup",  "GET", "/api/dash/chapterPass?day={day-30}&endDay={today}&channel_id=3&server_id=1"},
    {"userChapterLog",    "GET", "/api/dash/userChapterLog?day={day-3}&chapter_id=5&difficulty=1&days=0"},
    {"userChapterLog7",   "GET", "/api/dash/userChapterLog?day={day-10}&chapter_id=5&difficulty=1&days=7&flag=-1"},
    {"dieLog",            "GET", "/api/dash/dieLog?page=1&pageSize=20&day={day-30}&endDay={today}&flag=-1"},
    {"conditionUsers",    "GET", "/api/dash/conditionUsers?day={yesterday}"},
    {"conditionChannel",  "GET", "/api/dash/conditionUsers?day={yesterday}&channel_id=1&server_id=3"},
    {"chapters",          "GET", "/api/dash/chapters"},
    {"orderList",         "GET", "/api/gm/orderList?page=1&pageSize=20"},
    {"orderListPaid",     "GET", "/api/gm/orderList?page=50&pageSize=20&status=1&created_at={ms-66},{ms-57}"},
    {"orderListChannel",  "GET", "/api/gm/orderList?page=1&pageSize=20&channel_id=2"},
    {"orderExport",       "GET", "/api/gm/orderList?is_export=1&created_at={ms-66},{ms-57}"},
    {"orderExportRanges", "GET", "/api/gm/orderList?is_export=1&created_at={msu-66},{msu-57}"},
    {"sevenStatistics",   "GET", "/api/gm/payorder/sevenStatistics?page=1&pageSize=10&created_at={ms-30},{ms-0}"},
    {"dailyStatistics",   "GET", "/api/gm/payorder/dailyStatistics?page=1&pageSize=10"},
    {"rechargeRanking",   "GET", "/api/ranking/rechargeRanking?created_at={ms-30},{ms-0}"},
    {"userStatistics",    "GET", "/api/order/userStatistics?playerid=10000001"},
    {"conditionReport",   "GET", "/api/dash/conditionReport?page=1&pageSize=10"},
    {"conditionGroup",    "GET", "/api/dash/conditionReport?page=2&pageSize=10&channel_id=2&server_id=3&flag=-1"},
    {"eventDict",         "GET", "/api/dash/dict"},
    {"goodsReport",       "GET", "/api/dash/goodsReport?day={yesterday}"},
    {"goodsReportDays",   "GET", "/api/dash/goodsReport?day={day-n}&channel_id=1"},
    {"advEcharts",        "GET", "/api/dash/advEcharts?position_id=3&day={day-30}&endDay={today}&channel_id=1"},
    {"advReport",         "GET", "/api/dash/advReport?day={yesterday}&channel_id=2"},
    {"advReportDays",     "GET", "/api/dash/advReport?day={day-n}"},
    {"firstAdv",          "GET", "/api/dash/firstAdv?page=1&pageSize=10&channel_id=3"},
    {"firstAdvStat",      "GET", "/api/dash/firstAdvStat?channel_id=1"},
    {"advSumm",           "GET", "/api/dash/advSumm?page=1&pageSize=10"},
    {"advSummExport",     "GET", "/api/dash/advSumm?is_export=1&flag=-1"},
    {"advDetails",        "GET", "/api/dash/advDetails?day={yesterday}&days=7_0"},
    {"advDetailsDays",    "GET", "/api/dash/advDetails?day={day-m}&channel_id=1"},
    {"advUserDetails",    "GET", "/api/dash/advUserDetails?user_id=12345"},
    {"changedLogs",       "GET", "/api/changedLogs/list?page=1&pageSize=20&createtime[]={ms-30}&createtime[]={ms-0}"},
    {"changedLogsDeep",   "GET", "/api/changedLogs/list?page=200&pageSize=20&channel_id=2&createtime[]={ms-30}&createtime[]={ms-0}"},
    {"changedLogsPlayer", "GET", "/api/changedLogs/list?page=1&pageSize=20&user_id=4242&createtime[]={ms-30}&createtime[]={ms-0}"},
    {"consumption",       "GET", "/api/changedLogs/statistics?server_id=1&createtime[]={ms-30}&createtime[]={ms-0}"},
    {"diamondRanking",    "GET", "/api/ranking/diamondRanking?page=1&pageSize=20"},
    {"coinRanking",       "GET", "/api/ranking/diamondRanking?page=50&pageSize=20&type=2&server_id=3"},
    {"advRanking",        "GET", "/api/ranking/advRanking?createtime[]={ms-7}&createtime[]={ms-0}"},
    {"advRankingAll",     "GET", "/api/ranking/advRanking?server_id=2"},
    {"fightingList",      "GET", "/api/dash/fightingList?page=1&pageSize=20&difficulty=-1"},
    {"fightingFiltered",  "GET", "/api/dash/fightingList?page=3&pageSize=20&chapter_id=7&difficulty=1&event_at[]={ms-20}&event_at[]={ms-0}"},
    {"fightingExtra",     "GET", "/api/dash/fightingExtra?extra_path=fight/0/40.json"},
    {"fightingExport",    "GET", "/api/dash/fightingExport?difficulty=-1&event_at={ms-1},{ms-0}"},
    {"fightingExpRanges", "GET", "/api/dash/fightingExport?difficulty=-1&event_at={msu-1},{msu-0}"},
    {"statisticsExport",  "GET", "/api/dash/export/statistics?searchDay=1"},
    {"chapterOrdinary",   "GET", "/api/chapter/ordinaryList?player_id=1000"},
    {"chapterActivity",   "GET", "/api/chapter/activityList?player_id=1000"},
    {"reconnect",         "GET", "/api/chapter/reconnect?page=1&pageSize=10&day={day-7}&endDay={today}&channel_id=1"},
    {"gemLog",            "GET", "/api/gem/gemLog?day={day-30}&endDay={today}"},
    {"gemPartStat",       "GET", "/api/gem/partStat?server_id=1"},
    {"gemStat",           "GET", "/api/gem/stat?server_id=0"},
    {"sevenBasic",        "GET", "/api/dash/sevenBasic?page=1&pageSize=10&channel_id=1"},
    {"sevenTask",         "GET", "/api/dash/sevenTask?day={day-7}&endDay={yesterday}&page=1&pageSize=10"},
    {"sevenAward",        "GET", "/api/dash/sevenAward?day={day-7}&endDay={yesterday}&page=1&pageSize=10"},
    {"disconnectList",    "GET", "/api/dash/disconnectList?day={day-30}&endDay={today}&channel_id=2"},
    {"bossInfo",          "GET", "/api/dash/bossInfo?server_id=1&day={day-30}&endDay={today}"},
    {"treasureList",      "GET", "/api/treasure/list?day={day-30}&endDay={today}&channel_id=1"},
    {"treasureChest",     "GET", "/api/treasure_chest/list?day={day-30}&endDay={today}"},
    // The player-level key digests the whole form, so a channel text per request is a cold scan;
    // role wear is empty while the design roles are, so it is never stored and always scans.
    {"treasureLevelsCold", "GET", "/api/treasure/playerLevel?startLevel=1&endLevel=120&channel_id={seq}"},
    {"treasureLevels",    "GET", "/api/treasure/playerLevel?startLevel=1&endLevel=120"},
    {"treasureRoleWear",  "GET", "/api/treasure/roleWear"},
    {"treasureLevel",     "GET", "/api/treasure/level?startLevel=1&endLevel=50&server_id=1"},
    {"treasureStar",      "GET", "/api/treasure/star?server_id=2"},
    {"levelOutput",       "GET", "/api/dash/levelOutputLog?startLevel=1&endLevel=200&channel_id=1"},
    {"duelInfo",          "GET", "/api/dash/duelInfo?day={day-30}&endDay={today}"},
    {"duelInfoGroup",     "GET", "/api/dash/duelInfo?day={day-180}&endDay={today}&channel_id=2&server_id=3"},
    {"idiomInfo",         "GET", "/api/dash/idiomInfo?day={day-30}&endDay={today}"},
    {"expeditionInfo",    "GET", "/api/dash/expeditionInfo?day={day-30}&endDay={today}&channel_id=1"},
    {"expeditionFloor",   "GET", "/api/dash/expeditionFloor?day={yesterday}"},
    {"gudongInfo",        "GET", "/api/dash/gudongInfo?day={day-30}&endDay={today}"},
    {"limitGift",         "GET", "/api/limitgift/list?day={day-30}&endDay={today}&server_id=1&page=1&pageSize=10"},
    {"grandmasterGet",    "GET", "/api/grandmaster/get?playerid=10000001"},
    {"grandmasterDanSet", "POST", "/api/grandmaster/setDanScore?playerid=10000001&DanScore=5"},
    {"grandmasterList",   "GET", "/api/grandmaster/list?day={day-30}&endDay={today}&channel_id=1"},
    {"grandmasterWaves",  "GET", "/api/grandmaster/waves?date={ms-1}&startWaves=1&endWaves=100&server_id=1&page=1"},
    {"wavesCold",         "GET", "/api/grandmaster/waves?date={ms-1}&startWaves=1&endWaves=100&server_id=1&page={n}"},
    {"grandmasterSeconds", "GET", "/api/grandmaster/seconds?date={ms-1}&startSeconds=1&endSeconds=600&page=1"},
    {"secondsCold",       "GET", "/api/grandmaster/seconds?date={ms-1}&startSeconds=1&endSeconds=600&page={n}"},
    {"grandmasterDan",    "GET", "/api/grandmaster/dan?date={ms-1}&server_id=1&page=1"},
    {"danCold",           "GET", "/api/grandmaster/dan?date={ms-1}&server_id=1&page={n}"},
    {"grandmasterMatch",  "GET", "/api/grandmaster/match?startSeconds=1&endSeconds=600&type=1"},
};

}  // namespace benchdash
