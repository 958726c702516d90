// Role figures of the GM console: a role's star and level table from the role design file
// (ROLE_JSON), and how many accounts of game database 1 own how many roles, kept in the
// in-process cache for three hours per end time. Stateless; any request thread.
#pragma once

#include "plindor/platform/bind/fields.hpp"
#include "plindor/platform/bind/form.hpp"
#include "plindor/platform/error.hpp"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace plindor::gm_services {

struct LevelInfo {
  std::int64_t Level = 0;
  std::int64_t Id = 0;
  PLINDOR_FIELDS(LevelInfo, PLINDOR_KEY(Level, "level"), PLINDOR_KEY(Id, "id"))
};
PLINDOR_JSON(LevelInfo)

struct StarInfo {
  std::int64_t Star = 0;
  std::vector<LevelInfo> Levels;
  PLINDOR_FIELDS(StarInfo, PLINDOR_KEY(Star, "star"), PLINDOR_KEY(Levels, "levels"))
};
PLINDOR_JSON(StarInfo)

// The stars of the records named `role_name`, ascending, each with its levels ascending and the
// smallest id of that star and level. Empty when no record has the name.
Result<std::vector<StarInfo>> GetRoleLevel(const std::string& role_name);

// The end time of the role counts: `emdstamp` when above 0, else the last second of yesterday
// in the process zone as seen at `now` (Unix seconds).
std::int64_t RolesEndTime(std::int64_t emdstamp, std::int64_t now);
// The rows {role_nums, count} of the accounts created up to `end` that own roles; from the
// cache when a count for that end time was made in the last three hours.
Result<boost::json::value> GetUserRolesInfo(std::int64_t end);

}  // namespace plindor::gm_services
