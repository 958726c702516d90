// The routes the dashboard benchmark calls, one line each: a name, the method and the path with
// its query. {today}, {yesterday} and {day-N} stand for dates of the run, as the seed lays its
// data out around today; {day-n} is a different day for each request (from 150 days back), so
// that a route with a result cache computes every time; {ms-N} is the Unix time in milliseconds N
// days back. Later routes add their line here.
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
    {"sevenStatistics",   "GET", "/api/gm/payorder/sevenStatistics?page=1&pageSize=10&created_at={ms-30},{ms-0}"},
    {"dailyStatistics",   "GET", "/api/gm/payorder/dailyStatistics?page=1&pageSize=10"},
    {"rechargeRanking",   "GET", "/api/ranking/rechargeRanking?created_at={ms-30},{ms-0}"},
    {"userStatistics",    "GET", "/api/order/userStatistics?playerid=10000001"},
};

}  // namespace benchdash
