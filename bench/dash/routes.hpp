// The routes the dashboard benchmark calls, one line each: a name, the method, the path with its
// query, what a successful answer is, and for the large exports the rows they must write.
//
// Each route is timed in up to two forms. "same": every operator sends the same request, which
// the back end may answer with one shared read. "own": each operator sends a request of its own
// (its own day, server, channel, player or key), the form the aims are judged on. Both come from
// one path: the {k…} placeholders below take the operator's key K, which is 0 for every operator
// of the "same" form and a number of its own (1 to 21) for each operator of the "own" form; a
// route whose "own" request needs other fields than its "same" one gives it as `own`. A path
// without {k…} has one form: "each" when every request already gets a key of its own, "same"
// when the route has nothing to tell operators apart. The 16 operators of an "own" form send 16
// different requests, each reading rows the seed holds. A range of days is each operator's own
// by moving both its ends K days back ({kday-N} to {kday-0}), so that every operator's request
// reads a range as wide as the one-operator run's, whose database time gives the floor.
//
// Every timed answer must carry data, or the request fails: a sheet at least one row, an
// envelope or JSON answer a figure other than 0 in its data (the paging fields and the labels of
// kLabels aside), and the list of a page a key chose ({kpage}, {kpage16}) as many rows as its
// pageSize. A miss and an empty answer carry none by their nature.
//
// Per operator key K:
//   {kday-N}   the date N + K days back          {kms-N}   N + K days back from this hour, Unix ms
//   {kmsh-N}   N days and K hours back from this hour, Unix ms (ranges of about the same rows)
//   {k1}       K + 1
//   {kpage}    page 1 + K mod P, P the whole pages of 10 rows the daily reports hold at the run's
//              scale (at most 16)                {kpsrv}   server 1 + (K / P) mod 5: with {kpage},
//                                                          a page and server of each operator's own
//   {kpage16}  page 1 + K mod 16, of lists that hold more than 16 pages at any scale
//   {ksrv}     server 1 + K mod 21 of the live logs (and of the gem reports)
//   {ksrv5}    server 1 + K mod 5 (the five servers of the daily reports: always beside another
//              key of the operator's own)
//   {kchan}    channel "c" 1 + K mod 100 of the daily reports
//   {kplayer}  a game-1 player with activity and ranked rows   {kidle}  one without them
//   {kpayer}   a paying player                      {kuser}   a log player
//   {kmark-0}, {kmark-1}  a battle payload key found in this month's / last month's battle table
//   {kmiss}    a battle payload key that no battle event names
// Days back in {kms-…}, {kmsh-…}, {msu-…} and {ms-…} may be given as "Nw": N plus the width the
// route's `sized` statement measured.
// Per request ("each"): {day-n} a different seeded report day (1 to 150 days back), {day-m}
// within the last 30 days, {seq} a text, {n} a number (both new across runs, since the report
// cache keeps a day's keys), {cold-N}/{cold-end} a day range never asked before in the run (the driver empties the
// report cache table when it starts, and each run starts its own back end), {msu-N} N days back
// moved by a minute per request, {cycle-N} 1..N in turn. Fixed: {today}, {yesterday}, {day-N},
// {ms-N} (N days back from the start of this hour: the same for every request of the hour).
#pragma once

namespace benchdash {

enum class Answer {
  kEnvelope,  // code 0
  kFound,     // code 0 with data: not null, nor an empty list or object, nor one with an empty "list"
  kMiss,      // the answer for a key that nothing holds: code 40001 naming the route's `miss`
  kJson,      // any JSON text but an envelope with another code
  kSheet,     // a workbook: status 200, the sheet's content type
  kEmpty,     // status 200 and no body
};

struct Route {
  const char* name;
  const char* method;
  const char* target;
  const char* own = nullptr;  // the "own" form when it differs from `target` with each its K
  Answer answer = Answer::kEnvelope;
  long rows = 0;                // a large export's rows (orders: from scale 0.06 on), judged within 10 %; 0: a page
  const char* evict = nullptr;  // the report cache key removed before each request: a cold read
  // For "{…-Nw}": a statement on the back-end database giving the width in seconds of the range
  // that holds `rows` rows ({skip}: rows - 1), for data that does not lie evenly over the days.
  const char* sized = nullptr;
  const char* miss = nullptr;  // the error of a kMiss answer
  bool alone = false;  // run with one operator only, and judged there
};

// The seconds before a day back from this hour that hold the newest {skip} + 1 orders there of
// flag 0, the export's flag when it names none.
inline constexpr const char* kOrdersWidth =
    "SELECT {kmsh-1} DIV 1000 - UNIX_TIMESTAMP(created_at) FROM orders WHERE flag = 0 AND "
    "created_at <= FROM_UNIXTIME({kmsh-1} DIV 1000) ORDER BY created_at DESC LIMIT 1 OFFSET {skip}";

inline constexpr Route kRoutes[] = {
    {"basicInfo",         "GET", "/api/dash/basicInfo?server_id={ksrv}"},
    {"console",           "GET", "/api/dash/console"},
    {"basicReport",       "GET", "/api/dash/basicReport?page={kpage}&pageSize=10&flag=-1"},
    {"basicReportGroup",  "GET", "/api/dash/basicReport?page={kpage}&pageSize=10&channel_id=2&server_id={kpsrv}"},
    {"basicReportExport", "GET", "/api/dash/basicReport?is_export=1", "/api/dash/basicReport?is_export=1&channel_id={kchan}",
                                 Answer::kSheet},
    {"basicExportServer", "GET", "/api/dash/basicReport?is_export=1&channel_id={kchan}&server_id={ksrv5}", nullptr,
                                 Answer::kSheet},
    {"basicRetention",    "GET", "/api/dash/basicRetention?day={kday-30}&endDay={kday-0}&channel_id=1"},
    {"gradeWarm",         "GET", "/api/dash/gradeDistribution?server_id=1&day={kday-180}&endDay={kday-0}"},
    {"gradeCold",         "GET", "/api/dash/gradeDistribution?server_id=1&day={cold-180}&endDay={cold-end}"},
    {"gradeChannelWarm",  "GET", "/api/dash/gradeDistribution?server_id=1&channel_id=c007&day={kday-90}&endDay={kday-0}"},
    {"gradeChannelCold",  "GET", "/api/dash/gradeDistribution?server_id=1&channel_id=c007&day={cold-90}&endDay={cold-end}"},
    {"heroLevels",        "GET", "/api/dash/heroLevelDistribution?server_id=1&day={kday-1}&startLevel=1&endLevel=30"},
    {"usersMap",          "GET", "/api/dash/usersMap?server_id=1&day={kday-30}&endDay={kday-0}"},
    {"loginlog",          "GET", "/api/dash/loginlog?day={kday-0}"},
    {"loginlogNew",       "GET", "/api/dash/loginlog?day={kday-0}&userType=1&channel_id=2&server_id=2"},
    {"chapterPass",       "GET", "/api/dash/chapterPass?day={kday-7}&endDay={kday-0}&flag=-1"},
    {"chapterPassGroup",  "GET", "/api/dash/chapterPass?day={kday-30}&endDay={kday-0}&channel_id=3&server_id=1"},
    {"userChapterLog",    "GET", "/api/dash/userChapterLog?day={kday-3}&chapter_id=5&difficulty=1&days=0"},
    {"userChapterLog7",   "GET", "/api/dash/userChapterLog?day={kday-10}&chapter_id=5&difficulty=1&days=7&flag=-1"},
    {"dieLog",            "GET", "/api/dash/dieLog?page=1&pageSize=20&day={kday-30}&endDay={kday-0}&flag=-1"},
    {"conditionUsers",    "GET", "/api/dash/conditionUsers?day={kday-1}"},
    {"conditionChannel",  "GET", "/api/dash/conditionUsers?day={kday-1}&channel_id=1&server_id=3"},
    {"chapters",          "GET", "/api/dash/chapters"},
    // The totals count every order whatever the page: an operator's own range covering all of
    // them keeps the work and parts the totals.
    {"orderList",         "GET", "/api/gm/orderList?page=1&pageSize=20",
                                 "/api/gm/orderList?page=1&pageSize=20&created_at={kms-181},{kms-0}"},
    {"orderListPaid",     "GET", "/api/gm/orderList?page=50&pageSize=20&status=1&created_at={kmsh-66},{kmsh-57}"},
    {"orderListChannel",  "GET", "/api/gm/orderList?page=1&pageSize=20&channel_id=2",
                                 "/api/gm/orderList?page=1&pageSize=20&channel_id=2&created_at={kms-181},{kms-0}"},
    // Orders grow denser towards the seed's end: the range is measured to hold the rows.
    {"orderExport",       "GET", "/api/gm/orderList?is_export=1&created_at={kmsh-1w},{kmsh-1}", nullptr, Answer::kSheet,
                                 100000, nullptr, kOrdersWidth},
    {"orderExportRanges", "GET", "/api/gm/orderList?is_export=1&created_at={msu-1w},{msu-1}", nullptr, Answer::kSheet,
                                 100000, nullptr, kOrdersWidth},
    {"sevenStatistics",   "GET", "/api/gm/payorder/sevenStatistics?page=1&pageSize=10&created_at={kms-30},{kms-0}"},
    // Orders lie over 180 days at any scale: 18 pages of days.
    {"dailyStatistics",   "GET", "/api/gm/payorder/dailyStatistics?page={kpage16}&pageSize=10"},
    {"rechargeRanking",   "GET", "/api/ranking/rechargeRanking?created_at={kms-30},{kms-0}"},
    {"userStatistics",    "GET", "/api/order/userStatistics?playerid={kpayer}"},
    // No day to choose: the count of report days is the same for every page, so an operator's own
    // channel and server part it.
    {"conditionReport",   "GET", "/api/dash/conditionReport?page=1&pageSize=10",
                                 "/api/dash/conditionReport?page={kpage}&pageSize=10&channel_id={kchan}&server_id={ksrv5}"},
    {"conditionGroup",    "GET", "/api/dash/conditionReport?page={kpage}&pageSize=10&channel_id=2&server_id={kpsrv}&flag=-1"},
    {"eventDict",         "GET", "/api/dash/dict", nullptr, Answer::kJson},
    {"goodsReport",       "GET", "/api/dash/goodsReport?day={kday-1}"},
    {"goodsReportDays",   "GET", "/api/dash/goodsReport?day={day-n}&channel_id=1"},
    {"advEcharts",        "GET", "/api/dash/advEcharts?position_id=3&day={kday-30}&endDay={kday-0}&channel_id=1"},
    {"advReport",         "GET", "/api/dash/advReport?day={kday-1}&channel_id=2"},
    {"advReportDays",     "GET", "/api/dash/advReport?day={day-n}"},
    {"firstAdv",          "GET", "/api/dash/firstAdv?page={kpage}&pageSize=10&channel_id=3&server_id={kpsrv}"},
    {"firstAdvStat",      "GET", "/api/dash/firstAdvStat?channel_id=1",
                                 "/api/dash/firstAdvStat?channel_id={kchan}&server_id={ksrv5}"},
    {"advSumm",           "GET", "/api/dash/advSumm?page={kpage}&pageSize=10&server_id={kpsrv}"},
    {"advSummExport",     "GET", "/api/dash/advSumm?is_export=1&flag=-1",
                                 "/api/dash/advSumm?is_export=1&flag=-1&channel_id={kchan}&server_id={ksrv5}", Answer::kSheet},
    {"advDetails",        "GET", "/api/dash/advDetails?day={kday-1}&days=7_0"},
    {"advDetailsDays",    "GET", "/api/dash/advDetails?day={day-m}&channel_id=1"},
    {"advUserDetails",    "GET", "/api/dash/advUserDetails?user_id={kuser}"},
    {"changedLogs",       "GET", "/api/changedLogs/list?page=1&pageSize=20&createtime[]={kms-30}&createtime[]={kms-0}"},
    {"changedLogsDeep",   "GET", "/api/changedLogs/list?page=200&pageSize=20&channel_id=2&createtime[]={kms-30}&createtime[]={kms-0}"},
    {"changedLogsPlayer", "GET", "/api/changedLogs/list?page=1&pageSize=20&user_id={kuser}&createtime[]={kms-30}&createtime[]={kms-0}"},
    {"consumption",       "GET", "/api/changedLogs/statistics?server_id=1&createtime[]={kms-30}&createtime[]={kms-0}"},
    // The spending ranking walks every player's index entry with or without a server.
    {"diamondRanking",    "GET", "/api/ranking/diamondRanking?page=1&pageSize=20",
                                 "/api/ranking/diamondRanking?page=1&pageSize=20&server_id={ksrv}"},
    {"coinRanking",       "GET", "/api/ranking/diamondRanking?page=50&pageSize=20&type=2&server_id={ksrv}"},
    {"advRanking",        "GET", "/api/ranking/advRanking?createtime[]={kms-7}&createtime[]={kms-0}"},
    {"advRankingAll",     "GET", "/api/ranking/advRanking?server_id={ksrv5}&createtime[]={kms-60}&createtime[]={kms-0}"},
    {"itemRanking",       "GET", "/api/ranking/itemRanking?source={k1}&createtime[]={kms-30}&createtime[]={kms-0}"},
    {"loginList",         "GET", "/api/dash/loginList?page=1&pageSize=20&event_at[]={kms-7}&event_at[]={kms-0}"},
    {"loginRanking",      "GET", "/api/ranking/loginRanking?createtime[]={kms-7}&createtime[]={kms-0}"},
    {"fightingList",      "GET", "/api/dash/fightingList?page={kpage16}&pageSize=20&difficulty=-1"},
    {"fightingFiltered",  "GET", "/api/dash/fightingList?page=3&pageSize=20&chapter_id=7&difficulty=1&event_at[]={kms-20}&event_at[]={kms-0}"},
    // A key is searched newest month first, each month table from its first row.
    // ... and a key no event names walks every month.
    {"fightingExtra",     "GET", "/api/dash/fightingExtra?extra_path={kmark-0}", nullptr, Answer::kFound},
    {"fightingExtraOld",  "GET", "/api/dash/fightingExtra?extra_path={kmark-1}", nullptr, Answer::kFound},
    {"fightingExtraMiss", "GET", "/api/dash/fightingExtra?extra_path={kmiss}", nullptr, Answer::kMiss, 0, nullptr, nullptr,
                                 "no battle event holds this key"},
    // A day (the most an export may ask) ending a day back: whole hours of the seed's last three
    // battle days, 100 k events a day at any scale, for a run within hours of its seed.
    {"fightingExport",    "GET", "/api/dash/fightingExport?difficulty=-1&event_at={kmsh-2},{kmsh-1}", nullptr, Answer::kSheet, 100000},
    {"fightingExpRanges", "GET", "/api/dash/fightingExport?difficulty=-1&event_at={msu-2},{msu-1}", nullptr, Answer::kSheet, 100000},
    {"statisticsExport",  "GET", "/api/dash/export/statistics?searchDay=1", nullptr, Answer::kEmpty},
    {"chapterOrdinary",   "GET", "/api/chapter/ordinaryList?player_id={kplayer}"},
    // Every answer lists the expedition line: a player's activity rows show in the answer's size.
    {"chapterActivity",   "GET", "/api/chapter/activityList?player_id={kplayer}"},
    {"chapterActivityIdle", "GET", "/api/chapter/activityList?player_id={kidle}"},
    {"reconnect",         "GET", "/api/chapter/reconnect?page=1&pageSize=10&day={kday-7}&endDay={kday-0}&channel_id=1"},
    {"gemLog",            "GET", "/api/gem/gemLog?day={kday-30}&endDay={kday-0}"},
    {"gemPartStat",       "GET", "/api/gem/partStat?server_id={ksrv}"},
    {"gemStat",           "GET", "/api/gem/stat?server_id=0", "/api/gem/stat?server_id={ksrv}"},
    {"sevenBasic",        "GET", "/api/dash/sevenBasic?page={kpage}&pageSize=10&channel_id=1&server_id={kpsrv}"},
    {"sevenTask",         "GET", "/api/dash/sevenTask?day={kday-7}&endDay={yesterday}&page=1&pageSize=10"},
    {"sevenAward",        "GET", "/api/dash/sevenAward?day={kday-7}&endDay={yesterday}&page=1&pageSize=10"},
    {"disconnectList",    "GET", "/api/dash/disconnectList?day={kday-30}&endDay={kday-0}&channel_id=2"},
    {"bossInfo",          "GET", "/api/dash/bossInfo?server_id=1&day={kday-30}&endDay={kday-0}"},
    {"treasureList",      "GET", "/api/treasure/list?day={kday-30}&endDay={kday-0}&channel_id=1"},
    {"treasureChest",     "GET", "/api/treasure_chest/list?day={kday-30}&endDay={kday-0}"},
    // The player-level key digests the whole form, so a channel text per request is a cold key;
    // the walk itself is the same for forms differing only in channel or page, so the own form
    // gives each operator a server of its own (the walk ignores the server index either way).
    {"treasureLevelsCold", "GET", "/api/treasure/playerLevel?startLevel=1&endLevel=120&channel_id={seq}",
                                  "/api/treasure/playerLevel?startLevel=1&endLevel=120&channel_id={seq}&server_id={ksrv}"},
    {"treasureLevels",    "GET", "/api/treasure/playerLevel?startLevel=1&endLevel=120",
                                 "/api/treasure/playerLevel?startLevel=1&endLevel=120&server_id={ksrv}"},
    {"treasureRoleWear",  "GET", "/api/treasure/roleWear"},
    // The route takes no field, so operators at once would share one report: cold, the one cached
    // report removed before each request, it is timed one operator at a time; at 16 operators it
    // is the shared report of treasureRoleWear.
    {"roleWearColdAlone", "GET", "/api/treasure/roleWear", nullptr, Answer::kEnvelope, 0, "TreasureRoleWear",
                                 nullptr, nullptr, true},
    {"treasureLevel",     "GET", "/api/treasure/level?startLevel=1&endLevel=50&server_id={ksrv}"},
    {"treasureLevelCold", "GET", "/api/treasure/level?startLevel=1&endLevel=50&server_id={ksrv}", nullptr,
                                 Answer::kEnvelope, 0, "TreasureLevel:ServerId:{ksrv}"},
    {"treasureStar",      "GET", "/api/treasure/star?server_id={ksrv}"},
    {"treasureStarCold",  "GET", "/api/treasure/star?server_id={ksrv}", nullptr, Answer::kEnvelope, 0,
                                 "TreasureStar:ServerId:{ksrv}"},
    {"levelOutput",       "GET", "/api/dash/levelOutputLog?startLevel=1&endLevel=200&channel_id=1",
                                 "/api/dash/levelOutputLog?startLevel={k1}&endLevel=200&channel_id=1&server_id={ksrv5}"},
    {"duelInfo",          "GET", "/api/dash/duelInfo?day={kday-30}&endDay={kday-0}"},
    {"duelInfoGroup",     "GET", "/api/dash/duelInfo?day={kday-180}&endDay={kday-0}&channel_id=2&server_id=3"},
    {"idiomInfo",         "GET", "/api/dash/idiomInfo?day={kday-30}&endDay={kday-0}"},
    {"expeditionInfo",    "GET", "/api/dash/expeditionInfo?day={kday-30}&endDay={kday-0}&channel_id=1"},
    {"expeditionFloor",   "GET", "/api/dash/expeditionFloor?day={kday-1}"},
    {"gudongInfo",        "GET", "/api/dash/gudongInfo?day={kday-30}&endDay={kday-0}"},
    {"limitGift",         "GET", "/api/limitgift/list?day={kday-30}&endDay={kday-0}&server_id=1&page=1&pageSize=10"},
    {"grandmasterGet",    "GET", "/api/grandmaster/get?playerid={kplayer}", nullptr, Answer::kFound},
    {"grandmasterGetIdle", "GET", "/api/grandmaster/get?playerid={kidle}"},
    {"grandmasterDanSet", "POST", "/api/grandmaster/setDanScore?playerid={kplayer}&DanScore=5"},
    {"grandmasterList",   "GET", "/api/grandmaster/list?day={kday-30}&endDay={kday-0}&channel_id=1"},
    {"grandmasterWaves",  "GET", "/api/grandmaster/waves?date={kms-1}&startWaves=1&endWaves=100&server_id=1&page=1"},
    {"wavesCold",         "GET", "/api/grandmaster/waves?date={kms-1}&startWaves=1&endWaves=100&server_id=1&page={n}"},
    {"grandmasterSeconds", "GET", "/api/grandmaster/seconds?date={kms-1}&startSeconds=1&endSeconds=600&page=1"},
    {"secondsCold",       "GET", "/api/grandmaster/seconds?date={kms-1}&startSeconds=1&endSeconds=600&page={n}"},
    {"grandmasterDan",    "GET", "/api/grandmaster/dan?date={kms-1}&server_id=1&page=1"},
    {"danCold",           "GET", "/api/grandmaster/dan?date={kms-1}&server_id=1&page={n}"},
    {"grandmasterMatch",  "GET", "/api/grandmaster/match?startSeconds={k1}&endSeconds=600&type=1"},
};

// Keys of an answer's data that name or number what its figures count, not figures: an answer
// whose only numbers other than 0 sit under them carries no data.
inline constexpr const char* kLabels[] = {
    "page", "pageSize", "pageCount", "id", "key", "index", "ID", "type", "difficulty", "diff", "difficulty_index",
    "condition_id", "position_id", "goods_id", "chapter_id", "event_id", "server_id", "channel_id", "platform",
    "level", "Level", "role", "taskId", "dayValue", "waves", "seconds", "playerid", "player_id", "relat_id",
    "payment_type", "flag", "is_new", "status", "ranking", "room_id", "chapter", "PositionID", "isDisplay",
    "user_created_at", "lastLoginValue", "lastRechargeValue", "created_at", "date", "days"};

// Routes whose data is a list of labels (the design dictionaries): judged by holding entries.
inline constexpr const char* kLabelLists[] = {"chapters", "eventDict"};
// Routes that ask for what the seed leaves empty on purpose (a player without activity): judged
// by their success alone.
inline constexpr const char* kNoDataByDesign[] = {"chapterActivityIdle", "grandmasterGetIdle"};

}  // namespace benchdash
