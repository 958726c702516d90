#include "vandrel/exportjson/steps.hpp"

#include "vandrel/exportjson/base_data.hpp"
#include "vandrel/exportjson/boss_base.hpp"
#include "vandrel/exportjson/copy.hpp"
#include "vandrel/exportjson/function_open.hpp"
#include "vandrel/exportjson/gift_center.hpp"
#include "vandrel/exportjson/gift_goods.hpp"
#include "vandrel/exportjson/holiday.hpp"
#include "vandrel/exportjson/player_level.hpp"
#include "vandrel/exportjson/server_config.hpp"
#include "vandrel/exportjson/shop.hpp"
#include "vandrel/exportjson/signin.hpp"
#include "vandrel/exportjson/typed_cells.hpp"
#include "vandrel/exportjson/vip_recharge.hpp"
#include "vandrel/exportjson/weekend_gift.hpp"
#include "vandrel/platform/fs/fs.hpp"
#include "vandrel/quorvel/log/log.hpp"

namespace vandrel::exportjson {

std::string Extraction::In(std::string_view name) const { return fs::Join(settings.jsonPath, name); }
std::string Extraction::Out(std::string_view name) const { return fs::Join(settings.serverJsonPath, name); }

namespace {

constexpr Names ToNames(std::initializer_list<std::string_view> list) {
  Names n{};
  std::size_t i = 0;
  for (auto s : list) n[i++] = s;
  return n;
}

constexpr Step Copy(std::string_view name) { return Step{StepKind::kCopy, name, ToNames({name}), ToNames({name}), nullptr}; }

constexpr Step Convert(std::string_view op, std::initializer_list<std::string_view> reads,
                       std::initializer_list<std::string_view> writes, void (*run)(Extraction&)) {
  return Step{StepKind::kConvert, op, ToNames(reads), ToNames(writes), run};
}

constexpr Step Lookup(std::string_view op, void (*run)(Extraction&)) { return Step{StepKind::kLookup, op, {}, {}, run}; }

// A gift converter's goods join the end of the gift goods list, shared, in the order returned.
void AppendGoods(Extraction& x, model::GoodsList goods) {
  x.gift_goods.insert(x.gift_goods.end(), std::make_move_iterator(goods.begin()), std::make_move_iterator(goods.end()));
}

// Role gifts count in all, not per day.
model::GoodsList AsTotalTimes(model::GoodsList goods) {
  for (auto& g : goods) {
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
    /*   2 */ Convert("ExtractRole", {"Role.json", "RoleMaterial.json", "RoleBreachMaterial.json", "exskill.json"}, {"Role.json", "roleBattleAttr.json"}, nullptr),
    /*   3 */ Convert("RoleAddupMaterials", {"RoleMaterial.json"}, {"RoleMaterial.json"}, nullptr),
    /*   4 */ Copy("RoleBreachMaterial.json"),
    /*   5 */ Convert("ExtractTalent", {"talent.json"}, {"talent.json"}, nullptr),
    /*   6 */ Convert("ExtractTalentCost", {"talentCost.json"}, {"talentCost.json"}, nullptr),
    /*   7 */ Convert("ExtractPlayer", {"playerLevel.json"}, {"playerLevel.json"}, [](Extraction& x) { ExtractPlayer(x.In("playerLevel.json")); }),
    /*   8 */ Convert("LoadFunctionOpen", {"FunctionOpen.json"}, {}, [](Extraction& x) { LoadFunctionOpen(x.In("FunctionOpen.json")); }),
    /*   9 */ Convert("ExtractGiftCenter", {"Giftcenter.json"}, {}, [](Extraction& x) { x.gift_centre = ExtractGiftCenter(x.In("Giftcenter.json")); }),
    /*  10 */ Lookup("GetDailyGiftType", [](Extraction& x) { x.gift_type = GetDailyGiftType(x.gift_centre); }),
    /*  11 */ Convert("ExtractGiftGoods", {"DailyGift.json"}, {}, [](Extraction& x) { AppendGoods(x, ExtractGiftGoods(x.In("DailyGift.json"), x.gift_type)); }),
    /*  12 */ Lookup("GetRoleGiftType", [](Extraction& x) { x.gift_type = GetRoleGiftType(x.gift_centre); }),
    /*  13 */ Convert("ExtractGiftGoods", {"RoleGift.json"}, {}, [](Extraction& x) { AppendGoods(x, AsTotalTimes(ExtractGiftGoods(x.In("RoleGift.json"), x.gift_type))); }),
    /*  14 */ Lookup("GetGiftType", [](Extraction& x) { x.gift_type = GetGiftType(x.gift_centre, "NewerGift"); }),
    /*  15 */ Convert("ExtractNewerGift", {"NewerGift.json"}, {}, [](Extraction& x) { AppendGoods(x, ExtractNewerGift(x.In("NewerGift.json"), x.gift_type)); }),
    /*  16 */ Convert("ExtractNewYearGift", {"Holiday9Gift.json"}, {}, nullptr),
    /*  17 */ Convert("ExtractYearFifteenGift", {"LanternFestivalGift.json"}, {}, nullptr),
    /*  18 */ Convert("ExtractHoliday38Gift", {"Holiday3_Gift.json"}, {}, nullptr),
    /*  19 */ Lookup("GetGiftType", [](Extraction& x) { x.gift_type = GetGiftType(x.gift_centre, "BuyOnceGetThreeDays"); }),
    /*  20 */ Convert("ExtractSpecialGift", {"BuyOnceGetThreeDays.json"}, {}, [](Extraction& x) { AppendGoods(x, ExtractSpecialGift(x.In("BuyOnceGetThreeDays.json"), x.gift_type)); }),
    /*  21 */ Convert("ExtractQingMingGift", {"Holiday10Gift.json"}, {}, nullptr),
    /*  22 */ Convert("ExtractTombSweepGift", {"LaborDayGift.json"}, {}, nullptr),
    /*  23 */ Convert("ExtractTombSweepGift", {"DragonBoatFestivalGift.json"}, {}, nullptr),
    /*  24 */ Convert("ExtractWeekendGift", {"WeekendGift.json"}, {"WeekendGiftAttr.json"}, [](Extraction& x) { AppendGoods(x, ExtractWeekendGift(x.In("WeekendGift.json"))); }),
    /*  25 */ Convert("ParseConfig", {"Weekend.json"}, {"Weekend.json"}, [](Extraction& x) { ParseConfig(x.In("Weekend.json")); }),
    /*  26 */ Convert("ExtractQiXiGift", {"QixiFestivalGift.json"}, {}, nullptr),
    /*  27 */ Convert("ExtractMoonFestivalGift", {"MoonFestivalGift.json"}, {}, nullptr),
    /*  28 */ Convert("ExtractBoxKeyGift", {"EquipBoxGiftPack.json"}, {}, nullptr),
    /*  29 */ Convert("ExtractEquipBoxBase", {"EquipBoxBase.json"}, {}, nullptr),
    /*  30 */ Convert("ExtractEndlessPassGift", {"EndlessPassportBase.json"}, {}, nullptr),
    /*  31 */ Convert("ExtractReturnGift", {"ReturnGift.json"}, {}, nullptr),
    /*  32 */ Convert("ExtractReturnGift", {"NewServerGift.json"}, {}, nullptr),
    /*  33 */ Convert("ExtractNewerBoxGift", {"FirstChargeGift.json"}, {}, nullptr),
    /*  34 */ Convert("ExtractShopGoods", {"shop.json", "PropsStore.json", "LimitGift.json"}, {"shop.json", "webproduct.json"}, [](Extraction& x) { ExtractShopGoods(x.In("shop.json"), x.In("PropsStore.json"), x.In("LimitGift.json"), x.gift_goods, x.base_config.LimitgiftPerDayMaximum); }),
    /*  35 */ Convert("ExportEquipBoxQuality", {"EquipBoxQuality.json"}, {"EquipBoxQuality.json"}, nullptr),
    /*  36 */ Convert("ExportMidEquipBoxDevelop", {"EquipBoxDevelop.json"}, {"EquipBoxDevelop.json"}, nullptr),
    /*  37 */ Copy("EquipBoxJackpot.json"),
    /*  38 */ Copy("EquipBoxWeightUp.json"),
    /*  39 */ Copy("EquipBoxBase.json"),
    /*  40 */ Copy("EquipBoxItmeJackpot.json"),
    /*  41 */ Copy("EquipmentQuality.json"),
    /*  42 */ Convert("ExtractDealer", {"dealer.json"}, {"dealer.json"}, nullptr),
    /*  43 */ Convert("ExtractDealerGoods", {"goods.json"}, {"goods.json"}, nullptr),
    /*  44 */ Convert("ExtractSignin", {"Sign.json"}, {"Sign.json"}, [](Extraction& x) { ExtractSignin(x.In("Sign.json")); }),
    /*  45 */ Convert("ExportRewardBox", {"RewardBox.json"}, {}, nullptr),
    /*  46 */ Convert("ExtractProcessAward", {"ProgressReward.json"}, {"ProgressReward.json"}, nullptr),
    /*  47 */ Convert("ExportDivinationBase", {"DivinationBase.json"}, {"DivinationBase.json"}, nullptr),
    /*  48 */ Convert("ExportDivinationItem", {"DivinationDetails.json", "DivinationBuff.json"}, {"DivinationItems.json"}, nullptr),
    /*  49 */ Convert("ExportPatrol", {"PatrolReward.json"}, {"PatrolReward.json"}, nullptr),
    /*  50 */ Convert("ExportPatrolRandItem", {"PatrolRewardList.json"}, {"PatrolRewardList.json"}, nullptr),
    /*  51 */ Convert("ExportPatrolBuff", {"PatrolAddList.json", "PatrolThreadAddList.json"}, {"PatrolAddList.json"}, nullptr),
    /*  52 */ Convert("ExportEndlessLevelPrize", {"EndlessLevelReward.json"}, {"EndlessLevelReward.json"}, nullptr),
    /*  53 */ Convert("ExportEndlessRankPrize", {"EndlessRankingReward.json"}, {"EndlessRankingReward.json"}, nullptr),
    /*  54 */ Convert("ExtractEndlessPassportList", {"EndlessPassportList.json"}, {"EndlessPassportList.json"}, nullptr),
    /*  55 */ Convert("ExtractEndlessLevelLimit", {"EndlessLevelUnlock.json"}, {"EndlessLevelUnlock.json"}, nullptr),
    /*  56 */ Convert("LoadEndlessBase", {"EndlessBase.json", "EndlessPassportBase.json"}, {"EndlessBase.json"}, nullptr),
    /*  57 */ Convert("ExtractHoliday", {"holiday.json"}, {"holiday.json"}, [](Extraction& x) { ExtractHoliday(x.In("holiday.json")); }),
    /*  58 */ Convert("ExtractVIPRecharge", {"VIPRecharge.json"}, {"VIPRecharge.json"}, [](Extraction& x) { ExtractVIPRecharge(x.In("VIPRecharge.json")); }),
    /*  59 */ Convert("ExtractAntique", {"antique.json"}, {"antique.json"}, nullptr),
    /*  60 */ Convert("ExtractAntiqueEnd", {"antiqueUpgrade.json"}, {"antiqueUpgrade.json"}, nullptr),
    /*  61 */ Convert("ExtractCurioBox", {"antiqueBox.json"}, {"antiqueBox.json"}, nullptr),
    /*  62 */ Convert("ExtractCurioEvaluate", {"antiqueAppraisal.json", "antiqueAppraisalCost.json"}, {"antiqueAppraisal.json"}, nullptr),
    /*  63 */ Convert("ExtractCurioEvent", {"antiqueEvent.json", "antiqueEventReward.json"}, {"antiqueEvent.json"}, nullptr),
    /*  64 */ Convert("ExtractCurioExchange", {"antiqueExchange.json", "antiqueExchangePrice.json"}, {"antiqueExchange.json"}, nullptr),
    /*  65 */ Copy("antiqueSynthetiseReward.json"),
    /*  66 */ Convert("ExtractPVPRankingReward", {"PVPRankingReward.json"}, {"PVPRankingReward.json"}, nullptr),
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
    /* 147 */ Convert("ExtractEquipmentV2", {"weapons.json", "wear.json"}, {"wear.json", "equipBattleAttr.json"}, nullptr),
    /* 148 */ Convert("ExtractBodyLeveUp", {"equipment_materials.json", "EquipmentPositionUpgrade.json"}, {"equipment_materials.json", "EquipmentPositionUpgrade.json", "stepBattleAttr.json"}, nullptr),
    /* 149 */ Copy("Gemstone.json"),
    /* 150 */ Copy("AccumulatedRecharge.json"),
    /* 151 */ Copy("AccumulatedConsumption.json"),
    /* 152 */ Copy("limit.json"),
    /* 153 */ Copy("GrowthFund.json"),
    /* 154 */ Copy("GrowthFundRecharge.json"),
    /* 155 */ Convert("ExtractPass", {"Pass.json", "PassReward.json"}, {"Pass.json", "PassReward.json"}, nullptr),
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
    /* 177 */ Convert("ExportTombSweep", {"TombSweepingDay.json"}, {"TombSweepingDay.json"}, nullptr),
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
    /* 213 */ Convert("ExtractTreasure", {"Treasure.json", "TreasureStar.json", "TreasureMaterial.json"}, {"treasureBattleAttr.json", "treasureAttr.json"}, nullptr),
    /* 214 */ Convert("ExtractActivityMultiple", {"activityMultiple.json"}, {"activityMultiple.json"}, nullptr),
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
    /* 230 */ Convert("ExtractKingSeason", {"KingSeasonWave.json"}, {"KingSeasonWave.json"}, nullptr),
    /* 231 */ Copy("MatchCombat.json"),
    /* 232 */ Copy("MatchDan.json"),
    /* 233 */ Copy("KingSeasonRobotExit.json"),
    /* 234 */ Copy("MoonFestivalGift.json"),
    /* 235 */ Convert("RowsToCols2", {"MoonFestival.json"}, {"MoonFestival.json"}, [](Extraction& x) { RowsToCols2(x.In("MoonFestival.json"), true); }),
    /* 236 */ Copy("MoonFestivallibrary.json"),
    /* 237 */ Copy("MoonFestivalAccumulate.json"),
    /* 238 */ Copy("MoonFestivalTask.json"),
    /* 239 */ Convert("MoonFestivalRankReward", {"MoonFestival.json", "MoonFestivalRankReward.json"}, {"MoonFestivalRankReward.json"}, nullptr),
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

const std::array<Step, kStepCount>& Steps() { return kSteps; }

void RunStep(Extraction& x, std::size_t i) {
  const Step& s = kSteps[i];
  if (s.kind == StepKind::kCopy) {
    CopyFile(x.Out(s.name), x.In(s.name));
    return;
  }
  if (!s.run) {
    log::Warnf("step {} {} is not built yet: skipped", i + 1, s.name);
    return;
  }
  s.run(x);
}

void ExtractJson() {
  Extraction x(Settings());
  for (std::size_t i = 0; i < kSteps.size(); ++i) RunStep(x, i);
}

}  // namespace vandrel::exportjson
