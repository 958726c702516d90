// The chapter views: a player's story and activity chapters, and the reconnects per design
// chapter over a range of days, every chapter's log table read by one statement. Stateless;
// the one instance `Chapter` is shared by every task.
#pragma once

#include "plindor/forms/feature.hpp"
#include "plindor/platform/bind/fields.hpp"
#include "plindor/platform/bind/form.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/utility/serializer.hpp"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace plindor::service {

struct ChapterReconnectItem {
  std::int64_t Id = 0;
  std::int64_t Index = 0;
  std::int64_t ChapterId = 0;
  std::string Chapter;
  std::int64_t DifficultyIndex = 0;
  std::string Difficulty;
  std::int64_t DieCount = 0, DieUserCount = 0, NewDieCount = 0, NewDieUserCount = 0;
  PLINDOR_FIELDS(ChapterReconnectItem, PLINDOR_KEY(Id, "key"), PLINDOR_KEY(Index, "index"),
                 PLINDOR_KEY(ChapterId, "chapter_id"), PLINDOR_KEY(Chapter, "chapter"),
                 PLINDOR_KEY(DifficultyIndex, "difficulty_index"), PLINDOR_KEY(Difficulty, "difficulty"),
                 PLINDOR_KEY(DieCount, "die_count"), PLINDOR_KEY(DieUserCount, "die_user_count"),
                 PLINDOR_KEY(NewDieCount, "new_die_count"), PLINDOR_KEY(NewDieUserCount, "new_die_user_count"))
};
PLINDOR_JSON(ChapterReconnectItem)

// Reconnect events and the distinct players who had them.
struct ReconnectCounts {
  std::int64_t events = 0;
  std::int64_t players = 0;
};

// A pair's reconnects of every player and of the players created in the report's window.
struct ReconnectForms {
  ReconnectCounts every;
  ReconnectCounts created;
};

// The label of a chapter at a difficulty: its design name and difficulty word, else its kind,
// id and difficulty word.
std::string ChapterLabel(std::int64_t id, std::int64_t difficulty);

class sChapter {
 public:
  utility::Response OrdinaryList(std::int64_t playerId) const;
  utility::Response ActivityList(std::int64_t playerId) const;
  utility::Response Reconnect(const forms::ChapterReconnectReq& req) const;
  // The reconnects of the chapters at their difficulties from day's first to endDay's last
  // second, and those of players created in that window, every chapter's table read once for
  // both. A pair without reconnects is not counted. Missing tables are created, and the read
  // still fails.
  Result<std::map<std::pair<std::int64_t, std::int64_t>, ReconnectForms>> doReconnectFromDB(
      const std::map<std::int64_t, std::vector<std::int32_t>>& difficulties,
      const forms::ChapterReconnectReq& req) const;
};

extern const sChapter Chapter;

}  // namespace plindor::service
