// The routes the dashboard benchmark calls, one line each: a name, the method and the path with
// its query. {today}, {yesterday} and {day-N} stand for dates of the run, as the seed lays its
// data out around today; {day-n} is a different day for each request (from 150 days back), so
// that a route with a result cache computes every time; {day-m} likewise within the last 30 days
// (the seeded month of the raw advertising log); {ms-N} is the Unix time in milliseconds N
// days back; {n} is a different number for each request (a page that changes a cache key and
// nothing else). Later routes add their line here.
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
    {"basicRetention",    "GET", "/api/dash/basicRetention?day={day-30}&endDay={today}&channel_id=1"},
    {"gradeDistribution", "GET", "/api/dash/gradeDistribution?server_id=1&day={day-180}&endDay={today}"},
    {"gradeUncached",     "GET", "/api/dash/gradeDistribution?server_id=1&day={day-180}&endDay={day-n}"},
    {"gradeChannel",      "GET", "/api/dash/gradeDistribution?server_id=2&channel_id=c007&day={day-90}&endDay={today}"},
    {"heroLevels",        "GET", "/api/dash/heroLevelDistribution?server_id=1&day={yesterday}&startLevel=1&endLevel=30"},
    {"usersMap",          "GET", "/api/dash/usersMap?server_id=1&day={day-30}&endDay={today}"},
    {"orderList",         "GET", "/api/gm/orderList?page=1&pageSize=20"},
    {"orderListPaid",     "GET", "/api/gm/orderList?page=50&pageSize=20&status=1&created_at={ms-66},{ms-57}"},
    {"orderListChannel",  "GET", "/api/gm/orderList?page=1&pageSize=20&channel_id=2"},
    {"orderExport",       "GET", "/api/gm/orderList?is_export=1&created_at={ms-66},{ms-57}"},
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
