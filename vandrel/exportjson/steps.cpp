/*
 * Drives the extraction from one ordered table, in which each row is a plain copy, a converter or
 * a lookup. RunStep picks the work by the row's kind, and ExtractJson runs the rows from first to
 * last on a single Extraction. Converters read mainly from the download folder and can leave files
 * in the output folder, values in the Extraction, or both. Later rows use those values and in two
 * cases files written by earlier rows, so the row order is part of the logic and a moved row can
 * change the output.
 */
#include "vandrel/exportjson/steps.hpp"

#include "vandrel/exportjson/activity_multiple.hpp"
#include "vandrel/exportjson/antique.hpp"
#include "vandrel/exportjson/antique_upgrade.hpp"
#include "vandrel/exportjson/base_data.hpp"
#include "vandrel/exportjson/body_level.hpp"
#include "vandrel/exportjson/boss_base.hpp"
#include "vandrel/exportjson/converting.hpp"
#include "vandrel/exportjson/copy.hpp"
#include "vandrel/exportjson/curio_box.hpp"
#include "vandrel/exportjson/curio_evaluate.hpp"
#include "vandrel/exportjson/curio_event.hpp"
#include "vandrel/exportjson/curio_exchange.hpp"
#include "vandrel/exportjson/dealer.hpp"
#include "vandrel/exportjson/dealer_goods.hpp"
#include "vandrel/exportjson/divination_base.hpp"
#include "vandrel/exportjson/divination_item.hpp"
#include "vandrel/exportjson/endless_base.hpp"
#include "vandrel/exportjson/endless_pass_gift.hpp"
#include "vandrel/exportjson/endless_passport.hpp"
#include "vandrel/exportjson/endless_prize.hpp"
#include "vandrel/exportjson/endless_unlock.hpp"
#include "vandrel/exportjson/equip_box_develop.hpp"
#include "vandrel/exportjson/equip_box_goods.hpp"
#include "vandrel/exportjson/equip_box_quality.hpp"
#include "vandrel/exportjson/equipment.hpp"
#include "vandrel/exportjson/festival_gift.hpp"
#include "vandrel/exportjson/function_open.hpp"
#include "vandrel/exportjson/gift_center.hpp"
#include "vandrel/exportjson/gift_goods.hpp"
#include "vandrel/exportjson/holiday.hpp"
#include "vandrel/exportjson/king_season.hpp"
#include "vandrel/exportjson/moon_festival_rank.hpp"
#include "vandrel/exportjson/pass.hpp"
#include "vandrel/exportjson/patrol.hpp"
#include "vandrel/exportjson/patrol_buff.hpp"
#include "vandrel/exportjson/patrol_rand_item.hpp"
#include "vandrel/exportjson/player_level.hpp"
#include "vandrel/exportjson/process_award.hpp"
#include "vandrel/exportjson/pvp_ranking_reward.hpp"
#include "vandrel/exportjson/return_gift.hpp"
#include "vandrel/exportjson/role.hpp"
#include "vandrel/exportjson/role_materials.hpp"
#include "vandrel/exportjson/server_config.hpp"
#include "vandrel/exportjson/shop.hpp"
#include "vandrel/exportjson/signin.hpp"
#include "vandrel/exportjson/talent.hpp"
#include "vandrel/exportjson/talent_cost.hpp"
#include "vandrel/exportjson/tomb_sweep.hpp"
#include "vandrel/exportjson/treasure.hpp"
#include "vandrel/exportjson/typed_cells.hpp"
#include "vandrel/exportjson/vip_recharge.hpp"
#include "vandrel/exportjson/weekend_gift.hpp"
#include "vandrel/platform/fs/fs.hpp"
#include "vandrel/quorvel/log/log.hpp"

namespace vandrel::exportjson {

// Only builds the path; nothing is checked or opened here. The folder is the one SetJsonVersion
// stored, so In("shop.json") is the shop table as downloaded, even after a step has written its
// own shop.json to the output folder.
std::string Extraction::In(std::string_view name) const { return fs::Join(settings.jsonPath, name); }
// Out is a source as well as a target. Step 193 reads the AdvertisementBace.json that step 192 has
// just copied, and step 239 reads the MoonFestival.json written by step 235. Without those earlier
// steps the readers would meet a missing file or one left by a previous run. Step 243 passes an
// Out path as the place of the file it writes.
std::string Extraction::Out(std::string_view name) const { return fs::Join(settings.serverJsonPath, name); }

namespace {

// The views are stored, not the characters, so the names given here must outlive the table; the
// rows use string literals, which last for the whole program. A name built at run time in a local
// string would leave a dangling view in the row.
constexpr Names ToNames(std::initializer_list<std::string_view> list) {
  Names n{};
  std::size_t i = 0;
  // Nothing here compares the length of the list with the size of Names, so Names has to hold the
  // longest list in the table. That is the four reads of ExtractRole in step 2; the longest list
  // of writes is the three files of ExtractBodyLeveUp in step 148.
  for (auto s : list) n[i++] = s;
  return n;
}

constexpr Step Copy(std::string_view name) { return Step{StepKind::kCopy, name, ToNames({name}), ToNames({name}), nullptr}; }

// The runner is a plain function pointer, so the lambdas in the table convert to it only while
// they capture nothing; what a step needs from other steps travels through the Extraction
// argument. The lists of reads and writes describe the step, and RunStep does not act on them. A
// new input has to be added twice, in the list and in the runner, or the row no longer tells what
// the step opens.
constexpr Step Convert(std::string_view op, std::initializer_list<std::string_view> reads,
                       std::initializer_list<std::string_view> writes, void (*run)(Extraction&)) {
  // The lists hold bare file names and not the folder. Step 193 names AdvertisementBace.json as
  // its input and means the output folder, while step 25 names Weekend.json and means the download
  // folder. An empty list is allowed: step 11 writes no file since its goods go into the gift
  // list, and step 243 reads none.
  return Step{StepKind::kConvert, op, ToNames(reads), ToNames(writes), run};
}

// Lookups list no files; they work on values already in the Extraction. All four rows of this
// kind, steps 10, 12, 14 and 19, take the gift centre loaded by step 9 and store their answer in
// the same gift_type field. Each answer is used by the very next step and overwritten by the next
// lookup, so a lookup and its converter have to stay together. If step 12 came before step 11, the
// daily gifts would be given the role gift type.
constexpr Step Lookup(std::string_view op, void (*run)(Extraction&)) { return Step{StepKind::kLookup, op, {}, {}, run}; }

// A gift converter's goods join the end of the gift goods list, shared, in the order returned.
void AppendGoods(Extraction& x, model::GoodsList goods) {
  // The list arrives by value, so its pointers can be moved on while the goods themselves stay
  // where they are. Position matters: the shop step, 34, adds the list from front to back, and a
  // later record replaces an earlier one with the same id. Goods from FirstChargeGift.json in step
  // 33 therefore win over goods from DailyGift.json in step 11. A gift converter placed after step
  // 34 would still append, but its goods would miss the shop file.
  x.gift_goods.insert(x.gift_goods.end(), std::make_move_iterator(goods.begin()), std::make_move_iterator(goods.end()));
}

// Role gifts count in all, not per day.
model::GoodsList AsTotalTimes(model::GoodsList goods) {
  // The list is passed by value but its entries are pointers, so the loop changes the goods
  // themselves. In the table only step 13 goes through here; step 11 uses the same
  // ExtractGiftGoods converter and keeps the count per day.
  for (auto& g : goods) {
    // The count has to be carried over before the next line clears it: goods read with AdDayTimes
    // 3 leave with TotalTimes 3 and AdDayTimes 0. In the other order both would end as 0.
    g->TotalTimes = g->AdDayTimes;
    g->AdDayTimes = 0;
  }
  return goods;
}

// A converter plugs in by its row's runner: it reads through x.In (the download folder) or
// x.Out (the output folder), takes and gives the handed-on values of x, and writes through
// ServerJsonFile; the row's reads and writes name its files.
// clang-format off
const std::array<Step, kStepCount> kSteps = {
    /*   1 */ Convert("ExportBaseData", {"base_data.json"}, {"base_data.json"}, [](Extraction& x) { x.base_config = ExportBaseData(x.In("base_data.json")); }),
    /*   2 */ Convert("ExtractRole", {"Role.json", "RoleMaterial.json", "RoleBreachMaterial.json", "exskill.json"}, {"Role.json", "roleBattleAttr.json"}, [](Extraction& x) { ExtractRole(x.In("Role.json"), x.In("RoleMaterial.json"), x.In("RoleBreachMaterial.json"), x.In("exskill.json")); }),
    /*   3 */ Convert("RoleAddupMaterials", {"RoleMaterial.json"}, {"RoleMaterial.json"}, [](Extraction& x) { RoleAddupMaterials(x.In("RoleMaterial.json")); }),
    /*   4 */ Copy("RoleBreachMaterial.json"),
    /*   5 */ Convert("ExtractTalent", {"talent.json"}, {"talent.json"}, [](Extraction& x) { ExtractTalent(x.In("talent.json")); }),
    /*   6 */ Convert("ExtractTalentCost", {"talentCost.json"}, {"talentCost.json"}, [](Extraction& x) { ExtractTalentCost(x.In("talentCost.json")); }),
    /*   7 */ Convert("ExtractPlayer", {"playerLevel.json"}, {"playerLevel.json"}, [](Extraction& x) { ExtractPlayer(x.In("playerLevel.json")); }),
    /*   8 */ Convert("LoadFunctionOpen", {"FunctionOpen.json"}, {}, [](Extraction& x) { LoadFunctionOpen(x.In("FunctionOpen.json")); }),
    /*   9 */ Convert("ExtractGiftCenter", {"Giftcenter.json"}, {}, [](Extraction& x) { x.gift_centre = ExtractGiftCenter(x.In("Giftcenter.json")); }),
    /*  10 */ Lookup("GetDailyGiftType", [](Extraction& x) { x.gift_type = GetDailyGiftType(x.gift_centre); }),
    /*  11 */ Convert("ExtractGiftGoods", {"DailyGift.json"}, {}, [](Extraction& x) { AppendGoods(x, ExtractGiftGoods(x.In("DailyGift.json"), x.gift_type)); }),
    /*  12 */ Lookup("GetRoleGiftType", [](Extraction& x) { x.gift_type = GetRoleGiftType(x.gift_centre); }),
    /*  13 */ Convert("ExtractGiftGoods", {"RoleGift.json"}, {}, [](Extraction& x) { AppendGoods(x, AsTotalTimes(ExtractGiftGoods(x.In("RoleGift.json"), x.gift_type))); }),
    /*  14 */ Lookup("GetGiftType", [](Extraction& x) { x.gift_type = GetGiftType(x.gift_centre, "NewerGift"); }),
    /*  15 */ Convert("ExtractNewerGift", {"NewerGift.json"}, {}, [](Extraction& x) { AppendGoods(x, ExtractNewerGift(x.In("NewerGift.json"), x.gift_type)); }),
    /*  16 */ Convert("ExtractNewYearGift", {"Holiday9Gift.json"}, {}, [](Extraction& x) { AppendGoods(x, ExtractNewYearGift(x.In("Holiday9Gift.json"))); }),
    /*  17 */ Convert("ExtractYearFifteenGift", {"LanternFestivalGift.json"}, {}, [](Extraction& x) { AppendGoods(x, ExtractYearFifteenGift(x.In("LanternFestivalGift.json"))); }),
    /*  18 */ Convert("ExtractHoliday38Gift", {"Holiday3_Gift.json"}, {}, [](Extraction& x) { AppendGoods(x, ExtractHoliday38Gift(x.In("Holiday3_Gift.json"))); }),
    /*  19 */ Lookup("GetGiftType", [](Extraction& x) { x.gift_type = GetGiftType(x.gift_centre, "BuyOnceGetThreeDays"); }),
    /*  20 */ Convert("ExtractSpecialGift", {"BuyOnceGetThreeDays.json"}, {}, [](Extraction& x) { AppendGoods(x, ExtractSpecialGift(x.In("BuyOnceGetThreeDays.json"), x.gift_type)); }),
    /*  21 */ Convert("ExtractQingMingGift", {"Holiday10Gift.json"}, {}, [](Extraction& x) { AppendGoods(x, ExtractQingMingGift(x.In("Holiday10Gift.json"))); }),
    /*  22 */ Convert("ExtractTombSweepGift", {"LaborDayGift.json"}, {}, [](Extraction& x) { AppendGoods(x, ExtractTombSweepGift(x.In("LaborDayGift.json"))); }),
    /*  23 */ Convert("ExtractTombSweepGift", {"DragonBoatFestivalGift.json"}, {}, [](Extraction& x) { AppendGoods(x, ExtractTombSweepGift(x.In("DragonBoatFestivalGift.json"))); }),
    /*  24 */ Convert("ExtractWeekendGift", {"WeekendGift.json"}, {"WeekendGiftAttr.json"}, [](Extraction& x) { AppendGoods(x, ExtractWeekendGift(x.In("WeekendGift.json"))); }),
    /*  25 */ Convert("ParseConfig", {"Weekend.json"}, {"Weekend.json"}, [](Extraction& x) { ParseConfig(x.In("Weekend.json")); }),
    /*  26 */ Convert("ExtractQiXiGift", {"QixiFestivalGift.json"}, {}, [](Extraction& x) { AppendGoods(x, ExtractQiXiGift(x.In("QixiFestivalGift.json"))); }),
    /*  27 */ Convert("ExtractMoonFestivalGift", {"MoonFestivalGift.json"}, {}, [](Extraction& x) { AppendGoods(x, ExtractMoonFestivalGift(x.In("MoonFestivalGift.json"))); }),
    /*  28 */ Convert("ExtractBoxKeyGift", {"EquipBoxGiftPack.json"}, {}, [](Extraction& x) { AppendGoods(x, ExtractBoxKeyGift(x.In("EquipBoxGiftPack.json"))); }),
    /*  29 */ Convert("ExtractEquipBoxBase", {"EquipBoxBase.json"}, {}, [](Extraction& x) { AppendGoods(x, ExtractEquipBoxBase(x.In("EquipBoxBase.json"))); }),
    /*  30 */ Convert("ExtractEndlessPassGift", {"EndlessPassportBase.json"}, {}, [](Extraction& x) { AppendGoods(x, ExtractEndlessPassGift(x.In("EndlessPassportBase.json"))); }),
    /*  31 */ Convert("ExtractReturnGift", {"ReturnGift.json"}, {}, [](Extraction& x) { AppendGoods(x, ExtractReturnGift(x.In("ReturnGift.json"))); }),
    /*  32 */ Convert("ExtractReturnGift", {"NewServerGift.json"}, {}, [](Extraction& x) { AppendGoods(x, ExtractReturnGift(x.In("NewServerGift.json"))); }),
    /*  33 */ Convert("ExtractNewerBoxGift", {"FirstChargeGift.json"}, {}, [](Extraction& x) { AppendGoods(x, ExtractNewerBoxGift(x.In("FirstChargeGift.json"))); }),
    /*  34 */ Convert("ExtractShopGoods", {"shop.json", "PropsStore.json", "LimitGift.json"}, {"shop.json", "webproduct.json"}, [](Extraction& x) { ExtractShopGoods(x.In("shop.json"), x.In("PropsStore.json"), x.In("LimitGift.json"), x.gift_goods, x.base_config.LimitgiftPerDayMaximum); }),
    /*  35 */ Convert("ExportEquipBoxQuality", {"EquipBoxQuality.json"}, {"EquipBoxQuality.json"}, [](Extraction& x) { ExportEquipBoxQuality(x.In("EquipBoxQuality.json")); }),
    /*  36 */ Convert("ExportMidEquipBoxDevelop", {"EquipBoxDevelop.json"}, {"EquipBoxDevelop.json"}, [](Extraction& x) { ExportMidEquipBoxDevelop(x.In("EquipBoxDevelop.json")); }),
    /*  37 */ Copy("EquipBoxJackpot.json"),
    /*  38 */ Copy("EquipBoxWeightUp.json"),
    /*  39 */ Copy("EquipBoxBase.json"),
    /*  40 */ Copy("EquipBoxItmeJackpot.json"),
    /*  41 */ Copy("EquipmentQuality.json"),
    /*  42 */ Convert("ExtractDealer", {"dealer.json"}, {"dealer.json"}, [](Extraction& x) { ExtractDealer(x.In("dealer.json")); }),
    /*  43 */ Convert("ExtractDealerGoods", {"goods.json"}, {"goods.json"}, [](Extraction& x) { ExtractDealerGoods(x.In("goods.json")); }),
    /*  44 */ Convert("ExtractSignin", {"Sign.json"}, {"Sign.json"}, [](Extraction& x) { ExtractSignin(x.In("Sign.json")); }),
    /*  45 */ Convert("ExportRewardBox", {"RewardBox.json"}, {}, [](Extraction& x) { x.reward_boxes = ExportRewardBox(x.In("RewardBox.json")); }),
    /*  46 */ Convert("ExtractProcessAward", {"ProgressReward.json"}, {"ProgressReward.json"}, [](Extraction& x) { ExtractProcessAward(x.In("ProgressReward.json"), x.reward_boxes); }),
    /*  47 */ Convert("ExportDivinationBase", {"DivinationBase.json"}, {"DivinationBase.json"}, [](Extraction& x) { ExportDivinationBase(x.In("DivinationBase.json")); }),
    /*  48 */ Convert("ExportDivinationItem", {"DivinationDetails.json", "DivinationBuff.json"}, {"DivinationItems.json"}, [](Extraction& x) { ExportDivinationItem(x.In("DivinationDetails.json"), x.In("DivinationBuff.json")); }),
    /*  49 */ Convert("ExportPatrol", {"PatrolReward.json"}, {"PatrolReward.json"}, [](Extraction& x) { ExportPatrol(x.In("PatrolReward.json")); }),
    /*  50 */ Convert("ExportPatrolRandItem", {"PatrolRewardList.json"}, {"PatrolRewardList.json"}, [](Extraction& x) { ExportPatrolRandItem(x.In("PatrolRewardList.json")); }),
    /*  51 */ Convert("ExportPatrolBuff", {"PatrolAddList.json", "PatrolThreadAddList.json"}, {"PatrolAddList.json"}, [](Extraction& x) { ExportPatrolBuff(x.In("PatrolAddList.json"), x.In("PatrolThreadAddList.json")); }),
    /*  52 */ Convert("ExportEndlessLevelPrize", {"EndlessLevelReward.json"}, {"EndlessLevelReward.json"}, [](Extraction& x) { ExportEndlessLevelPrize(x.In("EndlessLevelReward.json"), x.reward_boxes); }),
    /*  53 */ Convert("ExportEndlessRankPrize", {"EndlessRankingReward.json"}, {"EndlessRankingReward.json"}, [](Extraction& x) { ExportEndlessRankPrize(x.In("EndlessRankingReward.json"), x.reward_boxes); }),
    /*  54 */ Convert("ExtractEndlessPassportList", {"EndlessPassportList.json"}, {"EndlessPassportList.json"}, [](Extraction& x) { ExtractEndlessPassportList(x.In("EndlessPassportList.json"), x.reward_boxes); }),
    /*  55 */ Convert("ExtractEndlessLevelLimit", {"EndlessLevelUnlock.json"}, {"EndlessLevelUnlock.json"}, [](Extraction& x) { ExtractEndlessLevelLimit(x.In("EndlessLevelUnlock.json")); }),
    /*  56 */ Convert("LoadEndlessBase", {"EndlessBase.json", "EndlessPassportBase.json"}, {"EndlessBase.json"}, [](Extraction& x) { LoadEndlessBase(x.In("EndlessBase.json"), x.In("EndlessPassportBase.json")); }),
    /*  57 */ Convert("ExtractHoliday", {"holiday.json"}, {"holiday.json"}, [](Extraction& x) { ExtractHoliday(x.In("holiday.json")); }),
    /*  58 */ Convert("ExtractVIPRecharge", {"VIPRecharge.json"}, {"VIPRecharge.json"}, [](Extraction& x) { ExtractVIPRecharge(x.In("VIPRecharge.json")); }),
    /*  59 */ Convert("ExtractAntique", {"antique.json"}, {"antique.json"}, [](Extraction& x) { ExtractAntique(x.In("antique.json")); }),
    /*  60 */ Convert("ExtractAntiqueEnd", {"antiqueUpgrade.json"}, {"antiqueUpgrade.json"}, [](Extraction& x) { x.antique_levels = ExtractAntiqueEnd(x.In("antiqueUpgrade.json")); }),
    /*  61 */ Convert("ExtractCurioBox", {"antiqueBox.json"}, {"antiqueBox.json"}, [](Extraction& x) { ExtractCurioBox(x.In("antiqueBox.json")); }),
    /*  62 */ Convert("ExtractCurioEvaluate", {"antiqueAppraisal.json", "antiqueAppraisalCost.json"}, {"antiqueAppraisal.json"}, [](Extraction& x) { ExtractCurioEvaluate(x.In("antiqueAppraisal.json"), x.In("antiqueAppraisalCost.json"), x.antique_levels); }),
    /*  63 */ Convert("ExtractCurioEvent", {"antiqueEvent.json", "antiqueEventReward.json"}, {"antiqueEvent.json"}, [](Extraction& x) { ExtractCurioEvent(x.In("antiqueEvent.json"), x.In("antiqueEventReward.json")); }),
    /*  64 */ Convert("ExtractCurioExchange", {"antiqueExchange.json", "antiqueExchangePrice.json"}, {"antiqueExchange.json"}, [](Extraction& x) { ExtractCurioExchange(x.In("antiqueExchange.json"), x.In("antiqueExchangePrice.json")); }),
    /*  65 */ Copy("antiqueSynthetiseReward.json"),
    /*  66 */ Convert("ExtractPVPRankingReward", {"PVPRankingReward.json"}, {"PVPRankingReward.json"}, [](Extraction& x) { ExtractPVPRankingReward(x.In("PVPRankingReward.json")); }),
    /*  67 */ Copy("EndlessPassportBase.json"),
    /*  68 */ Copy("EndlessWeeklyTasksReward.json"),
    /*  69 */ Copy("item.json"),
    /*  70 */ Copy("activity.json"),
    /*  71 */ Copy("activityDifficulty.json"),
    /*  72 */ Copy("MuGui.json"),
    /*  73 */ Copy("YuanGui.json"),
    /*  74 */ Copy("getExp.json"),
    /*  75 */ Copy("dealerTime.json"),
    /*  76 */ Copy("chapter.json"),
    /*  77 */ Copy("Mail.json"),
    /*  78 */ Copy("TaskList.json"),
    /*  79 */ Copy("TaskReward.json"),
    /*  80 */ Copy("TaskRewardList.json"),
    /*  81 */ Copy("LevelMopup.json"),
    /*  82 */ Copy("AwardType.json"),
    /*  83 */ Copy("Awardnum.json"),
    /*  84 */ Copy("Giftcenter.json"),
    /*  85 */ Copy("InvitationGift.json"),
    /*  86 */ Copy("Playerbox.json"),
    /*  87 */ Copy("PlayerBoxBase.json"),
    /*  88 */ Copy("PlayerGiveList.json"),
    /*  89 */ Copy("LuckyTreasureBox.json"),
    /*  90 */ Copy("LuckyTreasureExchange.json"),
    /*  91 */ Copy("LuckyTreasureOpen.json"),
    /*  92 */ Copy("LuckyTreasure.json"),
    /*  93 */ Copy("Activity2.json"),
    /*  94 */ Copy("Activity2RankingReward.json"),
    /*  95 */ Copy("RoleResetExpend.json"),
    /*  96 */ Copy("PVP.json"),
    /*  97 */ Copy("PVPDrop.json"),
    /*  98 */ Copy("PVPExchange.json"),
    /*  99 */ Copy("PVPBUFF.json"),
    /* 100 */ Copy("PVPAttributeFix.json"),
    /* 101 */ Copy("Monster.json"),
    /* 102 */ Copy("randRoom.json"),
    /* 103 */ Copy("randMonster.json"),
    /* 104 */ Copy("monsterReward.json"),
    /* 105 */ Copy("itemLibrary.json"),
    /* 106 */ Copy("EndlessMapRandom.json"),
    /* 107 */ Copy("EndlessMonsterRandom.json"),
    /* 108 */ Copy("EndlessMonsterRandomLoop.json"),
    /* 109 */ Copy("RoomLevel.json"),
    /* 110 */ Copy("RecordFixedBox.json"),
    /* 111 */ Copy("RecordRandomBox.json"),
    /* 112 */ Copy("box.json"),
    /* 113 */ Copy("RandomBox.json"),
    /* 114 */ Copy("boxReward.json"),
    /* 115 */ Copy("RecordGhost.json"),
    /* 116 */ Copy("Ghost.json"),
    /* 117 */ Copy("MuGuiList.json"),
    /* 118 */ Copy("DuGui.json"),
    /* 119 */ Copy("DuGuiList.json"),
    /* 120 */ Copy("EndlessRecordGhost.json"),
    /* 121 */ Copy("ClimbBase.json"),
    /* 122 */ Copy("ClimbFloor.json"),
    /* 123 */ Copy("ClimbRoom.json"),
    /* 124 */ Copy("RecordSecretArea.json"),
    /* 125 */ Copy("QuestGuiList.json"),
    /* 126 */ Copy("QuestGuiSkillList.json"),
    /* 127 */ Copy("ConvenientGet.json"),
    /* 128 */ Copy("AdvertisementDouble.json"),
    /* 129 */ Copy("IdiomDayReward.json"),
    /* 130 */ Copy("IdiomLevel.json"),
    /* 131 */ Copy("IdiomBase.json"),
    /* 132 */ Copy("ConvenientGetRecovery.json"),
    /* 133 */ Copy("exskill.json"),
    /* 134 */ Convert("ExtractBossBase", {"BossWarBase.json"}, {"BossWarBase.json"}, [](Extraction& x) { ExtractBossBase(x.In("BossWarBase.json")); }),
    /* 135 */ Copy("BossWarExchange.json"),
    /* 136 */ Copy("BossWarKillReward.json"),
    /* 137 */ Copy("BossWarMonster.json"),
    /* 138 */ Copy("BossWarMonsterUp.json"),
    /* 139 */ Copy("BossWarOtherReward.json"),
    /* 140 */ Copy("BossWarRankReward.json"),
    /* 141 */ Copy("Broadcast.json"),
    /* 142 */ Copy("Skill.json"),
    /* 143 */ Copy("SevenDaysActivityTaskList.json"),
    /* 144 */ Copy("SevenDaysActivityReward.json"),
    /* 145 */ Copy("LimitGift.json"),
    /* 146 */ Copy("FunctionOpen.json"),
    /* 147 */ Convert("ExtractEquipmentV2", {"weapons.json", "wear.json"}, {"wear.json", "equipBattleAttr.json"}, [](Extraction& x) { ExtractEquipmentV2(x.In("weapons.json"), x.In("wear.json")); }),
    /* 148 */ Convert("ExtractBodyLeveUp", {"equipment_materials.json", "EquipmentPositionUpgrade.json"}, {"equipment_materials.json", "EquipmentPositionUpgrade.json", "stepBattleAttr.json"}, [](Extraction& x) { ExtractBodyLeveUp(x.In("equipment_materials.json"), x.In("EquipmentPositionUpgrade.json")); }),
    /* 149 */ Copy("Gemstone.json"),
    /* 150 */ Copy("AccumulatedRecharge.json"),
    /* 151 */ Copy("AccumulatedConsumption.json"),
    /* 152 */ Copy("limit.json"),
    /* 153 */ Copy("GrowthFund.json"),
    /* 154 */ Copy("GrowthFundRecharge.json"),
    /* 155 */ Convert("ExtractPass", {"Pass.json", "PassReward.json"}, {"Pass.json", "PassReward.json"}, [](Extraction& x) { ExtractPass(x.In("Pass.json"), x.In("PassReward.json"), x.reward_boxes); }),
    /* 156 */ Copy("GuideGoods.json"),
    /* 157 */ Convert("RowsToCols2", {"Holiday9.json"}, {"Holiday9.json"}, [](Extraction& x) { RowsToCols2(x.In("Holiday9.json"), true); }),
    /* 158 */ Copy("Holiday9library.json"),
    /* 159 */ Copy("Holiday9Task.json"),
    /* 160 */ Copy("Holiday9Rank.json"),
    /* 161 */ Copy("Holiday9Monster.json"),
    /* 162 */ Copy("Holiday9MonsterUp.json"),
    /* 163 */ Copy("Holiday9MonsterDrop.json"),
    /* 164 */ Copy("Synthesis.json"),
    /* 165 */ Convert("RowsToCols", {"LanternFestival.json"}, {"LanternFestival.json"}, [](Extraction& x) { RowsToCols(x.In("LanternFestival.json")); }),
    /* 166 */ Copy("LanternFestivalLibrary.json"),
    /* 167 */ Copy("LanternFestivalExchange.json"),
    /* 168 */ Copy("LanternFestivalRank.json"),
    /* 169 */ Copy("PlayerExchange.json"),
    /* 170 */ Copy("PlayerRecovery.json"),
    /* 171 */ Convert("RowsToCols", {"Holiday3.json"}, {"Holiday3.json"}, [](Extraction& x) { RowsToCols(x.In("Holiday3.json")); }),
    /* 172 */ Copy("Holiday3_Intimacy.json"),
    /* 173 */ Copy("Holiday3_Rank.json"),
    /* 174 */ Copy("Holiday3_RewardLibrary.json"),
    /* 175 */ Copy("Holiday3_SpecialLibrary.json"),
    /* 176 */ Copy("BuyOnceGetThreeDays.json"),
    /* 177 */ Convert("ExportTombSweep", {"TombSweepingDay.json"}, {"TombSweepingDay.json"}, [](Extraction& x) { ExportTombSweep(x.In("TombSweepingDay.json")); }),
    /* 178 */ Copy("TombSweepingDayLibrary.json"),
    /* 179 */ Copy("TombSweepingDayExchange.json"),
    /* 180 */ Copy("TombSweepingDayRank.json"),
    /* 181 */ Copy("TombSweepingMuGuiList.json"),
    /* 182 */ Copy("TombSweepingDuGuiList.json"),
    /* 183 */ Convert("RowsToCols", {"Holiday10.json"}, {"Holiday10.json"}, [](Extraction& x) { RowsToCols(x.In("Holiday10.json")); }),
    /* 184 */ Copy("Holiday10Library.json"),
    /* 185 */ Copy("Holiday10Exchange.json"),
    /* 186 */ Copy("Holiday10Rank.json"),
    /* 187 */ Convert("LoadServerConfig", {"Server_WX.json"}, {"ServerConfig.json"}, [](Extraction&) { LoadServerConfig(); }),
    /* 188 */ Copy("Item_Gift.json"),
    /* 189 */ Copy("GiftLibrary.json"),
    /* 190 */ Copy("AdvertisementUserType.json"),
    /* 191 */ Copy("AdvertisementCD.json"),
    /* 192 */ Copy("AdvertisementBace.json"),
    /* 193 */ Convert("ParseConfig", {"AdvertisementBace.json"}, {"AdvertisementBace.json"}, [](Extraction& x) { ParseConfig(x.Out("AdvertisementBace.json")); }),
    /* 194 */ Convert("RowsToCols", {"LaborDay.json"}, {"LaborDay.json"}, [](Extraction& x) { RowsToCols(x.In("LaborDay.json")); }),
    /* 195 */ Copy("LaborDayBuff.json"),
    /* 196 */ Copy("LaborDayEvent.json"),
    /* 197 */ Copy("LaborDayRank.json"),
    /* 198 */ Copy("LaborDayRewardLibrary.json"),
    /* 199 */ Copy("LaborDayRole.json"),
    /* 200 */ Copy("LaborDayStreet.json"),
    /* 201 */ Copy("LaborDayTask.json"),
    /* 202 */ Copy("LaborDayTask2.json"),
    /* 203 */ Convert("ParseConfig", {"Worship.json"}, {"Worship.json"}, [](Extraction& x) { ParseConfig(x.In("Worship.json")); }),
    /* 204 */ Copy("WorshipReward.json"),
    /* 205 */ Copy("WorshipBroadcast.json"),
    /* 206 */ Copy("BroadcastValue.json"),
    /* 207 */ Copy("TextColor.json"),
    /* 208 */ Convert("RowsToCols", {"DragonBoatFestival.json"}, {"DragonBoatFestival.json"}, [](Extraction& x) { RowsToCols(x.In("DragonBoatFestival.json")); }),
    /* 209 */ Copy("DragonBoatFestivalGift.json"),
    /* 210 */ Copy("DragonBoatFestivalRank.json"),
    /* 211 */ Copy("DragonBoatFestivalReward.json"),
    /* 212 */ Copy("DragonBoatFestivalTask.json"),
    /* 213 */ Convert("ExtractTreasure", {"Treasure.json", "TreasureStar.json", "TreasureMaterial.json"}, {"treasureBattleAttr.json", "treasureAttr.json"}, [](Extraction& x) { ExtractTreasure(x.In("Treasure.json"), x.In("TreasureStar.json"), x.In("TreasureMaterial.json")); }),
    /* 214 */ Convert("ExtractActivityMultiple", {"activityMultiple.json"}, {"activityMultiple.json"}, [](Extraction& x) { ExtractActivityMultiple(x.In("activityMultiple.json")); }),
    /* 215 */ Copy("activityWeekRewards.json"),
    /* 216 */ Copy("QixiFestivalGift.json"),
    /* 217 */ Convert("RowsToCols2", {"QixiFestival.json"}, {"QixiFestival.json"}, [](Extraction& x) { RowsToCols2(x.In("QixiFestival.json"), true); }),
    /* 218 */ Copy("QixiFestivallibrary.json"),
    /* 219 */ Copy("QixiFestivalRankReward.json"),
    /* 220 */ Copy("QixiFestivalTaskReward.json"),
    /* 221 */ Copy("QixiFestivalTask2.json"),
    /* 222 */ Copy("Collocation.json"),
    /* 223 */ Convert("RowsToCols2", {"KingSeason.json"}, {"KingSeason.json"}, [](Extraction& x) { RowsToCols2(x.In("KingSeason.json"), true); }),
    /* 224 */ Copy("KingSeasonCycle.json"),
    /* 225 */ Copy("KingSeasonTask.json"),
    /* 226 */ Copy("KingSeasonDan.json"),
    /* 227 */ Copy("KingSeasonMap.json"),
    /* 228 */ Copy("KingSeasonSkill.json"),
    /* 229 */ Copy("KingSeasonRank.json"),
    /* 230 */ Convert("ExtractKingSeason", {"KingSeasonWave.json"}, {"KingSeasonWave.json"}, [](Extraction& x) { ExtractKingSeason(x.In("KingSeasonWave.json")); }),
    /* 231 */ Copy("MatchCombat.json"),
    /* 232 */ Copy("MatchDan.json"),
    /* 233 */ Copy("KingSeasonRobotExit.json"),
    /* 234 */ Copy("MoonFestivalGift.json"),
    /* 235 */ Convert("RowsToCols2", {"MoonFestival.json"}, {"MoonFestival.json"}, [](Extraction& x) { RowsToCols2(x.In("MoonFestival.json"), true); }),
    /* 236 */ Copy("MoonFestivallibrary.json"),
    /* 237 */ Copy("MoonFestivalAccumulate.json"),
    /* 238 */ Copy("MoonFestivalTask.json"),
    /* 239 */ Convert("MoonFestivalRankReward", {"MoonFestival.json", "MoonFestivalRankReward.json"}, {"MoonFestivalRankReward.json"}, [](Extraction& x) { MoonFestivalRankReward(x.Out("MoonFestival.json"), x.In("MoonFestivalRankReward.json")); }),
    /* 240 */ Copy("PlatformGroup.json"),
    /* 241 */ Copy("DyPush.json"),
    /* 242 */ Copy("Exterior.json"),
    /* 243 */ Convert("ExtractJsonVerson", {}, {"ServerVersion.json"}, [](Extraction& x) { ExtractJsonVerson(x.Out("ServerVersion.json")); }),
    /* 244 */ Copy("sensitiveword.txt"),
    /* 245 */ Convert("RowsToCols2", {"Return.json"}, {"Return.json"}, [](Extraction& x) { RowsToCols2(x.In("Return.json"), true); }),
    /* 246 */ Copy("ReturnTask.json"),
    /* 247 */ Copy("ReturnReward.json"),
    /* 248 */ Convert("RowsToCols2", {"NewServer.json"}, {"NewServer.json"}, [](Extraction& x) { RowsToCols2(x.In("NewServer.json"), true); }),
    /* 249 */ Convert("RowsToCols2", {"FirstCharge.json"}, {"FirstCharge.json"}, [](Extraction& x) { RowsToCols2(x.In("FirstCharge.json"), true); }),
    /* 250 */ Copy("FirstChargeGift.json"),
    /* 251 */ Convert("RowsToCols2", {"LuckyTreasure2.json"}, {"LuckyTreasure2.json"}, [](Extraction& x) { RowsToCols2(x.In("LuckyTreasure2.json"), true); }),
    /* 252 */ Copy("LuckyTreasure2Open.json"),
    /* 253 */ Copy("LuckyTreasure2Turntable.json"),
    /* 254 */ Copy("LuckyTreasure2Box.json"),
    /* 255 */ Copy("LuckyTreasure2Exchange.json"),
    /* 256 */ Copy("LuckyTreasure2Accumulate.json"),
    /* 257 */ Convert("RowsToCols2", {"PicturePuzzle.json"}, {"PicturePuzzle.json"}, [](Extraction& x) { RowsToCols2(x.In("PicturePuzzle.json"), true); }),
    /* 258 */ Copy("PicturePuzzleTask.json"),
    /* 259 */ Copy("PicturePuzzleReward.json"),
};
// clang-format on

}  // namespace

// Index and step number differ by one: entry 0 is step 1, and the numbers in the table's comments
// are for the reader only. The array has the fixed size kStepCount, so adding a row means raising
// that constant too. Too many rows do not compile, whereas too few compile and leave
// value-initialised steps at the end, which ExtractJson would run like the others.
const std::array<Step, kStepCount>& Steps() { return kSteps; }

// Runs one row on the caller's Extraction; i counts from 0 and must be below kStepCount, as the
// table access is unchecked. A step run alone sees only what x already holds: index 33, the shop
// step, needs the goods gathered by steps 11 to 33, and with a fresh x it would write a shop file
// without them. Running a gift converter twice on one x appends its goods twice.
void RunStep(Extraction& x, std::size_t i) {
  const Step& s = kSteps[i];
  // The step is announced before its work starts, under its number counted from 1. The number is
  // what tells rows apart, because names repeat: ExtractGiftGoods is both step 11 and step 13, and
  // RowsToCols2 stands for several tables.
  BeginStep(i + 1, s.name);
  // The kind is tested before the runner because copy rows have a null runner. With the two tests
  // swapped, each copy would be logged as not built and its file would not reach the output
  // folder.
  if (s.kind == StepKind::kCopy) {
    // Copy rows have no runner, so the path about to be read is passed on here. For the other
    // kinds RunStep names no file; their runners open what they need themselves.
    ReadingTable(x.In(s.name));
    // The target comes first and the source second. Both paths end in the same name and have the
    // same type, so a swap would compile and turn the copy round, from the output folder to the
    // downloads. The name needs no json ending, as sensitiveword.txt in step 244 shows.
    CopyFile(x.Out(s.name), x.In(s.name));
  } else if (!s.run) {
    // A convert or lookup row may be entered with a null runner. It is then logged and skipped and
    // the export goes on, but later steps miss what it would have supplied: with a null runner in
    // step 45, the reward boxes would stay unfilled for steps 46, 52, 53, 54 and 155.
    log::Warnf("step {} {} is not built yet: skipped", i + 1, s.name);
  } else {
    // What a runner hands on depends on the field. Steps 1, 9, 45 and 60 and the lookups assign,
    // so the last writer counts, while the gift converters add to a growing list. Step 187 ignores
    // x: LoadServerConfig finds its input through DownloadedFile and its output through
    // ServerJsonFile.
    s.run(x);
  }
  // All three branches meet here, so a skipped step is closed in the same way as one that ran. An
  // early return in a branch would leave a BeginStep without its EndStep.
  EndStep();
}

// Expects the settings to be stored and the downloads to be in place, which is why Start calls
// DownloadJson first.
void ExtractJson() {
  // One Extraction serves the whole run, so values set by early steps are still there for late
  // ones. It is a local object: a second export starts with a new one, and gift goods collected
  // before do not pile up.
  Extraction x(Settings());
  // The rows run one after another in table order, and several depend on it. Step 1 loads the base
  // data whose LimitgiftPerDayMaximum the shop step, 34, passes on; step 45 loads the reward
  // boxes, used as late as step 155; step 60 returns the antique levels that step 62 takes. Before
  // moving a row, look at the Extraction fields its runner reads or sets and at its x.Out paths.
  // Plain copies other than step 192 show no such tie in the table.
  for (std::size_t i = 0; i < kSteps.size(); ++i) RunStep(x, i);
}

}  // namespace vandrel::exportjson
