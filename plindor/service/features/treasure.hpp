// The treasure reports: the daily treasure list, and the player-cache scans (treasures per
// player level, per wearing role, per treasure level and star) kept in the report cache until
// the next local midnight. Stateless apart from the clock; the one instance `Treasure` is shared
// by every task.
#pragma once

#include "plindor/forms/feature.hpp"
#include "plindor/platform/bind/fields.hpp"
#include "plindor/platform/bind/form.hpp"
#include "plindor/platform/error.hpp"

#include <boost/json/value.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace plindor::service {

struct TreasureDay {
  std::int64_t ID = 0;
  std::string Date;
  std::string ChannelID;
  std::int32_t ServerID = 0;
  std::int64_t PlayerCount = 0;
  std::string Output;
  boost::json::value TreasureOutput;  // "d:<item id>" to the day's total
  std::uint64_t ActiveCount = 0;
  PLINDOR_FIELDS(TreasureDay, PLINDOR_KEY(ID, "id"), PLINDOR_KEY(Date, "date"), PLINDOR_KEY(ChannelID, "channel_id"),
                 PLINDOR_KEY(ServerID, "server_id"), PLINDOR_KEY(PlayerCount, "player_count"),
                 PLINDOR_KEY(Output, "output"), PLINDOR_KEY(TreasureOutput, "TreasureOutput"),
                 PLINDOR_KEY(ActiveCount, "active_count"))
};
PLINDOR_JSON(TreasureDay)

struct LevelTreasure {
  std::int32_t Level = 0;
  std::int64_t TotalTreasures = 0;
  PLINDOR_FIELDS(LevelTreasure, PLINDOR_KEY(Level, "level"), PLINDOR_KEY(TotalTreasures, "totalTreasures"))
};
PLINDOR_JSON(LevelTreasure)

// The treasures objects below map a treasure name to its count.
struct TreasureRoleWear {
  std::int64_t Role = 0;
  std::string RoleName;
  boost::json::value Treasures;
  PLINDOR_FIELDS(TreasureRoleWear, PLINDOR_KEY(Role, "role"), PLINDOR_KEY(RoleName, "roleName"),
                 PLINDOR_KEY(Treasures, "treasures"))
};
PLINDOR_JSON(TreasureRoleWear)

struct LevelTreasure2 {
  std::int64_t Level = 0;
  boost::json::value Treasures;
  PLINDOR_FIELDS(LevelTreasure2, PLINDOR_KEY(Level, "level"), PLINDOR_KEY(Treasures, "treasures"))
};
PLINDOR_JSON(LevelTreasure2)

struct StarTreasure {
  std::int64_t Star = 0;
  boost::json::value Treasures;
  PLINDOR_FIELDS(StarTreasure, PLINDOR_KEY(Star, "star"), PLINDOR_KEY(Treasures, "treasures"))
};
PLINDOR_JSON(StarTreasure)

// A player-level range wider than this is refused before anything is read.
inline constexpr std::int64_t kMaxPlayerLevelSpan = 10000;

class sTreasure {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  explicit sTreasure(Clock now = std::chrono::system_clock::now) : now_(std::move(now)) {}

  // Days of day (included) to endDay (excluded), newest first; an empty day is yesterday, an
  // empty end today.
  Result<std::vector<TreasureDay>> QueryTreasureLog(forms::TreasureReportReq req) const;
  // Every level of the range, with 0 where no player holds treasures; a start above the end
  // gives none. A failed read answers zeros and stores nothing.
  Result<std::vector<LevelTreasure>> PlayerLevel(const forms::TreasurePlayerLevelReq& req) const;
  Result<std::vector<TreasureRoleWear>> RoleWear() const;
  // Levels 1 to 200 (and any higher level counted), cut to the request's range.
  Result<std::vector<LevelTreasure2>> Level(const forms::TreasureLevelReq& req) const;
  // Stars 1 to 20 (and any other star counted).
  Result<std::vector<StarTreasure>> Star(std::int64_t serverId) const;

 private:
  std::int64_t Now() const;
  Clock now_;
};

// One report_day_treasure output ([{"item_id":…,"total_count":…}]) added under "d:<item id>".
Result<void> AddTreasureOutput(std::string_view output, std::map<std::string, std::int64_t>& into);

extern const sTreasure Treasure;

}  // namespace plindor::service
