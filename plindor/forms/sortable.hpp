// Report and equipment rows whose lists have an order of their own: the death and reconnect
// report rows ascending by index, a player's equipment ascending by equipment id.
// Plain values, owned by one task.
#pragma once

#include "plindor/platform/bind/error.hpp"
#include "plindor/platform/bind/fields.hpp"
#include "plindor/platform/bind/form.hpp"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plindor::forms {

// A death report row; Index is chapter id x 1000 + difficulty.
struct DieInfoItem {
  std::int64_t Id = 0;
  std::int64_t Index = 0;
  std::int64_t ChapterId = 0;
  std::string Chapter;
  std::int64_t DifficultyIndex = 0;
  std::string Difficulty;
  std::int64_t DieCount = 0;
  std::int64_t DieUserCount = 0;
  std::int64_t NewDieCount = 0;
  std::int64_t NewDieUserCount = 0;
  PLINDOR_FIELDS(DieInfoItem, PLINDOR_KEY(Id, "key"), PLINDOR_KEY(Index, "index"),
                 PLINDOR_KEY(ChapterId, "chapter_id"), PLINDOR_KEY(Chapter, "chapter"),
                 PLINDOR_KEY(DifficultyIndex, "difficulty_index"), PLINDOR_KEY(Difficulty, "difficulty"),
                 PLINDOR_KEY(DieCount, "die_count"), PLINDOR_KEY(DieUserCount, "die_user_count"),
                 PLINDOR_KEY(NewDieCount, "new_die_count"), PLINDOR_KEY(NewDieUserCount, "new_die_user_count"))
};
PLINDOR_JSON(DieInfoItem)

// A reconnect report row, keyed like the death report's row.
struct ChapterReconnectItem : DieInfoItem {
  PLINDOR_FIELDS(ChapterReconnectItem, PLINDOR_BASE(DieInfoItem))
};
PLINDOR_JSON(ChapterReconnectItem)

struct DropEquipment {
  std::string GID;
  std::int64_t EID = 0;
  bool Wear = false;
  PLINDOR_FIELDS(DropEquipment, PLINDOR_KEY(GID, "id"), PLINDOR_KEY(EID, "equipId"), PLINDOR_KEY(Wear, "wear"))
};
PLINDOR_JSON(DropEquipment)

using DieInfoItemSlice = std::vector<DieInfoItem>;
using ChapterReconnectItemSlice = std::vector<ChapterReconnectItem>;
using DropEquipmentList = std::vector<DropEquipment>;

void Sort(DieInfoItemSlice& rows);
void Sort(ChapterReconnectItemSlice& rows);
void Sort(DropEquipmentList& list);

// One stored equipment entry by its JSON keys; a value of the wrong type is an error.
std::optional<bind::BindError> ReadDropEquipment(const boost::json::value& v, DropEquipment& out);

}  // namespace plindor::forms
