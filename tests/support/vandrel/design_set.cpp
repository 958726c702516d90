/*
 * Generates a full set of design tables as text from compact descriptions held in constexpr
 * arrays. Build walks kTables in order and picks a generator by remote name: RowTable for tables
 * with a column list, CellTableText for key and value tables, PlainTable for the rest, with the
 * word list and the server lists handled apart. DesignSet adds hand-written edge rows behind the
 * generated ones, while LargeDesignSet leaves those out and swaps some columns. The text depends
 * only on the arguments, so equal calls give equal sets. WriteDesignSet puts a set into a folder.
 */
#include "tests/support/vandrel/design_set.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>

namespace testsupport::vandrel {

namespace {

// Columns of a row table: "key:kind" separated by blanks. Kinds: I integer, S text, N text
// number, L integer list [id, count], P list of pairs, T list of reward triples, T1 one triple,
// T2 triples of items and equipment only, DT date-time text, D date text, C clock text, SL list
// of texts, E four-number entries, G1, G2, ... goods ids in a numbering of their own (so that
// goods of different tables do not collide); "key=json" puts that JSON value in every row.
struct RowSpec {
  // The remote name, spelled as in kTables before any '>'; a name that kTables lacks produces no
  // table.
  std::string_view name;
  // Parsed by RowTable on every build. Columns are split at single blanks, so a piece of a literal
  // that continues on the next line has to end with one, and the order here is the order of the
  // keys in each object.
  std::string_view columns;
};

// clang-format off
constexpr RowSpec kRowTables[] = {
  {"Role.json", "Role_type:I Role_name:S Role_gender:I Role_evolution=0 Role_star=5 Role_max_level=3 Role_skill:L "
                "skill_unlock_level:L unlock_cost:L StarUP_material:P Role_hp:I Role_hp_up:N Role_atk:I Role_atk_up:N "
                "Role_luk:N Role_crt:N Role_aspd:N Role_avd:N combatEffe:I combatEffe_up:N elementType:I "
                "elementDamage:I elementDamage_Levup:N goldEleDef:I goldEleDef_Levup:N woodEleDef:I woodEleDef_Levup:N "
                "waterEleDef:I waterEleDef_Levup:N fireEleDef:I fireEleDef_Levup:N soilEleDef:I soilEleDef_Levup:N"},
  {"RoleMaterial.json", "Role_level:I Level_material:P Breach=0"},
  {"RoleBreachMaterial.json", "Role_type:I Role_level:I Breach_material:P Breach=1"},
  {"exskill.json", "skill_id:I skill_group:I skill_type:I skill_level:I skill_unlock:I isall:I skill_value:L combatEffe:I"},
  {"Weapons.json", "bodyId:I id:I level_id:I name:S description:S star:I equiplev:I price:I skill:L combatEffe:I "
                   "combatEffe_up:N deco_material:P atk:I atk_Levup:N Atk_UP:N def:I def_Levup:N Def_UP:N blood:I "
                   "blood_Levup:N Blood_UP:N aspd:I Spd_UP:N Avd_UP:N Luk_UP:N Crt_UP:N Accu_UP:N shift:I role_ratio:N "
                   "Boss_UP:N Mon_UP:N"},
  {"Wear.json", "bodyId:I id:I level_id:I name:S description:S star:I equiplev:I price:I skill:L combatEffe:I "
                "combatEffe_up:N deco_material:P atk:I atk_Levup:N Atk_UP:N def:I def_Levup:N Def_UP:N blood:I "
                "blood_Levup:N Blood_UP:N aspd:I Spd_UP:N Avd_UP:N Luk_UP:N Crt_UP:N Accu_UP:N shift:I role_ratio:N "
                "Boss_UP:N Mon_UP:N"},
  {"EquipmentMaterials.json", "id:I bodyId:I level:I material:P"},
  {"EquipmentPositionUpgrade.json", "id:I bodyId:I star:I cost:P inlayNum:I gemstoneType:L combatEffe:I dps:I Atk_UP:N "
                                    "def:I Def_UP:N blood:I Blood_UP:N aspd:I Spd_UP:N Avd_UP:N Luk_UP:N Crt_UP:N "
                                    "Accu_UP:N shift:I Boss_UP:N Mon_UP:N"},
  {"talent.json", "talent_Id:I max_level:I value_up:N base_value:N combatEffe:I combatEffe_up:N"},
  {"talentCost.json", "times:I cost:P"},
  {"playerLevel.json", "level:I exp:I reward:T"},
  {"shop.json", "goods_id:G1 type:I ad_cd:I ad_times:I ad_type:I price_sever=[[1002,60]] content=[[1001,100]] "
                "give=[1001,1] double=0 platformGroupId:I"},
  {"dealer.json", "dealer_id:I dealer_name:S favorite=\"1,2\" Premium=\"10,20\" goods_num=\"3,5\""},
  {"goods.json", "id:I type_name=\"货币\" weight:I num_limit:I goods_num=\"1001,10,20\" weapon_level=\"1,10\""},
  {"Sign.json", "DaysString=\"第一天\" Reward:T Reward2:T"},
  {"ProgressReward.json", "ID:I DungeonsID:I Difficulty:I Node:I RewardList:E"},
  {"RewardBox.json", "ID:I RewardList:T"},
  {"DivinationBuff.json", "ID:I BUFFType:I BuffValue:I BuffTime:I BuffAddTime:I BuffAddNum:I"},
  {"DivinationBase.json", "BaseExpend:L UpExpend:I MaxExpend:I"},
  {"DivinationDetails.json", "ID:I BuffID:I FirstChance:I Weight:L"},
  {"PatrolAddList.json", "ID:I AddType:I ReferID:I Mode:I GoldAdd:I ExpAdd:I DiamondAdd:I MaterialAdd:I EquipAdd:I TimeAdd:I"},
  {"PatrolReward.json", "RankID:I DurationValue:I GoldID:I Gold:I RoleExpID:I RoleExp:I DiamondID:I Diamond:I MaterialID:I "
                        "MaterialValue:I EquipID:I EquipValue:I energy_stone_id:I energy_stone_value:I"},
  {"PatrolRewardList.json", "GroupID:I ItemID:I Weight:I"},
  {"PatrolThreadAddList.json", "ID:I AddType:I ReferID:I Mode:I GoldAdd:I ExpAdd:I DiamondAdd:I MaterialAdd:I EquipAdd:I "
                               "TimeAdd:I"},
  {"EndlessBase.json", "RankNum:I RankStatisticsRange:I DurationDays:I SettlementDays:I TurntableVacancy:I TurntableSlot:I "
                       "TurntableSkillList:L ExpPrice:L AExpBuyMax:I getSkillCost:P"},
  {"EndlessLevelReward.json", "ID:I LevelNum:I RewardList:T"},
  {"EndlessRankingReward.json", "ID:I MinRanking:I MaxRanking:I RankRewardList:T"},
  {"EndlessPassportBase.json", "GiftPackID:I GoodsType:I Name:S GetType:I Price:I RewardNum:I ReturnDiamond:I "
                               "AddPassportExp:I GetPassportExpRate:I"},
  {"EndlessPassportList.json", "ID:I NeedExp:I Ordinary:T1 Middle:T1 Senior:T1"},
  {"EndlessLevelUnlock.json", "Days:I UnlockNum:I"},
  {"holiday.json", "type:I start:D end:D"},
  {"VIPRecharge.json", "Shop_ID:I Daily_Recharge:P PatrolTime_Add:I PatrolReward_Add:I WearyValue_Add:I "
                       "ActivityFreeValue_Add:I ChapterDailyValue_Add:I ClimbDailyFreeValue_Add:I"},
  {"PropsStore.json", "Shop_ID:G2 Item_Type:I Price:L Output:L platformGroupId:I"},
  {"Giftcenter.json", "page_id:I gift_type:I page_content=\"DailyGift\" page_starttime:DT page_endtime:DT level_limit:I"},
  {"DailyGift.json", "gift_id:G4 gift_price:I gift_award:P gift_limit:I gift_start_time:DT gift_end_time:DT show_or_not:I "
                     "type:I platformGroupId:I giftGroup:L"},
  {"RoleGift.json", "gift_id:G5 gift_price:I gift_award:P gift_limit:I gift_start_time:DT gift_end_time:DT show_or_not:I "
                    "type:I platformGroupId:I giftGroup:L"},
  {"NewerGift.json", "gift_id:G6 gift_price:I gift_award:T gift_limit:I level_limit:I"},
  {"antique.json", "antiques_id:I antiques_type:I antiques_level:I is_synthesis:I price:L synthetiseRewardProbability:N"},
  {"antiqueBox.json", "box_type:I cost_energy:I cost_time:I CD:I get_item:L speed_up:L"},
  {"antiqueAppraisal.json", "antiques_id:I weight:I"},
  {"antiqueUpgrade.json", "antiques_id:I level:I upgrade_cost:L show_reward:L cd:I"},
  {"antiqueExchange.json", "number:I goods:L weight:I count:I minShowLevel:I"},
  {"antiqueExchangePrice.json", "number:I times:I price:L"},
  {"antiqueEvent.json", "serial_number:I cost:P city:SL other:P"},
  {"antiqueEventReward.json", "antiques_level:I reward:P weight:I"},
  {"PVPRankingReward.json", "type:I rankingUpperLimit:I rankingLowerLimit:I reward:T"},
  {"BossWarBase.json", "activityStartTime:C activityEndTime=\"21:30:00\" combatTime:I informationInterval:I "
                       "delaySendBroadcast:I monsterMinHPPercent:I"},
  {"LimitGift.json", "id:G3 type:I award:P price=[0,60]"},
  {"FunctionOpen.json", "id:I levelLimit:I"},
  {"Pass.json", "id:I activityTime:L buyVIPReward:P rewardId:I"},
  {"PassReward.json", "rewardId:I level:I Progress:I freeReward:T VIPReward:T"},
  {"Holiday9Gift.json", "gift_id:I gift_type:I gift_price:I gift_award:P gift_limit:I gift_start_time:DT gift_end_time:DT "
                        "show_or_not:I priceType:I cd:I platformGroupId:I"},
  {"LanternFestivalGift.json", "gift_id:I gift_type:I gift_price:I gift_award:P gift_limit:I gift_start_time:DT "
                               "gift_end_time:DT show_or_not:I priceType:I cd:I platformGroupId:I"},
  {"Holiday3_Gift.json", "gift_id:I gift_type:I gift_price:I gift_award:P gift_limit:I gift_start_time:DT gift_end_time:DT "
                         "show_or_not:I priceType:I cd:I"},
  {"BuyOnceGetThreeDays.json", "gift_id:G7 gift_price:I gift_award1:P maxLevel:I"},
  {"FirstChargeGift.json", "giftId:I giftType:I priceType:I price:I award1:P award2:P award3:P"},
  {"TombSweepingDay.json", "starttime:DT endtime=\"2024-04-06 23:59:59\" pray:P exchangeGoldCoin:L"},
  {"Holiday10Gift.json", "gift_id:I gift_type:I gift_price:I gift_award:P gift_limit:I gift_start_time:DT gift_end_time:DT "
                         "show_or_not:I priceType:I cd:I platformGroupId:I"},
  {"LaborDayGift.json", "gift_id:I gift_type:I gift_price:I gift_award:P gift_limit:I gift_start_time:DT gift_end_time:DT "
                        "show_or_not:I priceType:I cd:I platformGroupId:I"},
  {"ReturnGift.json", "gift_id:I gift_name:S gift_type:I priceType:I gift_price:I gift_award:P day:I gift_limit:I "
                      "show_or_not:I giftGroup:L"},
  {"NewServerGift.json", "gift_id:I gift_name:S gift_type:I priceType:I gift_price:I gift_award:P day:I gift_limit:I "
                         "show_or_not:I giftGroup:L"},
  {"DragonBoatFestivalGift.json", "gift_id:I gift_type:I gift_price:I gift_award:P gift_limit:I gift_start_time:DT "
                                  "gift_end_time:DT show_or_not:I priceType:I cd:I platformGroupId:I"},
  {"Treasure.json", "number:I quality:I name:S combatEffe:I combatEffe_up:N blood:I blood_Levup:N elementType:I "
                    "elementDamage:I elementDamage_Levup:N goldReduction:I goldReduction_Levup:N woodReduction:I "
                    "woodReduction_Levup:N waterReduction:I waterReduction_Levup:N fireReduction:I fireReduction_Levup:N "
                    "soilReduction:I soilReduction_Levup:N Now_Entries:S Next_Entries:S"},
  {"TreasureStar.json", "id:I number:I quality:I star:I name:S levelLimit=5 starUpCost:P starUpProbability:N luckyValue:L "
                        "skill:L nextSkill:L combatEffe:I blood:I elementDamage:I elementDamagePer:N goldEleDef:I "
                        "goldEleDefPer:N woodEleDef:I woodEleDefPer:N waterEleDef:I waterEleDefPer:N fireEleDef:I "
                        "fireEleDefPer:N soilEleDef:I soilEleDefPer:N Now_Entries:S Next_Entries:S"},
  {"TreasureMaterial.json", "level:I levelMaterial:P"},
  {"WeekendGift.json", "gift_id:G8 gift_name:S type:I sort:I week:I weight:I priceType:I original_price:I gift_price:I "
                       "discount:I gift_award:P gift_start_time:DT gift_end_time:DT gift_limit_type:L gift_limit:I "
                       "show_or_not:I"},
  {"activityMultiple.json", "ID:I rewardMultiple:N"},
  {"QixiFestivalGift.json", "gift_id:I gift_type:I gift_price:I gift_award:P gift_limit:I gift_start_time:DT "
                            "gift_end_time:DT show_or_not:I priceType:I cd:I platformGroupId:I"},
  {"KingSeasonWave.json", "levelId:I wave:I refresh:I integral:I monsterGroupId:P hpLevel:I atkLevel:I eleAtkLevel:I "
                          "goldEleDefLevel:I woodEleDefLevel:I waterEleDefLevel:I fireEleDefLevel:I soilEleDefLevel:I "
                          "eleResLevel:I repeat:I"},
  {"MoonFestivalGift.json", "gift_id:I gift_type:I gift_price:I gift_award:P gift_limit:I gift_start_time:DT "
                            "gift_end_time:DT show_or_not:I priceType:I cd:I platformGroupId:I"},
  {"MoonFestivalRankReward.json", "rankingUpperLimit:I rankingLowerLimit:I reward:T"},
  {"EquipBoxBase.json", "goods_id:I BoxType:I OpenProp:I"},
  {"EquipBoxDevelop.json", "BoxType:I Grade:I TotalEXP:I"},
  {"EquipBoxQuality.json", "BoxType:I Grade:I MaterialWeight:I Weight_1:I Weight_2:I Weight_3:I Weight_4:I Weight_5:I "
                           "Weight_6:I Weight_7:I Weight_8:I Weight_9:I Weight_10:I Weight_11:I Weight_12:I Weight_13:I "
                           "FloorsQuality:I"},
  {"EquipBoxGiftPack.json", "GiftPackID:I GoodsType:I BoxType:I PropList:P GetType:I Price:I LimitTimes:I AdCoolDown:I "
                            "platformGroupId:I"},
};
// clang-format on

// Rows added once (not scaled) after the generated ones: the cases the converters' rules single
// out, with ids of their own so that the shop file keeps each source's goods apart.
struct EdgeRows {
  // The remote name of a row table. Build looks at these entries only in its branch for names in
  // kRowTables, so an entry for a cell table or a copied one would add nothing.
  std::string_view name;
  // Without outer brackets and without a comma at either end: Build puts a comma in front and
  // inserts the text before the closing bracket. Where a list spans several raw strings, the comma
  // between two objects has to be inside one of them.
  std::string_view rows;  // JSON objects joined by commas
};

// clang-format off
constexpr EdgeRows kEdgeRows[] = {
  {"playerLevel.json", R"({"level":100,"exp":0,"reward":[]},)"
                       R"({"level":101,"exp":5,"reward":[[0,1001,0],[1,3001,2],[2,7,1],[],[1,5]]})"},
  {"Sign.json", R"({"DaysString":"第八天","Reward":[[2,5,1],[0,0,0]],"Reward2":[[2,5,1]]},)"
                R"({"DaysString":"第二天","Reward":[[0,1001,5,9]],"Reward2":[[1]]})"},
  {"holiday.json", R"({"type":9,"start":"2024-5-1","end":"2024-05-03"},{"type":10,"start":"2024-05-01","end":"2024-13-01"})"},
  {"FunctionOpen.json", R"({"id":1,"levelLimit":99})"},
  {"Giftcenter.json", R"({"page_id":50,"gift_type":12,"page_content":"RoleGift"},)"
                      R"({"page_id":51,"gift_type":13,"page_content":"NewerGift"},)"
                      R"({"page_id":52,"gift_type":14,"page_content":"BuyOnceGetThreeDays"},)"
                      R"({"page_id":53,"gift_type":99,"page_content":"dailygift"})"},
  {"DailyGift.json", R"({"gift_id":301,"gift_price":6,"gift_award":[[1001,5,7]],"gift_limit":3,"gift_start_time":"",)"
                     R"("gift_end_time":"2024-02-30 10:00:00","show_or_not":1,"type":0,"platformGroupId":2,"giftGroup":[4,2]},)"
                     R"({"gift_id":302,"gift_price":6,"gift_award":[[1001,5]],"show_or_not":0,"type":0})"},
  {"RoleGift.json", R"({"gift_id":401,"gift_price":30,"gift_award":[[1002,1]],"gift_limit":3,"show_or_not":1,"type":0,)"
                    R"("giftGroup":[4]})"},
  {"NewerGift.json", R"({"gift_id":501,"gift_price":1,"gift_award":[[0,1001,50],[1,10000001,2],[2,7,1]],"gift_limit":1,)"
                     R"("level_limit":3})"},
  {"BuyOnceGetThreeDays.json", R"({"gift_id":601,"gift_price":6,"gift_award1":[[10000001,1],[1001,5]],"maxLevel":50})"},
  {"WeekendGift.json", R"({"gift_id":701,"type":9,"week":6,"weight":10,"priceType":2,"gift_price":30,)"
                       R"("gift_award":[[1001,1]],"gift_limit_type":[1,3],"gift_limit":2,"show_or_not":1},)"
                       R"({"gift_id":702,"type":9,"priceType":1002,"gift_price":30,"gift_limit_type":[],"show_or_not":0})"},
  {"shop.json", R"({"goods_id":101,"type":3,"price_sever":[[1002,60],[1002,300]],"content":[[1001,100],[1001,600]],)"
                R"("give":[1001],"double":1},)"
                R"({"goods_id":102,"type":7,"price_sever":[],"content":[[0,1001,5],[1,10000001,2]]},)"
                R"({"goods_id":103,"type":3,"price_sever":[[-5,10]],"content":[[1001,5],[0,7,7]],"give":[200001,1]},)"
                R"({"goods_id":301,"type":3,"price_sever":[[1002,1]],"content":[[1001,1]]},)"
                R"({"goods_id":101,"type":3,"price_sever":[[1002,60],[1002,300]],"content":[[1001,100],[1001,600]]})"},
  {"PropsStore.json", R"({"Shop_ID":201,"Item_Type":2,"Price":[-1,20],"Output":[1003,2]},)"
                      R"({"Shop_ID":202,"Item_Type":2,"Price":[5],"Output":[1003,1,9]})"},
  {"LimitGift.json", R"({"id":801,"type":5,"award":[[1001,1],[],[10000001,2]],"price":[1,60]},)"
                     R"({"id":802,"type":5,"award":[[1001,1]],"price":[60]},)"
                     R"({"id":803,"type":5,"award":[[],[]],"price":[0,1]},)"
                     R"({"id":804,"type":5,"award":[[1001,1]],"price":[5,60]})"},
  {"VIPRecharge.json", R"({"Shop_ID":0,"Daily_Recharge":[[1001,5,9],[1002,1]]})"},
};
// clang-format on

// The roles, treasures, equipment and talents: a role of two stars with a breach and skills, rows
// whose parts do not fit the packed role id, the level-0 treasure star, weapon rows without a
// model or sharing a wear row's id, an unreadable role ratio, talents and costs that fail their
// checks, and a divination entry without its buff.
// clang-format off
constexpr EdgeRows kRoleEquipmentEdgeRows[] = {
  {"Role.json", R"({"Role_type":7001,"Role_name":"边缘 <&>","Role_gender":1,"Role_evolution":0,"Role_star":1,)"
                R"("Role_max_level":2,"Role_skill":[70011],"skill_unlock_level":[2],"unlock_cost":[3001,50],)"
                R"("StarUP_material":[[3002,5]],"Role_hp":100,"Role_hp_up":"2.5","Role_atk":10,"Role_atk_up":"1"},)"
                R"({"Role_type":7001,"Role_name":"边缘 <&>","Role_evolution":1,"Role_star":1,"Role_max_level":2,)"
                R"("Role_skill":[70011],"skill_unlock_level":[1],"Role_hp":200,"Role_hp_up":"","Role_atk":20,"Role_atk_up":"1"},)"
                R"({"Role_type":7002,"Role_evolution":10000,"Role_max_level":1})"},
  {"RoleBreachMaterial.json", R"({"Role_type":7001,"Role_level":1,"Breach_material":[[3003,1]],"Breach":1},)"
                              R"({"Role_type":7001,"Role_level":2,"Breach_material":[[3003,2]],"Breach":10})"},
  {"exskill.json", R"({"skill_id":700110,"skill_group":70011,"skill_unlock":0},{"skill_id":700111,"skill_group":70011,"skill_unlock":1})"},
  {"Treasure.json", R"({"number":7001,"combatEffe":10,"combatEffe_up":"x","blood":100,"blood_Levup":"1.5"},)"
                    R"({"number":7001,"combatEffe":99,"blood":999})"},
  {"TreasureStar.json", R"({"id":700100,"number":7001,"star":0,"levelLimit":0,"starUpCost":[[3001,1]],"starUpProbability":"-1"},)"
                        R"({"id":701100,"number":7001,"star":1,"levelLimit":2,"starUpProbability":"0","blood":20},)"
                        R"({"id":709100,"number":7999,"star":1,"levelLimit":2})"},
  {"TreasureMaterial.json", R"({"level":0,"levelMaterial":[[3005,1]]})"},
  {"Weapons.json", R"({"bodyId":7,"id":0,"level_id":7000001,"star":1},{"bodyId":7,"id":7,"level_id":7000002,"star":1})"},
  {"Wear.json", R"({"bodyId":7,"id":7,"level_id":7000002,"star":1,"deco_material":[[3001]]},)"
                R"({"bodyId":7,"id":7,"level_id":7000003,"star":2,"deco_material":[[3001,5,9]],"role_ratio":"abc"})"},
  {"EquipmentPositionUpgrade.json", R"({"id":7001,"bodyId":7,"star":9,"cost":[[3001,1]]})"},
  {"talent.json", R"({"talent_Id":70,"max_level":5,"value_up":"abc"},{"talent_Id":70,"max_level":5,"value_up":"0.5"})"},
  {"talentCost.json", R"({"times":0})"},
  {"DivinationDetails.json", R"({"ID":7001,"BuffID":7999,"FirstChance":1,"Weight":[1,2]})"},
  {"DivinationBuff.json", R"({"ID":1,"BUFFType":9,"BuffValue":9})"},
};
// clang-format on

// Tables that hold exactly one row whatever the scale.
constexpr std::string_view kOneRowTables[] = {"BossWarBase.json"};

// Chooses the builder of a cell table in CellTableText and, through UnknownToConverter, the
// formats left out of the large set. kHoliday cells carry a group and a flag besides key, format
// and value; the other two kinds have the same shape and differ in the cells they hold.
enum class CellTable { kParse, kHoliday, kTyped };

struct CellSpec {
  std::string_view name;
  CellTable kind;
};

// Build checks kRowTables first, so a name listed there as well would be written as a row table
// and its entry here never used. A kTyped table without a branch of its own in TypedCells gets the
// common list, so adding one needs no more than a line here and its name in kTables.
constexpr CellSpec kCellTables[] = {
    {"Weekend.json", CellTable::kParse},         {"AdvertisementBace.json", CellTable::kParse},
    {"Worship.json", CellTable::kParse},         {"LanternFestival.json", CellTable::kHoliday},
    {"Holiday3.json", CellTable::kHoliday},      {"Holiday10.json", CellTable::kHoliday},
    {"LaborDay.json", CellTable::kHoliday},      {"DragonBoatFestival.json", CellTable::kHoliday},
    {"Holiday9.json", CellTable::kTyped},        {"QixiFestival.json", CellTable::kTyped},
    {"KingSeason.json", CellTable::kTyped},      {"MoonFestival.json", CellTable::kTyped},
    {"Return.json", CellTable::kTyped},          {"NewServer.json", CellTable::kTyped},
    {"FirstCharge.json", CellTable::kTyped},     {"LuckyTreasure2.json", CellTable::kTyped},
    {"PicturePuzzle.json", CellTable::kTyped},   {"base_data.json", CellTable::kTyped},
    {"antiqueAppraisalCost.json", CellTable::kTyped},
};

// Every remote name of the download list in its order, local names where they differ.
constexpr std::string_view kTables[] = {
    "Role.json", "RoleMaterial.json", "RoleBreachMaterial.json", "exskill.json", "Weapons.json>weapons.json",
    "Wear.json>wear.json", "EquipmentMaterials.json>equipment_materials.json", "EquipmentPositionUpgrade.json",
    "Gemstone.json", "talent.json", "talentCost.json", "playerLevel.json", "Sbox.json", "shop.json", "dealer.json",
    "goods.json", "item.json", "activity.json", "activityDifficulty.json", "MuGui.json", "YuanGui.json", "getExp.json",
    "dealerTime.json", "Sign.json", "ProgressReward.json", "RewardBox.json", "chapter.json", "DivinationBuff.json",
    "DivinationBase.json", "DivinationDetails.json", "DivinationSingle.json", "PatrolAddList.json", "PatrolReward.json",
    "PatrolRewardList.json", "PatrolThreadAddList.json", "base_data.json", "EndlessBase.json",
    "EndlessLevelReward.json", "EndlessRankingReward.json", "EndlessWeeklyTasksReward.json",
    "EndlessPassportBase.json", "EndlessPassportList.json", "EndlessLevelUnlock.json", "Mail.json", "holiday.json",
    "VIPRecharge.json", "PropsStore.json", "TaskList.json", "TaskReward.json", "TaskRewardList.json",
    "LevelMopup.json", "AwardType.json", "Awardnum.json", "Giftcenter.json", "DailyGift.json", "RoleGift.json",
    "InvitationGift.json", "NewerGift.json", "Playerbox.json", "PlayerBoxBase.json", "PlayerGiveList.json",
    "antique.json", "antiqueBox.json", "antiqueAppraisalCost.json", "antiqueAppraisal.json", "antiqueUpgrade.json",
    "antiqueExchange.json", "antiqueExchangePrice.json", "antiqueEvent.json", "antiqueEventReward.json",
    "antiqueSynthetiseReward.json", "LuckyTreasureBox.json", "LuckyTreasureExchange.json", "LuckyTreasureOpen.json",
    "LuckyTreasure.json", "Activity2.json", "Activity2RankingReward.json", "PVPDrop.json", "PVP.json",
    "PVPRankingReward.json", "PVPExchange.json", "PVPBUFF.json", "PVPAttributeFix.json", "Monster.json",
    "randRoom.json", "randMonster.json", "monsterReward.json", "itemLibrary.json", "EndlessMapRandom.json",
    "EndlessMonsterRandom.json", "EndlessMonsterRandomLoop.json", "RoomLevel.json", "RecordFixedBox.json",
    "RecordRandomBox.json", "box.json", "RandomBox.json", "boxReward.json", "RecordGhost.json", "Ghost.json",
    "MuGuiList.json", "DuGui.json", "DuGuiList.json", "EndlessRecordGhost.json", "ClimbBase.json", "ClimbFloor.json",
    "ClimbRoom.json", "RecordSecretArea.json", "QuestGuiList.json", "QuestGuiSkillList.json", "ConvenientGet.json",
    "AdvertisementDouble.json", "IdiomDayReward.json", "IdiomLevel.json", "IdiomBase.json",
    "ConvenientGetRecovery.json", "BossWarBase.json", "BossWarExchange.json", "BossWarKillReward.json",
    "BossWarMonster.json", "BossWarMonsterUp.json", "BossWarOtherReward.json", "BossWarRankReward.json",
    "Broadcast.json", "Skill.json", "LuckyTreasure2.json", "LuckyTreasure2Open.json", "LuckyTreasure2Turntable.json",
    "LuckyTreasure2Box.json", "LuckyTreasure2Exchange.json", "LuckyTreasure2Accumulate.json", "PicturePuzzle.json",
    "PicturePuzzleTask.json", "PicturePuzzleReward.json", "SevenDaysActivityTaskList.json",
    "SevenDaysActivityReward.json", "LimitGift.json", "FunctionOpen.json", "AccumulatedRecharge.json",
    "AccumulatedConsumption.json", "limit.json", "GrowthFund.json", "GrowthFundRecharge.json", "Pass.json",
    "PassReward.json", "GuideGoods.json", "Holiday9Gift.json", "Holiday9.json", "Holiday9library.json",
    "Holiday9MonsterDrop.json", "Holiday9Monster.json", "Holiday9MonsterUp.json", "Holiday9Rank.json",
    "Holiday9Task.json", "Synthesis.json", "LanternFestival.json", "LanternFestivalGift.json",
    "LanternFestivalLibrary.json", "LanternFestivalExchange.json", "LanternFestivalRank.json", "PlayerExchange.json",
    "PlayerRecovery.json", "Holiday3_Gift.json", "Holiday3_Intimacy.json", "Holiday3.json", "Holiday3_Rank.json",
    "Holiday3_RewardLibrary.json", "Holiday3_SpecialLibrary.json", "BuyOnceGetThreeDays.json", "FirstChargeGift.json",
    "FirstCharge.json", "TombSweepingMuGuiList.json", "TombSweepingDuGuiList.json", "TombSweepingDayRank.json",
    "TombSweepingDayLibrary.json", "TombSweepingDayGift.json", "TombSweepingDayExchange.json", "TombSweepingDay.json",
    "Holiday10.json", "Holiday10Gift.json", "Holiday10Library.json", "Holiday10Exchange.json", "Holiday10Rank.json",
    "Item_Gift.json", "GiftLibrary.json", "AdvertisementUserType.json", "AdvertisementCD.json",
    "AdvertisementBace.json", "LaborDay.json", "LaborDayBuff.json", "LaborDayEvent.json", "LaborDayGift.json",
    "LaborDayRank.json", "LaborDayRewardLibrary.json", "LaborDayRole.json", "LaborDayStreet.json",
    "LaborDayTask.json", "LaborDayTask2.json", "Return.json", "ReturnTask.json", "ReturnGift.json",
    "ReturnReward.json", "NewServer.json", "NewServerGift.json", "Worship.json", "WorshipReward.json",
    "WorshipBroadcast.json", "BroadcastValue.json", "TextColor.json", "DragonBoatFestival.json",
    "DragonBoatFestivalGift.json", "DragonBoatFestivalRank.json", "DragonBoatFestivalReward.json",
    "DragonBoatFestivalTask.json", "Treasure.json", "TreasureStar.json", "TreasureMaterial.json", "Weekend.json",
    "WeekendGift.json", "activityMultiple.json", "activityWeekRewards.json", "QixiFestivalGift.json",
    "QixiFestival.json", "QixiFestivallibrary.json", "QixiFestivalRankReward.json", "QixiFestivalTaskReward.json",
    "QixiFestivalTask2.json", "Collocation.json", "KingSeason.json", "KingSeasonCycle.json", "KingSeasonTask.json",
    "KingSeasonDan.json", "KingSeasonMap.json", "KingSeasonWave.json", "KingSeasonSkill.json", "KingSeasonRank.json",
    "MatchCombat.json", "MatchDan.json", "KingSeasonRobotExit.json", "MoonFestivalGift.json", "MoonFestival.json",
    "MoonFestivallibrary.json", "MoonFestivalAccumulate.json", "MoonFestivalTask.json", "MoonFestivalRankReward.json",
    "EquipBoxBase.json", "EquipBoxDevelop.json", "EquipBoxJackpot.json", "EquipBoxQuality.json",
    "EquipBoxWeightUp.json", "EquipBoxGiftPack.json", "EquipBoxItmeJackpot.json", "EquipmentQuality.json",
    "RoleResetExpend.json", "PlatformGroup.json", "Exterior.json", "DyPush.json", "sensitiveword.txt",
};

// Tables a converter reads; every other table is only copied (or fetched and never read).
const std::set<std::string_view>& ConverterInputs() {
  // Built once, on the first call, from the two arrays that decide which tables get generated rows
  // or cells. The views point into string literals and stay valid for the whole run. Adding a
  // table to either array therefore also moves it out of the plain copies that IsPlainCopyTable
  // reports.
  static const std::set<std::string_view> names = [] {
    std::set<std::string_view> s;
    for (const auto& r : kRowTables) s.insert(r.name);
    for (const auto& c : kCellTables) s.insert(c.name);
    return s;
  }();
  return names;
}

std::string Value(std::string_view kind, std::size_t row) {
  std::string n = std::to_string(row + 1);
  if (kind == "I") return n;
  // Each G number has a range of a million ids: G3 in row 0 gives 3000001 and in row 999999 gives
  // 4000000, and G4 starts at 4000001. Two tables stay apart while neither has more than a million
  // rows. The length test keeps a bare G from reaching stoul, which would throw on a text without
  // digits.
  if (kind.size() >= 2 && kind[0] == 'G')
    return std::to_string(std::stoul(std::string(kind.substr(1))) * 1000000 + row + 1);
  if (kind == "S") return "\"名称" + n + " <a&b>\"";
  if (kind == "N") return "\"" + n + ".5\"";
  if (kind == "L") return "[1001," + n + "]";
  if (kind == "P") return "[[1001," + n + "],[1002,1]]";
  // Three triples that differ in their first number, 0, 1 and 2; only the first triple changes
  // with the row. T2 below is the same list without the last triple.
  if (kind == "T") return "[[0,1001," + n + "],[1,10000001,1],[2,1,1]]";
  if (kind == "T1") return "[0,1001," + n + "]";
  if (kind == "T2") return "[[0,1001," + n + "],[1,10000001,1]]";
  if (kind == "E") return "[[1,0,1001," + n + "],[2,1,10000001,1]]";
  if (kind == "DT") return "\"2024-01-05 10:00:00\"";
  // The remainder keeps the day a single digit, which the fixed 0 in front relies on: row 8 gives
  // 2024-05-09 and row 9 starts again at 2024-05-01. Dates of this kind therefore repeat from the
  // tenth row on.
  if (kind == "D") return "\"2024-05-0" + std::to_string(1 + row % 9) + "\"";
  if (kind == "C") return "\"20:00:00\"";
  if (kind == "SL") return "[\"北京\",\"上海\"]";
  // A misspelt kind stops the build of the set at the first row, instead of leaving broken JSON in
  // a table.
  throw std::logic_error("unknown column kind " + std::string(kind));
}

std::string RowTable(std::string_view columns, std::size_t rows) {
  std::vector<std::pair<std::string, std::string>> cols;  // key, kind or "=json"
  std::size_t i = 0;
  while (i < columns.size()) {
    std::size_t j = columns.find(' ', i);
    // Finding =" before the next blank means that this column, and not a later one, has a quoted
    // value. The end then moves behind the closing quote: in endtime="2024-04-06 23:59:59" pray:P
    // the first blank lies inside the time and must not split it. The value itself cannot hold an
    // escaped quote, and a fixed value that does not start with a quote cannot hold blanks.
    if (std::size_t q = columns.find("=\"", i); q != std::string_view::npos && q < j)
      j = columns.find('"', q + 2) + 1;  // a quoted value may hold blanks
    if (j == std::string_view::npos || j > columns.size()) j = columns.size();
    std::string_view col = columns.substr(i, j - i);
    std::size_t eq = col.find('='), colon = col.find(':');
    // Whichever sign comes first decides. A fixed value may hold colons, as "21:30:00" does, so a
    // colon alone does not make a column a generated one. The fixed value keeps its = in front as
    // a mark for the second pass, since no kind begins with that sign.
    if (eq != std::string_view::npos && (colon == std::string_view::npos || eq < colon))
      cols.emplace_back(std::string(col.substr(0, eq)), std::string(col.substr(eq)));
    else
      cols.emplace_back(std::string(col.substr(0, colon)), std::string(col.substr(colon + 1)));
    // Skips exactly one blank. A doubled one would give a column with an empty key and an empty
    // kind, and Value throws for that kind.
    i = j + 1;
  }
  std::string out = "[";
  for (std::size_t r = 0; r < rows; ++r) {
    if (r) out += ",";
    out += "{";
    for (std::size_t c = 0; c < cols.size(); ++c) {
      if (c) out += ",";
      out += "\"" + cols[c].first + "\":";
      // Drops the mark and writes the fixed value as it stands; it has to be valid JSON because
      // nothing checks it here. Everything else is a kind for Value.
      out += cols[c].second[0] == '=' ? cols[c].second.substr(1) : Value(cols[c].second, r);
    }
    out += "}";
  }
  return out + "]";
}

// Writes one setting as an object with three string members. The value is text whatever the format
// says, so a list is a JSON string that itself holds JSON. Cell("n1", "INT", "1") gives
// {"key":"n1","format":"INT","value":"1"}. Key and format are copied unescaped and must be free of
// quotes and backslashes.
std::string Cell(std::string_view key, std::string_view format, std::string_view value) {
  std::string v;
  for (char c : value) {
    // Only these two need escaping in the values used here, which hold no control characters;
    // other bytes, UTF-8 included, pass through unchanged. The value ["x"] comes out as [\"x\"].
    if (c == '"' || c == '\\') v += '\\';
    v += c;
  }
  return "{\"key\":\"" + std::string(key) + "\",\"format\":\"" + std::string(format) + "\",\"value\":\"" + v + "\"}";
}

std::string HolidayCell(std::string_view group, std::string_view key, std::string_view format, std::string_view value,
                        int on) {
  std::string c = Cell(key, format, value);
  // Takes off the closing brace so that the two extra members can follow; this relies on Cell
  // ending its object with nothing behind the brace. The group goes out as a string and the flag
  // as a number: group 1 and on 1 give "holidayType":"1","effectiveOrNot":1.
  c.pop_back();
  return c + ",\"holidayType\":\"" + std::string(group) + "\",\"effectiveOrNot\":" + std::to_string(on) + "}";
}

std::string JoinRows(const std::vector<std::string>& rows) {
  std::string out = "[";
  for (std::size_t i = 0; i < rows.size(); ++i) out += (i ? "," : "") + rows[i];
  return out + "]";
}

// Cells for the kTyped tables. Three tables have keys of their own and are told apart by remote
// name; every other name gets the common list at the end, which has one cell of each of twelve
// formats. These cells are in the small and the large set alike, because UnknownToConverter drops
// nothing from a kTyped table.
std::vector<std::string> TypedCells(std::string_view name) {
  if (name == "base_data.json")
    return {Cell("patrol_open_level", "INT", "10"), Cell("equipment_disassemble_ratio", "FLOAT", "0.3"),
            Cell("gold_not_enough", "INTARR", "[1002,10]"), Cell("refresh_skill_price", "INTARR", "[10,20,30]"),
            Cell("seven_days_activity_time", "INT", "7"), Cell("attack_compensate", "FLOAT", "1.5"),
            Cell("limitgift_per_day_maximum", "INT", "5"),
            Cell("limitGiftTypePerDayMaximum", "INTARRS", "[[1,2],[2,3]]"),
            Cell("pass_buy_progress_minimum", "INT", "1"), Cell("pass_buy_progress_maximum", "INT", "10"),
            Cell("pass_buy_progress_expend", "INTARR", "[1002,100]"),
            Cell("dy_startGameReward", "INTARRS", "[[1001,100]]"), Cell("wx_startGameReward", "INTARRS", "[[1001,100]]"),
            Cell("changeName", "INTARR", "[1,2]"), Cell("nameMaxLength", "INT", "12")};
  if (name == "MoonFestival.json")
    return {Cell("cost", "INTARR", "[1002,10]"), Cell("endTime", "STRING", "2024-09-20 00:00:00"),
            Cell("exchangeGoldCoin", "INTARR", "[1001,5]"), Cell("likeNum", "INTARR", "[1,2]"),
            Cell("likeReward", "INTARRS", "[[1001,1]]"), Cell("name", "STRING", "中秋"),
            Cell("rankingParticipationReward", "INTARRS", "[[0,1001,100]]"), Cell("show", "INTARR", "[1]"),
            Cell("showEndTime", "STRING", "2024-09-21 00:00:00"), Cell("special", "INTARR", "[1]"),
            Cell("specialReward", "INTARRS", "[[1001,2]]"), Cell("startTime", "STRING", "2024-09-10 00:00:00"),
            Cell("help", "STRING", "说明 <b>&</b>")};
  if (name == "antiqueAppraisalCost.json")
    return {Cell("antiqueAppraisalCost", "INTARRS", "[[1001,10],[1002,1]]"),
            Cell("antiqueShowBaseReward", "FLOAT", "0.25"), Cell("antiqueShowBaseRewardCD", "INT", "60")};
  // Several values sit at the edge of number handling: 9007199254740993 is 2 to the power 53 plus
  // 1, which a double cannot hold (it becomes 9007199254740992), and 1e-7 is written with an
  // exponent. The title holds quotes, which Cell escapes, and texts has an empty inner list.
  return {Cell("openLevel", "INT", "10"), Cell("rate", "FLOAT", "0.1"), Cell("title", "STRING", "活动 <1> & \"2\""),
          Cell("items", "ARR", "[1,2,3]"), Cell("ids", "INTARR", "[9007199254740993]"),
          Cell("rates", "FLOATARR", "[0.5,1e-7,2]"), Cell("names", "STRINGARR", "[\"甲\",\"乙\"]"),
          Cell("rewards", "ARRS", "[[1001,5],[1002,1]]"), Cell("groups", "INTARRS", "[[1,2],[3]]"),
          Cell("weights", "FLOATARRS", "[[0.25],[1.5,2]]"), Cell("texts", "STRINGARRS", "[[\"a\"],[]]"),
          Cell("flag", "BOOL", "true")};
}

// The same twelve formats as the common list of TypedCells, with other values. FLOATARRS and BOOL
// are the two that the large set drops, so only ten of these cells reach it.
std::vector<std::string> ParseCells() {
  // Several spellings here could change in a rewrite: 2.50 ends in a zero, and items holds an
  // object with its keys out of alphabetical order and the numbers 1.0 and 1e2. The escape in the
  // title is resolved by C++, so the line separator U+2028 itself goes into the text.
  return {Cell("openLevel", "INT", "10"), Cell("rate", "FLOAT", "2.50"), Cell("title", "STRING", "周末 <b> & \u2028"),
          Cell("items", "ARR", "[1,\"a\",{\"b\":1,\"a\":[1.0,1e2]}]"), Cell("ids", "INTARR", "[1,2,3]"),
          Cell("rates", "FLOATARR", "[0.1,2]"), Cell("names", "STRINGARR", "[\"x\",\"y\"]"),
          Cell("rewards", "ARRS", "[[1001,5],[\"x\"]]"), Cell("groups", "INTARRS", "[[1,100],[2,5]]"),
          Cell("texts", "STRINGARRS", "[[\"a\"],[\"b\",\"c\"]]"), Cell("weights", "FLOATARRS", "[[0.5]]"),
          Cell("flag", "BOOL", "1")};
}

// Covers different mixes of the flag: group 1 has several cells with effectiveOrNot 1 and one with
// 0, group 2 has only cells with 1, and the only cell of group 3 has 0. The extra cells of a
// larger scale use groups named g0 to g49 and do not mix with these.
std::vector<std::string> HolidayCells() {
  return {HolidayCell("1", "openLevel", "INT", "10", 1),       HolidayCell("1", "rate", "FLOAT", "0.5", 1),
          HolidayCell("1", "title", "STRING", "元宵 <&>", 1),  HolidayCell("1", "ids", "INTARR", "[1,2,3]", 1),
          HolidayCell("1", "rates", "FLOATARR", "[1.5]", 1),   HolidayCell("1", "groups", "INTARRS", "[[1,2],[3]]", 1),
          HolidayCell("1", "weights", "FLOATARRS", "[[0.5]]", 1), HolidayCell("1", "names", "STRINGARR", "[\"a\"]", 1),
          HolidayCell("1", "off", "INT", "1", 0),               HolidayCell("2", "items", "ARR", "[1,\"a\"]", 1),
          HolidayCell("2", "rewards", "ARRS", "[[1001,5]]", 1), HolidayCell("3", "hidden", "INT", "1", 0),
          HolidayCell("", "plain", "INT", "7", 1)};
}

// The large set's columns: where the generated value of a column is one its converter rejects,
// or its goods would share ids with another table's, the column as the large set writes it.
struct CleanColumn {
  // The column is matched as text, key and kind together, and its first occurrence is replaced, so
  // it has to be long enough to hit the right place. Entries for one table apply one after the
  // other to the same list: Reward:T becomes Reward:T2 in Sign.json, and Reward2:T is then
  // searched in the changed list.
  std::string_view table, column, replacement;
};
// clang-format off
constexpr CleanColumn kCleanColumns[] = {
  {"Sign.json", "Reward:T", "Reward:T2"},
  {"Sign.json", "Reward2:T", "Reward2:T2"},
  {"goods.json", "goods_num=\"1001,10,20\"", "goods_num=\"10,20,5\""},
  {"Holiday9Gift.json", "gift_id:I", "gift_id:G10"},
  {"LanternFestivalGift.json", "gift_id:I", "gift_id:G11"},
  {"Holiday3_Gift.json", "gift_id:I", "gift_id:G12"},
  {"Holiday10Gift.json", "gift_id:I", "gift_id:G13"},
  {"LaborDayGift.json", "gift_id:I", "gift_id:G14"},
  {"DragonBoatFestivalGift.json", "gift_id:I", "gift_id:G15"},
  {"QixiFestivalGift.json", "gift_id:I", "gift_id:G16"},
  {"MoonFestivalGift.json", "gift_id:I", "gift_id:G17"},
  {"ReturnGift.json", "gift_id:I", "gift_id:G18"},
  {"NewServerGift.json", "gift_id:I", "gift_id:G19"},
  {"FirstChargeGift.json", "giftId:I", "giftId:G20"},
  {"EquipBoxGiftPack.json", "GiftPackID:I", "GiftPackID:G21"},
  {"EquipBoxBase.json", "goods_id:I", "goods_id:G22"},
  {"EndlessPassportBase.json", "GiftPackID:I", "GiftPackID:G23"},
};
// clang-format on

// Rows the large set adds to the generated ones: the gift centre pages the look-ups ask for.
constexpr EdgeRows kCleanRows[] = {
  {"Giftcenter.json", R"({"page_id":50,"gift_type":12,"page_content":"RoleGift"},)"
                      R"({"page_id":51,"gift_type":13,"page_content":"NewerGift"},)"
                      R"({"page_id":52,"gift_type":14,"page_content":"BuyOnceGetThreeDays"})"},
};

// Returns the column list of a table with its replacements made; a table without entries comes
// back unchanged. FirstChargeGift.json, for one, gets giftId:G20 for giftId:I, so its first row
// has the id 20000001 instead of 1.
std::string CleanColumns(std::string_view table, std::string_view columns) {
  std::string out(columns);
  for (const auto& c : kCleanColumns) {
    if (c.table != table) continue;
    std::size_t at = out.find(c.column);
    // Ties the two arrays together: whoever renames a column in kRowTables and forgets its entry
    // in kCleanColumns gets this error from LargeDesignSet, not a large set that quietly keeps the
    // old column.
    if (at == std::string::npos) throw std::logic_error("no column " + std::string(c.column) + " in " + std::string(table));
    out.replace(at, c.column.size(), c.replacement);
  }
  return out;
}

// A cell of a kind its table's converter does not handle (logged as an error).
bool UnknownToConverter(CellTable kind, std::string_view cell) {
  // Looks for the format with its quotes on both sides, so it matches as a whole and a STRINGARRS
  // cell is no match for STRINGARR. Text inside a value cannot match, because Cell puts a
  // backslash before every quote there.
  auto is = [&](std::string_view format) { return cell.find("\"format\":\"" + std::string(format) + "\"") != cell.npos; };
  if (kind == CellTable::kParse) return is("FLOATARRS") || is("BOOL");
  if (kind == CellTable::kHoliday) return is("STRINGARR");
  return false;
}

// Builds a cell table in three steps: the fixed cells of its kind, then without edges the removal
// of the formats its converter does not handle, then extra cells in proportion to scale. Scale 1
// adds none. Scale 3 adds four cells to a holiday table and six to the others, with keys such as
// n2, f2 and l2.
std::string CellTableText(const CellSpec& spec, std::size_t scale, bool edges) {
  std::vector<std::string> rows = spec.kind == CellTable::kParse     ? ParseCells()
                                  : spec.kind == CellTable::kHoliday ? HolidayCells()
                                                                     : TypedCells(spec.name);
  // Tests the finished cell text, since the builders return nothing else. The cells added below
  // use only INT, FLOAT, ARRS and INTARRS, so none of them needs this filter.
  if (!edges) std::erase_if(rows, [&](const std::string& cell) { return UnknownToConverter(spec.kind, cell); });
  // more cells for benchmarks: extra keys of the same kinds
  for (std::size_t i = 1; i < scale; ++i) {
    std::string k = std::to_string(i);
    if (spec.kind == CellTable::kHoliday) {
      // The remainder spreads the cells over at most 50 groups, so beyond that a larger scale
      // makes the groups longer and not more numerous: i = 1, 51 and 101 all go to g1. Keys carry
      // i itself and stay unique.
      rows.push_back(HolidayCell("g" + std::to_string(i % 50), "n" + k, "INT", k, 1));
      rows.push_back(HolidayCell("g" + std::to_string(i % 50), "l" + k, "ARRS", "[[1001," + k + "],[2,0.5]]", 1));
    } else {
      rows.push_back(Cell("n" + k, "INT", k));
      rows.push_back(Cell("f" + k, "FLOAT", k + ".25"));
      rows.push_back(Cell("l" + k, "INTARRS", "[[1001," + k + "],[1002,1]]"));
    }
  }
  return JoinRows(rows);
}

// Copied tables are written with spacing, escapes and line ends that only a byte copy keeps.
std::string PlainTable(std::string_view name, std::size_t rows) {
  // A JSON writer would typically turn 1.50 into 1.5, drop the blanks before the colons and write
  // the character in place of its escape. The doubled backslashes in the literal put single ones
  // into the table, so the escape stays six characters long there.
  std::string out = "[\r\n";
  for (std::size_t r = 0; r < rows; ++r) {
    std::string n = std::to_string(r + 1);
    out += "  {\"ID\" : " + n + ", \"name\": \"" + std::string(name) + " \\u4e2d\\/" + n +
           "\", \"text\": \"说明 <b>&amp;</b>\", \"value\": 1.50, \"list\": [ 1001, " + n + " ] }";
    out += r + 1 < rows ? ",\r\n" : "\r\n";
  }
  return out + "]\r\n";
}

// Lists servers with ids counted up from first_id: 200 and 3 rows give 200, 201 and 202. Apart
// from the id, only the opening time varies, and only in the second row.
std::string ServerList(int first_id, std::size_t rows) {
  std::string out = "[";
  for (std::size_t r = 0; r < rows; ++r) {
    std::string open = r == 1 ? "" : "2024-01-05 10:00:00";
    out += (r ? "," : "") + std::string("{\"serverId\":") + std::to_string(first_id + static_cast<int>(r)) +
           ",\"page\":1,\"maxPlayerNumber\":5000,\"openTime\":\"" + open + "\"}";
  }
  return out + "]";
}

// Rows after the generated ones for the edge cases of the festival gift lists, the festival
// activities, the reward boxes, the endless mode and the equipment boxes.
const std::map<std::string_view, std::string_view>& FestivalAndBoxEdgeRows() {
  // One text shared by eight festival gift tables, so a change here reaches all of them. Gift 900
  // has show_or_not 0, 901 has an award entry of three numbers and an end time in month 13, and
  // 902 leaves out its award and its times. Generated gift ids count up from 1, so ids from 900
  // stay apart from them while a table has fewer than 900 generated rows, that is up to scale 449.
  static constexpr std::string_view kFestivalGift =
      R"({"gift_id":900,"gift_price":5,"show_or_not":0,"priceType":2},)"
      R"({"gift_id":901,"gift_type":1,"gift_price":6,"gift_award":[[10000001,2],[1001,50,9]],"gift_limit":1,)"
      R"("gift_start_time":"2024-01-01 00:00:00","gift_end_time":"2024-13-01 00:00:00","show_or_not":1,"priceType":8,)"
      R"("cd":0,"platformGroupId":0},{"gift_id":902,"gift_price":1,"show_or_not":1,"priceType":7})";
  // Shared by ReturnGift.json and NewServerGift.json. Gift 901 has an award entry with a count of
  // 0 and a giftGroup of three numbers.
  static constexpr std::string_view kReturnGift =
      R"({"gift_id":900,"show_or_not":0},{"gift_id":901,"gift_type":2,"priceType":8,"gift_price":6,"day":3,)"
      R"("gift_limit":4,"show_or_not":1,"gift_award":[[10000001,2],[1001,50],[10000002,0]],"giftGroup":[7,8,9]})";
  // Keyed by remote name and built on the first call; the views point to literals, so callers may
  // keep them. Each name may appear once: a map built from a list keeps the first of two equal
  // keys and drops the other without a word.
  static const std::map<std::string_view, std::string_view> rows = {
      {"Holiday9Gift.json", kFestivalGift},
      {"LanternFestivalGift.json", kFestivalGift},
      {"Holiday3_Gift.json", kFestivalGift},
      {"Holiday10Gift.json", kFestivalGift},
      {"LaborDayGift.json", kFestivalGift},
      {"DragonBoatFestivalGift.json", kFestivalGift},
      {"QixiFestivalGift.json", kFestivalGift},
      {"MoonFestivalGift.json", kFestivalGift},
      {"ReturnGift.json", kReturnGift},
      {"NewServerGift.json", kReturnGift},
      {"FirstChargeGift.json", R"({"giftId":900,"giftType":2,"priceType":8,"price":60})"},
      {"TombSweepingDay.json", R"({"starttime":"2025-01-01 00:00:00","endtime":"","pray":[],"exchangeGoldCoin":[]})"},
      {"MoonFestivalRankReward.json", R"({"rankingUpperLimit":11,"rankingLowerLimit":200},{"rankingUpperLimit":3,"rankingLowerLimit":10})"},
      // a later box of a known id, a box without contents, a box holding boxes
      {"RewardBox.json", R"({"ID":1,"RewardList":[[0,9,9]]},{"ID":900},{"ID":901,"RewardList":[[2,1,1],[0,1005,0],[3,1,1]]})"},
      {"EndlessLevelReward.json", R"({"ID":900,"LevelNum":900,"RewardList":[[2,901,2],[0,101,3],[2,404,1],[1,31,0]]})"},
      {"EndlessRankingReward.json", R"({"ID":900,"MinRanking":10,"MaxRanking":1,"RankRewardList":[]})"},
      {"EndlessPassportList.json", R"({"ID":900,"NeedExp":100,"Ordinary":[2,1,2],"Middle":[5,1,1],"Senior":[1,31,2,9]})"},
      {"EndlessLevelUnlock.json", R"({"Days":9,"UnlockNum":0})"},
      {"EndlessPassportBase.json", R"({"GiftPackID":900,"GoodsType":1,"GetType":7,"Price":60,"ReturnDiamond":50,)"
                                   R"("AddPassportExp":0,"GetPassportExpRate":30})"},
      {"EquipBoxQuality.json", R"({"BoxType":9,"Grade":1,"MaterialWeight":50,"Weight_2":30,"Weight_13":-5},)"
                               R"({"BoxType":9,"Grade":1,"FloorsQuality":2})"},
      {"EquipBoxGiftPack.json", R"({"GiftPackID":900,"PropList":[],"GetType":6,"Price":300})"},
      {"EquipBoxBase.json", R"({"goods_id":900,"BoxType":9,"OpenProp":0})"},
  };
  return rows;
}

// Rows after the generated ones for the edge cases of the antiques, the dealers, the patrol, the
// activity multiples, the king season, the pass and the progress and ranking rewards.
const std::map<std::string_view, std::string_view>& AntiqueDealerPatrolPassEdgeRows() {
  // Many of these rows work in groups, so removing one can take away the case another makes. The
  // two antiqueAppraisal.json rows with id 900 are a repeat only together, and in
  // KingSeasonWave.json a row of level 901 stands between waves 2 and 3 of level 900, so that
  // level's rows are not adjacent.
  static const std::map<std::string_view, std::string_view> rows = {
      // parts of type 900: two at level 5 (the first without an id), one at level 4
      {"antique.json", R"({"antiques_id":0,"antiques_type":900,"antiques_level":5,"price":[1001,1,1],)"
                       R"("synthetiseRewardProbability":""},{"antiques_id":905,"antiques_type":900,"antiques_level":5},)"
                       R"({"antiques_id":904,"antiques_type":900,"antiques_level":4,"price":[1001,5],)"
                       R"("synthetiseRewardProbability":"0.25"})"},
      // a level that would take the key of level 0 of type 901, level 999 and level 0 of type 901
      {"antiqueUpgrade.json", R"({"antiques_id":900,"level":1000,"upgrade_cost":[7,30]},)"
                              R"({"antiques_id":900,"level":999,"upgrade_cost":[7,30]},{"antiques_id":901,"level":0},)"
                              R"({"antiques_id":900,"level":-1})"},
      {"antiqueBox.json", R"({"box_type":900,"cost_time":2,"CD":-7,"get_item":[1001]},{"box_type":901,"cost_time":9,"CD":7})"},
      {"antiqueAppraisal.json", R"({"antiques_id":900,"weight":1},{"antiques_id":900,"weight":2},{"antiques_id":999,"weight":3})"},
      {"antiqueEventReward.json", R"({"antiques_level":2,"reward":[[1001,1,9]],"weight":1},{"antiques_level":1,"weight":2})"},
      {"antiqueEvent.json", R"({"serial_number":900,"cost":[],"extra":1})"},
      {"antiqueExchange.json", R"({"number":1,"goods":[1002,1],"weight":1,"count":1,"minShowLevel":1},)"
                               R"({"number":900,"goods":[1002,1,5]})"},
      {"antiqueExchangePrice.json", R"({"number":404,"times":1,"price":[1002,1]})"},
      {"dealer.json", R"({"dealer_id":0,"dealer_name":"商人 <&>","favorite":"1,2,3","Premium":"10,20",)"
                      R"("goods_num":"3, 5"},{"dealer_id":901,"dealer_name":"","favorite":"","Premium":"","goods_num":"5,3"})"},
      {"goods.json", R"({"id":901,"type_name":"装备","weight":5,"num_limit":2,"goods_num":"1,2;3,4","weapon_level":"1,20"},)"
                     R"({"id":902,"type_name":"装备","weight":6,"num_limit":2,"goods_num":"5,0","weapon_level":"1,30"},)"
                     R"({"id":903,"type_name":"角色升级","weight":1,"num_limit":1,"goods_num":"10,20","weapon_level":"10,5"},)"
                     R"({"id":904,"type_name":"未知","weight":0,"num_limit":1,"goods_num":"x","weapon_level":""})"},
      {"PatrolReward.json", R"({"RankID":10,"DurationValue":60,"GoldID":1001,"Gold":5},{"RankID":2,"DurationValue":90})"},
      {"PatrolRewardList.json", R"({"GroupID":900,"ItemID":1,"Weight":1},{"GroupID":1,"ItemID":9,"Weight":9},)"
                                R"({"GroupID":900,"ItemID":2,"Weight":2})"},
      {"PatrolThreadAddList.json", R"({"ID":900,"ReferID":900,"Mode":0},{"ID":901,"ReferID":901,"Mode":0,"GoldAdd":5,"TimeAdd":9},)"
                                   R"({"ID":902,"ReferID":902,"Mode":2,"GoldAdd":1})"},
      {"PatrolAddList.json", R"({"AddType":3},{"AddType":3},{"AddType":6,"ReferID":900,"ExpAdd":20,"TimeAdd":30},{"AddType":8})"},
      {"activityMultiple.json", R"({"ID":900,"rewardMultiple":"1.25"},{"ID":901,"rewardMultiple":"-1.25"},)"
                                R"({"ID":902,"rewardMultiple":"0.05"},{"ID":903,"rewardMultiple":"1.04"},{"ID":904,"rewardMultiple":"2"})"},
      {"KingSeasonWave.json", R"({"levelId":900,"wave":1,"hpLevel":2,"monsterGroupId":[]},{"levelId":900,"wave":2,"hpLevel":3},)"
                              R"({"levelId":901,"wave":1,"hpLevel":1},{"levelId":900,"wave":3,"hpLevel":4})"},
      {"Pass.json", R"({"id":900,"activityTime":[],"buyVIPReward":[[1001,5,9]],"rewardId":10,"buyVIPPrize":[{"id":1,"count":1}]})"},
      {"PassReward.json", R"({"rewardId":10,"level":3,"Progress":1,"freeReward":[[2,404,2]]},)"
                          R"({"rewardId":10,"level":3,"Progress":2,"freeReward":[[0,101,1],[2,1,1],[0,102,1]],)"
                          R"("VIPReward":[[],[5,1],[1,31,2]]})"},
      {"ProgressReward.json", R"({"ID":900,"DungeonsID":1,"Difficulty":1,"Node":1,)"
                              R"("RewardList":[[9,0,101,5],[1,1,31,2],[0,2,1,2],[0,2,404,1],[0,7]]},{"ID":901})"},
      {"PVPRankingReward.json", R"({"type":9,"rankingUpperLimit":1,"rankingLowerLimit":10,"reward":[[2,1,1],[0,101,1]]})"},
  };
  return rows;
}

// A generated row table with the edge rows of its converters behind its rows.
std::string WithEdgeRows(std::string_view remote, std::string rows) {
  // A table listed in both maps would get the rows of both, in this order; one that is in neither
  // is returned as it came.
  for (const auto* edges : {&FestivalAndBoxEdgeRows(), &AntiqueDealerPatrolPassEdgeRows()}) {
    auto it = edges->find(remote);
    if (it == edges->end()) continue;
    // Takes off the closing bracket, which goes back on after the new rows. If only the opening
    // bracket is left, the table had no rows and the comma is left out: [{"ID":1}] with {"ID":9}
    // gives [{"ID":1},{"ID":9}], while [] gives [{"ID":9}].
    rows.pop_back();
    rows += (rows.size() > 1 ? "," : "") + std::string(it->second) + "]";
  }
  return rows;
}

}  // namespace

// Takes a local file name, finds its entry in kTables and then checks the remote name, since the
// generator arrays use remote names. weapons.json leads to Weapons.json, a row table, and gives
// false; Gemstone.json is in neither array and gives true. A name that kTables does not hold, such
// as Server_WX.json, gives false too.
bool IsPlainCopyTable(const std::string& local) {
  for (auto t : kTables) {
    // With no '>' in the entry, find gives npos and substr takes all of it, so the remote and the
    // local name are equal.
    std::string_view remote = t.substr(0, t.find('>'));
    std::string_view loc = t.find('>') == std::string_view::npos ? t : t.substr(t.find('>') + 1);
    // The word list is a text file that Build writes in a form of its own, so it is named here
    // although ConverterInputs does not have it.
    if (loc == local) return !ConverterInputs().contains(remote) && loc != "sensitiveword.txt";
  }
  return false;
}

namespace {

// The set, with the edge rows (the tests') or without them, its columns cleaned (the large set).
std::vector<DesignTable> Build(std::size_t scale, bool edges) {
  std::map<std::string_view, std::string_view> rows;
  for (const auto& r : kRowTables) rows[r.name] = r.columns;
  std::map<std::string_view, const CellSpec*> cells;
  for (const auto& c : kCellTables) cells[c.name] = &c;

  std::vector<DesignTable> set;
  for (auto t : kTables) {
    std::size_t gt = t.find('>');
    DesignTable table;
    table.remote = std::string(t.substr(0, gt));
    table.local = gt == std::string_view::npos ? table.remote : std::string(t.substr(gt + 1));
    if (auto it = rows.find(table.remote); it != rows.end()) {
      // BossWarBase.json gets its single row at any scale; the other row tables get two per unit
      // of scale, so even scale 1 gives a second row with other numbers.
      bool one = std::find(std::begin(kOneRowTables), std::end(kOneRowTables), table.remote) != std::end(kOneRowTables);
      std::size_t n = one ? 1 : 2 * scale;
      if (edges) {
        // The order of rows matters to a reader that keeps the first or the last of equal ids:
        // generated rows come first, then those of the two maps, then kEdgeRows, then
        // kRoleEquipmentEdgeRows.
        table.content = WithEdgeRows(table.remote, RowTable(it->second, n));
        // The insert goes in front of the closing bracket and always brings a comma, so the array
        // needs a row already; scale has to be at least 1.
        for (const auto& e : kEdgeRows)
          if (e.name == table.remote) table.content.insert(table.content.size() - 1, "," + std::string(e.rows));
        for (const auto& e : kRoleEquipmentEdgeRows)
          if (e.name == table.remote) table.content.insert(table.content.size() - 1, "," + std::string(e.rows));
      } else {
        // Without edges, columns are changed before the rows are made, and the only added rows are
        // those of kCleanRows: the gift centre pages 50, 51 and 52, without the page 53 that the
        // edge rows also have.
        table.content = RowTable(CleanColumns(table.remote, it->second), n);
        for (const auto& e : kCleanRows)
          if (e.name == table.remote) table.content.insert(table.content.size() - 1, "," + std::string(e.rows));
      }
    } else if (auto c = cells.find(table.remote); c != cells.end()) {
      // The edges flag is passed on because the difficult cells are in the base list and are taken
      // out for the large set, not added for the small one.
      table.content = CellTableText(*c->second, scale, edges);
    } else if (table.remote == "sensitiveword.txt") {
      // One word on each line, numbered from 0 so that no two are equal; scale 1 gives three
      // lines.
      for (std::size_t i = 0; i < 3 * scale; ++i) table.content += "敏感词" + std::to_string(i) + "\n";
    } else {
      // Any name without a description lands here, so a misspelt name in kRowTables or kCellTables
      // shows as a plain table in place of the expected one.
      table.content = PlainTable(table.remote, 3 * scale);
    }
    set.push_back(std::move(table));
  }
  // Each list has a remote name of its own for a server to answer under, but all four carry the
  // same local name, so WriteDesignSet has to choose one of them. The first ids are 100 apart,
  // which makes the lists differ in content: at scale 1 they run from 100, 200, 300 and 400, three
  // servers each.
  const std::pair<const char*, int> servers[] = {
      {"Server_WX.json", 100}, {"Server_DY.json", 200}, {"Server_MT.json", 300}, {"Server_TovTov.json", 400}};
  for (auto [name, first] : servers) set.push_back({name, "Server_WX.json", ServerList(first, 3 * scale)});
  return set;
}

}  // namespace

std::vector<DesignTable> DesignSet(std::size_t scale) { return Build(scale, true); }

// Builds the set once at scale 1 to measure it and then again at the scale that comes near the
// target. With a scale 1 size of 1000 bytes, a target of 5500 gives 5500 / 1000 + 1 = 6. The
// result is close to the target and not exact, since one-row tables and the fixed cells do not
// grow with the scale while numbers get longer. A target of 0 still gives scale 1.
std::vector<DesignTable> LargeDesignSet(std::size_t target_bytes) {
  std::size_t one = 0;
  // Adds up all four server lists, of which WriteDesignSet writes only one, so the bytes on disk
  // come out a little lower.
  for (const auto& t : Build(1, false)) one += t.content.size();
  return Build(target_bytes / one + 1, false);
}

// Writes each table under its local name, replacing a file of that name, and returns the summed
// size of those tables without the server lists it skips. The folder must exist, since ofstream
// creates files but no folders.
std::size_t WriteDesignSet(const std::vector<DesignTable>& set, const std::string& folder) {
  std::size_t total = 0;
  for (const auto& t : set) {
    // The prefix test is needed: Weapons.json also has a local name other than its remote one and
    // must still be written. Of the server lists, only Server_WX.json has equal names and gets
    // past this line.
    if (t.remote.starts_with("Server_") && t.remote != t.local) continue;  // one server list: the WeChat one
    // Binary mode keeps the line ends of the copied tables from being changed on systems that
    // translate them.
    std::ofstream out(folder + "/" + t.local, std::ios::binary);
    out << t.content;
    total += t.content.size();
  }
  return total;
}

}  // namespace testsupport::vandrel
