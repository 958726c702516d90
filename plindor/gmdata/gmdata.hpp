// The game's design data that the back end labels its answers with: the item dictionary, the
// limited gift packs, the chapters, shop goods, dans, seven-day tasks and awards, treasures and
// roles, loaded from their files of the design-data folder at start-up and replaced by a folder
// switch (DesignList), and the other dictionaries with their look-ups, which this build never
// fills: those are written only before the server starts and read without a lock.
#pragma once

#include "plindor/platform/bind/fields.hpp"
#include "plindor/platform/error.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plindor::gmdata {

// The one lock of the loaded lists' pointers.
std::mutex& DesignListsLock();

// A design list as last loaded. A load replaces it as a whole, so a reader that takes Get() once
// keeps one consistent list for as long as it holds the pointer (in a variable: the temporary of
// `for (x : *list.Get())` is gone before the loop runs). Empty until something fills it.
template <class C>
class DesignList {
 public:
  std::shared_ptr<const C> Get() const {
    std::lock_guard guard(DesignListsLock());
    return items_;
  }
  // Null empties the list. The list replaced is freed outside the lock.
  void Set(std::shared_ptr<const C> items) {
    if (!items) items = std::make_shared<const C>();
    std::lock_guard guard(DesignListsLock());
    items_.swap(items);
  }
  DesignList& operator=(C items) {
    Set(std::make_shared<const C>(std::move(items)));
    return *this;
  }
  void reset() { Set(nullptr); }

 private:
  std::shared_ptr<const C> items_ = std::make_shared<const C>();
};

struct Material {
  int ID = 0;       // "Uid"
  int Type = 0;     // "Type"
  std::string Name; // "Name"
};

// One row of "chapter.json".
struct Chapter {
  std::int64_t ID = 0;
  int Type = 0;
  std::int64_t Difficulty = 0;
  std::string Name;
  std::int32_t RoomCount = 0;
  int CombatEffe = 0;
  std::vector<std::vector<double>> CombatEffeLimit;
  int DailyNumber = 0;
  int AdRefreshSkillTimes = 0;
  int GoldRatio = 0;
  std::string EndText;
  int OP = 0;
  int SoundID = 0;
  std::vector<int> UnlockSkills;
  int EquipNumLimit = 0;
  int ReentryLimit = 0;

  PLINDOR_FIELDS(Chapter, PLINDOR_KEY(ID, "ID"), PLINDOR_KEY(Type, "type"), PLINDOR_KEY(Difficulty, "difficulty"),
                 PLINDOR_KEY(Name, "name"), PLINDOR_KEY(RoomCount, "chapter"), PLINDOR_KEY(CombatEffe, "combatEffe"),
                 PLINDOR_KEY(CombatEffeLimit, "combatEffeLimit"), PLINDOR_KEY(DailyNumber, "dailyNumber"),
                 PLINDOR_KEY(AdRefreshSkillTimes, "adRefreshSkillTimes"), PLINDOR_KEY(GoldRatio, "goldRatio"),
                 PLINDOR_KEY(EndText, "endText"), PLINDOR_KEY(OP, "OP"), PLINDOR_KEY(SoundID, "SoundID"),
                 PLINDOR_KEY(UnlockSkills, "unlockSkills"), PLINDOR_KEY(EquipNumLimit, "EquipNumLimit"),
                 PLINDOR_KEY(ReentryLimit, "ReentryLimit"))
};

struct ChapterOptionItem {
  std::string Label;
  std::string Value;
};

struct GoodsItem {
  int Id = 0;
  int Cd = 0;
  int Price = 0;
};

struct Talent {
  std::int64_t ID = 0;
  std::string Name;
  std::int64_t MaxLevel = 0;
  std::string BaseValue;
};

struct Equipment {
  std::int64_t BodyId = 0;
  std::int64_t Id = 0;
  std::int64_t LevelId = 0;
  std::string Name;
  int Star = 0;
  std::vector<std::vector<std::int64_t>> DecoMaterial;
  int Equiplev = 0;
};

struct Good {
  std::int32_t Value = 0;  // goods id
  std::string Label;       // goods name
};

struct Cost {
  std::int64_t Id = 0;
  std::int64_t Count = 0;

  PLINDOR_FIELDS(Cost, PLINDOR_KEY(Id, "id"), PLINDOR_KEY(Count, "count"))
};

// One record of "webproduct.json".
struct ShopGoods {
  std::int64_t Id = 0;
  std::string Name;
  std::vector<Cost> Costs;
  int GoodsType = 0;

  PLINDOR_FIELDS(ShopGoods, PLINDOR_KEY(Id, "ID"), PLINDOR_KEY(Name, "Name"), PLINDOR_KEY(Costs, "Cost"),
                 PLINDOR_KEY(GoodsType, "GoodsType"))
};

struct Server {
  std::int64_t ServerId = 0;
  std::int64_t Page = 0;
  std::string ServerName;
  std::int64_t MaxPlayerNumber = 0;
};

// A record of "Role.json" (see LoadMorvaJson for its columns).
struct Role {
  std::int64_t Id = 0;
  std::string Name;
  std::int64_t Type = 0;
  std::int64_t Level = 0;
  int Evolution = 0;
  std::vector<int> SkillUnlockLevel;
  std::vector<int> Skill;
};

// One row of "KingSeasonDan.json", under the field names.
struct KingSeasonDan {
  int Id = 0;
  int Type = 0;
  std::string DanName;
  std::string DanIcon;
  std::int64_t Count = 0;  // the lowest score of the dan
  int IsReducePoints = 0;
  std::vector<int> Reward;

  PLINDOR_FIELDS(KingSeasonDan, PLINDOR_KEY(Id, "Id"), PLINDOR_KEY(Type, "Type"), PLINDOR_KEY(DanName, "DanName"),
                 PLINDOR_KEY(DanIcon, "DanIcon"), PLINDOR_KEY(Count, "Count"),
                 PLINDOR_KEY(IsReducePoints, "IsReducePoints"), PLINDOR_KEY(Reward, "Reward"))
};

// One row of "LimitGift.json". ValueStr is not in the file: the values joined by ",".
struct LimitGiftItem {
  std::int32_t Id = 0;
  std::int64_t Type = 0;
  std::string TypeName;
  std::vector<int> Value;
  std::string ValueStr;
  std::vector<std::vector<std::int64_t>> Award;
  std::int64_t MaxPayCount = 0;
  std::vector<std::int64_t> Price;
  std::int64_t Time = 0;
  std::int64_t Cd = 0;

  PLINDOR_FIELDS(LimitGiftItem, PLINDOR_KEY(Id, "id"), PLINDOR_KEY(Type, "type"), PLINDOR_KEY(TypeName, "typeName"),
                 PLINDOR_KEY(Value, "value"), PLINDOR_KEY(Award, "award"), PLINDOR_KEY(MaxPayCount, "triggerCounter"),
                 PLINDOR_KEY(Price, "price"), PLINDOR_KEY(Time, "time"), PLINDOR_KEY(Cd, "cd"))
};
using LimitGiftItems = std::vector<LimitGiftItem>;

// One row of "SevenDaysActivityTaskList.json", under the field names.
struct NoviceTaskItem {
  std::int64_t ID = 0;
  std::int64_t DayValue = 0;
  std::int64_t TaskType = 0;
  std::int64_t TaskNum = 0;
  std::int64_t ActiveAward = 0;
  std::vector<std::vector<std::int64_t>> AwardGroup;
  std::string Describe;

  PLINDOR_FIELDS(NoviceTaskItem, PLINDOR_KEY(ID, "ID"), PLINDOR_KEY(DayValue, "DayValue"),
                 PLINDOR_KEY(TaskType, "TaskType"), PLINDOR_KEY(TaskNum, "TaskNum"),
                 PLINDOR_KEY(ActiveAward, "ActiveAward"), PLINDOR_KEY(AwardGroup, "AwardGroup"),
                 PLINDOR_KEY(Describe, "Describe"))
};

// One row of "SevenDaysActivityReward.json", under the field names.
struct NoviceTaskAwardItem {
  std::int64_t ID = 0;
  std::int64_t ActiveValue = 0;
  std::int64_t ShowType = 0;
  std::vector<std::vector<std::int64_t>> AwardGroup;
  std::string Describe;

  PLINDOR_FIELDS(NoviceTaskAwardItem, PLINDOR_KEY(ID, "ID"), PLINDOR_KEY(ActiveValue, "ActiveValue"),
                 PLINDOR_KEY(ShowType, "ShowType"), PLINDOR_KEY(AwardGroup, "AwardGroup"),
                 PLINDOR_KEY(Describe, "Describe"))
};

// One treasure kind of "treasureAttr.json" (see LoadMorvaJson).
struct Treasure {
  std::int64_t Id = 0;
  int Quality = 0;
  std::string Name;
};

// One treasure a player holds (the treasures column of player_cache).
struct DropedTreasure {
  std::int64_t RoleID = 0;
  std::int64_t TID = 0;
  double LuckyValue = 0;
};

using MaterialList = std::vector<Material>;

// The item dictionary as last loaded; a load replaces the list as a whole, so a reader keeps a
// consistent list for as long as it holds it.
std::shared_ptr<const MaterialList> MaterialsDict();

// The limited gift packs in file order as last loaded: empty before the first load and after a
// load whose folder has no "LimitGift.json". Replaced as a whole, like the items.
std::shared_ptr<const LimitGiftItems> LimitGiftList();
void SetLimitGiftList(LimitGiftItems packs);

// The lists a load fills, each from its own file of the design folder (LoadMorvaJson).
extern DesignList<std::vector<Chapter>> Chapters;                    // file order
extern DesignList<std::map<std::string, ShopGoods>> AllShopGoods;    // by the file's keys
extern DesignList<std::vector<Role>> Roles;                          // file order
extern DesignList<std::vector<KingSeasonDan>> KingSeasonDans;        // descending by Count
extern DesignList<std::vector<NoviceTaskItem>> NoviceTaskList;       // file order
extern DesignList<std::vector<NoviceTaskAwardItem>> NoviceActivityAward;  // file order
extern DesignList<std::vector<Treasure>> Treasures;                  // by first record of each kind

// The dictionaries no design file fills: absent ones are nullopt, empty ones empty.
extern std::optional<std::vector<ChapterOptionItem>> ChapterOption;
extern std::optional<std::vector<GoodsItem>> GoodsInfo;
extern std::optional<std::vector<Talent>> Talents;
extern std::vector<Equipment> EquipmentDict;
extern std::vector<Good> Goods;
extern std::vector<Server> Servers;

// Error code of a switch whose folder exists but whose item file did not load: its route answers
// that as a fault.
inline constexpr int kItemLoadFailed = 1;
// Error code of a switch whose items switched while some other list kept its old contents: the
// message names each such list and why.
inline constexpr int kListsKept = 2;

// Decodes `folder` + "/" + `file` as the items of a design table (keys matched without regard to
// case, other keys ignored). An empty file name, a file that cannot be read or text that is no
// array of such objects is the error.
Result<MaterialList> LoadItemData(const std::string& folder, const std::string& file);
// Decodes `folder` + "/LimitGift.json" as the limited gift packs (keys matched without regard to
// case, other keys ignored); a file that cannot be read or decoded is the error, with the code
// ENOENT when there is no such file.
Result<LimitGiftItems> LoadLimitGifts(const std::string& folder);
// Replaces the item dictionary with the folder's "item.json"; a failure leaves every list
// unchanged. Then fills each other list from its file, keys matched without regard to case and
// other keys ignored:
//   LimitGiftList        "LimitGift.json", an array of LimitGiftItem
//   Chapters             "chapter.json", an array of Chapter
//   NoviceTaskList       "SevenDaysActivityTaskList.json", an array of NoviceTaskItem
//   NoviceActivityAward  "SevenDaysActivityReward.json", an array of NoviceTaskAwardItem
//   KingSeasonDans       "KingSeasonDan.json", an array of KingSeasonDan, sorted by Count
//   AllShopGoods         "webproduct.json", an object of ShopGoods under text keys
//   Roles                "Role.json", an object of role records: "ID", "Name", "Role" (Type),
//                        "Star" (Evolution), "Level" and "Skill" of each, in file order
//   Treasures            "treasureAttr.json", an object of level records: per "Number" (the kind,
//                        Id), its first record's "Quality" and "Name"; kinds below 1 left out
// A missing file empties its list with a warning naming the file; one that cannot be read or
// decoded keeps the list it had, with an error line. Each list is replaced whole. Answers the
// error lines of the lists it kept.
Result<std::vector<std::string>> LoadMorvaJson(const std::string& folder);
// Switches to another design-data folder: a path that cannot be examined gives that error, a
// file "路径未找到", an item file that does not load kItemLoadFailed. Once the items loaded the
// folder is written to "json_path.txt" in the working directory (a failed write is ignored);
// a list that kept its old contents then gives kListsKept, naming each such list and why.
Result<void> SetConfPath(const std::string& folder);
// The folder of JSON_PATH and JSON_VERSION joined as a path: empty parts dropped, repeated
// slashes collapsed, "." and ".." resolved.
std::string DesignFolder(const std::string& json_path, const std::string& json_version);

std::map<std::string, Chapter> GetChaptersMap();
std::optional<Chapter> GetChapterById(std::int32_t id);
std::string GetDifficultName(std::int64_t difficulty);
std::string GetGoodLabel(std::int32_t id);
std::map<std::int64_t, ShopGoods> GetShopGoods();
// The shop goods under that id's key, or none.
std::optional<ShopGoods> GetShopGood(std::int64_t id);
std::string GetServerName(int server, const std::string& fallback = "未知");
std::string GetRoleNameByType(std::int64_t type);
std::optional<KingSeasonDan> GetDanByScore(std::int64_t score);
std::optional<LimitGiftItem> GetLimitGift(std::int32_t id);
// The first pack of that id in a list a caller already holds.
std::optional<LimitGiftItem> GetLimitGift(const LimitGiftItems& packs, std::int32_t id);
std::optional<NoviceTaskItem> GetNoviceTask(std::int64_t id);
std::optional<NoviceTaskAwardItem> GetNoviceAward(std::int64_t id);
// The first of that id in a list a caller already holds.
std::optional<NoviceTaskItem> GetNoviceTask(const std::vector<NoviceTaskItem>& tasks, std::int64_t id);
std::optional<NoviceTaskAwardItem> GetNoviceAward(const std::vector<NoviceTaskAwardItem>& awards, std::int64_t id);
// The id of the first level of that equipment: (id / 1000) * 1000 + 1.
std::int64_t GetEquipmentStartID(std::int64_t id);
// Digits 3-4 of an 11-digit treasure id; 0 for a shorter id.
std::int64_t GetTreasureId(std::int64_t tid);
// Digits 7-8 of the id padded to 11 digits, when below 10; else -1.
std::int64_t GetTreasureStar(std::int64_t tid);
std::int64_t GetTreasureLevel(std::int64_t tid);
std::string GetTreasureName(std::int64_t kind);
std::string GetTreasureByTID(std::int64_t tid);

}  // namespace plindor::gmdata
