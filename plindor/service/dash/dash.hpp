// The player and channel dashboards: the live counters of one game server today, the player
// counts of every game database, the level, hero and owned-roles distributions, the daily basic
// report with its workbook, the retention series, the login and novice funnel, the chapter pass,
// room funnel and death reports and the condition users. Stateless apart from the level
// distribution's cache (its own lock); the one instance `Dash` is shared by every task.
#pragma once

#include "plindor/forms/dash.hpp"
#include "plindor/forms/dash_ads.hpp"
#include "plindor/forms/dash_answers.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/schema/model/report_day_adv_basic.hpp"
#include "plindor/schema/model/report_day_first_adv.hpp"
#include "plindor/schema/model/report_day_new_conv.hpp"
#include "plindor/service/core/channel_filter.hpp"
#include "plindor/service/core/report_columns.hpp"
#include "plindor/service/core/excel_export.hpp"

#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace plindor::service {

// The login-success event of the login logs.
inline constexpr std::int32_t LoginSuccessEventId = 5;

struct OnlineNums {
  std::int64_t stamp = 0;  // the newest sample, Unix seconds
  std::int64_t nums = 0;   // players online at it
};

// Players of every game database: in all, created today, in the last 7 and 30 days.
struct ConsoleCounts {
  std::int64_t TotalUser = 0;
  std::int64_t Today = 0;
  std::int64_t Week = 0;
  std::int64_t Moon = 0;
};

// A level distribution page kept until the next local midnight, since the counts follow the
// players' current levels. Only complete results are stored. Safe to share between threads.
class GradeCache {
 public:
  std::optional<boost::json::value> Get(const std::string& key, std::int64_t now) const;
  void Put(const std::string& key, boost::json::value page, std::int64_t expires);
  std::size_t size() const;

 private:
  struct Entry {
    boost::json::value page;
    std::int64_t expires = 0;  // Unix seconds
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
};

// A refusal of a dashboard request, answered {"code":1,"msg":<msg>}.
struct Refusal {
  std::string msg;
};

// The novice sums of one day (getNewConvCount).
struct NewConvSums {
  model::ReportDayNewConv conv;
  model::ReportDayFirstAdv adv;
};

// The four figures of one chapter at one difficulty in the death report.
struct DieCounts {
  std::int64_t deaths = 0, players = 0, new_deaths = 0, new_players = 0;
};

// The death report's figures of the chapters whose log table exists, by chapter and difficulty.
struct ChapterDeaths {
  std::set<std::int64_t> tables;
  std::map<std::pair<std::int64_t, std::int64_t>, DieCounts> counts;
};

// The design chapters' difficulties by chapter id, only those an int column holds: any other
// matches no row.
std::map<std::int64_t, std::vector<std::int32_t>> ChapterDifficulties(
    const std::map<std::string, gmdata::Chapter>& chapters);

// Day ranges the death report reads at most, since it reads every chapter for the range.
inline constexpr std::int64_t kDieLogMaxDays = 366;

// The daily basic report: the page with the number of days, or the workbook.
using BasicReportAnswer = std::variant<forms::BasicReportRespData, ExcelDownload>;
// The advertising summary: the page with the number of days, or the workbook.
using AdvSummAnswer = std::variant<forms::AdvSummRespData, ExcelDownload>;

class sDash {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  explicit sDash(Clock now = std::chrono::system_clock::now) : now_(std::move(now)) {}

  // ---- live counters (times in Unix seconds, windows include both ends; a failed read is the
  // error, never a count of 0) ----
  Result<std::int64_t> GetNewUserCount(std::int64_t serverId, std::int64_t begin, std::int64_t end) const;
  // Players with a login success in the window; only those created in ubegin..uend when both
  // are non-zero.
  Result<std::int64_t> GetActiveUserCount(std::int64_t serverId, std::int64_t ubegin, std::int64_t uend,
                                          std::int64_t begin, std::int64_t end) const;
  // Players created in ubegin..uend who finished the novice guide in begin..end; with a channel,
  // only players whose channel row holds exactly that text. A failed read is the reports' error,
  // not a zero.
  Result<std::int64_t> GetGuideFinishedCount(std::int64_t serverId, std::int64_t ubegin, std::int64_t uend,
                                             std::int64_t begin, std::int64_t end, std::string_view channelId) const;
  Result<std::int64_t> GetUserOnlineDuration(std::int64_t serverId, std::int64_t ubegin, std::int64_t uend,
                                             std::int64_t begin, std::int64_t end) const;
  // The newest sample; none yet reads as 0 players.
  Result<OnlineNums> GetOnlineNums(std::int64_t serverId) const;
  // The five counters of today; `day` is not read.
  Result<std::vector<forms::BasicInfoItem>> QueryBasicInfo(std::int64_t serverId, std::string_view day) const;
  // The sums over every game database; one that can't be read fails them all.
  Result<ConsoleCounts> Console() const;

  // ---- distributions ----
  // The ListRes of the 19 level buckets, from the cache when it holds the request.
  std::variant<boost::json::value, Refusal> GradeDistribution(const forms::GradeDistributionReq& req) const;
  std::variant<forms::HeroLevelDistributedRespData, Refusal> QueryRolesLog(forms::HeroLevelDistributedReq req) const;
  // {"days": [...], "info": {"player1": [...], ..., "player14": [...]}}
  std::variant<boost::json::value, Refusal> QueryUserRolesMap(std::string_view channelId, std::string day,
                                                              std::string_view endDay, std::int64_t serverId) const;

  // ---- daily report ----
  Result<BasicReportAnswer> QueryBasicReport(const forms::BasicReportReq& req) const;
  // Days from req.Day (included) to req.EndDay (excluded), oldest first, as parallel series.
  Result<boost::json::value> QueryBasicRetention(const forms::QueryBasicRetentionReq& req) const;

  // ---- condition, goods and advertising reports (an empty day is yesterday, an empty end today) ----
  Result<forms::ConditionReportRespData> QueryConditionReport(const forms::ConditionReportReq& req) const;
  // Every report_events row as a JSON array.
  Result<boost::json::value> QueryAllEventItems() const;
  Result<forms::GoodsReportRespData> QueryGoodsReport(forms::GoodsReportReq req) const;
  Result<forms::AdvEchartsData> QueryAdvEcharts(forms::QueryAdvEchartsReq req) const;
  Result<forms::AdvReportRespData> QueryAdvReport(forms::AdvReportReq req) const;
  Result<forms::FirstAdvRespData> QueryFirstAdv(const forms::FirstAdvReq& req) const;
  // The counters summed over every matching row of every date, as one record.
  Result<model::ReportDayFirstAdv> QueryFirstAdvStat(const forms::FirstAdvReq& req) const;
  Result<AdvSummAnswer> QueryAdvSumm(const forms::AdvSummReq& req) const;
  Result<forms::AdvReportRespData> QueryAdvDetailsReq(forms::AdvDetailsReq req) const;
  // `req` after its Check (event_at in seconds).
  Result<forms::AdvUserReportRespData> QueryAdvUserDetails(const forms::AdvUserDetailsReq& req) const;

  // ---- login funnel, chapters, deaths and conditions ----
  // The login steps of the day (read from the day's month table) and the novice steps.
  Result<std::vector<forms::LoginEventData>> QueryLoginLog(const forms::LoginlogReq& req) const;
  // Sums of one day's novice reports; a failed read is the error.
  Result<NewConvSums> getNewConvCount(std::int64_t serverId, std::string_view day, std::string_view channelId) const;
  // One item per chapter and difficulty over day..endDay (both included), by index.
  Result<std::vector<ChapterItem>> QueryChapterPassLog(const forms::GoodsReportReq& req) const;
  // The rooms of one chapter where players were seen or settled, by room.
  Result<std::vector<forms::UserChapterItem>> QueryUserChapterLog(const forms::UserChapterLogReq& req) const;
  // The ListRes page of deaths per design chapter and difficulty; every chapter's table is read
  // by one statement.
  Result<forms::ListRes> QueryUserDieLog(const forms::DieDataReq& req) const;
  std::string GetChapterName(std::int64_t id, std::int64_t difficulty) const;
  std::string wrapperChaperName(std::int64_t id, std::int64_t difficulty) const;
  // Every condition of the dictionary with its players on the day.
  Result<std::vector<forms::ConditionItem>> QueryConditionUsers(const forms::DieDataReq& req) const;

  GradeCache& grade_cache() const { return grade_cache_; }

 private:
  std::string PreviousDay() const;
  // Per position, the shows, clicks and rewards of advertisement_logs in the event window
  // (begin..end) by players registered in ubegin..uend (ubegin 0: no lower bound).
  Result<std::vector<model::ReportDayAdvBasic>> getDayAdvLogDetails(std::int64_t serverId, std::int64_t ubegin,
                                                                    std::int64_t uend, std::int64_t begin,
                                                                    std::int64_t end, std::string_view channelId) const;

  // Deaths in begin..end (Unix seconds, both included) of the chapters at their difficulties,
  // the chapters' tables read in a few shares side by side, beside the new players' deaths; a
  // pair without deaths is not counted. The chapters without a log table are not among `tables`.
  Result<ChapterDeaths> queryUserDieLog(std::int64_t serverId, std::int64_t begin, std::int64_t end,
                                        const std::map<std::int64_t, std::vector<std::int32_t>>& difficulties,
                                        std::int32_t flag, const ChannelFilter& channelFilter,
                                        std::string_view channel) const;
  // Per chapter and difficulty, the deaths of players created on the day of the death and those
  // players, summed day by day.
  Result<std::map<std::pair<std::int64_t, std::int64_t>, std::pair<std::int64_t, std::int64_t>>> newUserDieLog(
      std::int64_t serverId, std::int64_t begin, std::int64_t end,
      const std::map<std::int64_t, std::vector<std::int32_t>>& difficulties, std::int32_t flag,
      std::string_view channel) const;

  Clock now_;
  mutable GradeCache grade_cache_;
};

extern const sDash Dash;

}  // namespace plindor::service
