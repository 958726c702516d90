/*
 * Fetches a fixed list of design tables over HTTP into the download folder, with the server and
 * path chosen by the run mode. DownloadJson walks kList in order and hands each pair of names to
 * HttpDownloadFile, which takes mode, version and folder from Settings(), builds the address with
 * BaseUrl and saves through HttpRequestToFile. ServerSetting maps the mode to the environment
 * variable that holds the server; the address, the check for a missing server and the failure log
 * all depend on it. Callers get no result back, so a failed table shows only in the log. The
 * settings must be filled in before the first download.
 */
#include "vandrel/exportjson/download.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "vandrel/exportjson/settings.hpp"
#include "vandrel/platform/fs/fs.hpp"
#include "vandrel/platform/httpget/httpget.hpp"
#include "vandrel/quorvel/log/log.hpp"

namespace vandrel::exportjson {

namespace {

// clang-format off
constexpr std::array<DownloadEntry, kDownloadCount> kList = {{
    /*   1 */ {"Role.json", ""},
    /*   2 */ {"RoleMaterial.json", ""},
    /*   3 */ {"RoleBreachMaterial.json", ""},
    /*   4 */ {"exskill.json", ""},
    /*   5 */ {"Weapons.json", "weapons.json"},
    /*   6 */ {"Wear.json", "wear.json"},
    /*   7 */ {"EquipmentMaterials.json", "equipment_materials.json"},
    /*   8 */ {"EquipmentPositionUpgrade.json", ""},
    /*   9 */ {"Gemstone.json", ""},
    /*  10 */ {"talent.json", ""},
    /*  11 */ {"talentCost.json", ""},
    /*  12 */ {"playerLevel.json", ""},
    /*  13 */ {"Sbox.json", ""},
    /*  14 */ {"shop.json", ""},
    /*  15 */ {"dealer.json", ""},
    /*  16 */ {"goods.json", ""},
    /*  17 */ {"item.json", ""},
    /*  18 */ {"activity.json", ""},
    /*  19 */ {"activityDifficulty.json", ""},
    /*  20 */ {"MuGui.json", ""},
    /*  21 */ {"YuanGui.json", ""},
    /*  22 */ {"getExp.json", ""},
    /*  23 */ {"dealerTime.json", ""},
    /*  24 */ {"Sign.json", ""},
    /*  25 */ {"ProgressReward.json", ""},
    /*  26 */ {"RewardBox.json", ""},
    /*  27 */ {"chapter.json", ""},
    /*  28 */ {"DivinationBuff.json", ""},
    /*  29 */ {"DivinationBase.json", ""},
    /*  30 */ {"DivinationDetails.json", ""},
    /*  31 */ {"DivinationSingle.json", ""},
    /*  32 */ {"PatrolAddList.json", ""},
    /*  33 */ {"PatrolReward.json", ""},
    /*  34 */ {"PatrolRewardList.json", ""},
    /*  35 */ {"PatrolReward.json", ""},
    /*  36 */ {"PatrolRewardList.json", ""},
    /*  37 */ {"PatrolAddList.json", ""},
    /*  38 */ {"PatrolThreadAddList.json", ""},
    /*  39 */ {"base_data.json", ""},
    /*  40 */ {"EndlessBase.json", ""},
    /*  41 */ {"EndlessLevelReward.json", ""},
    /*  42 */ {"EndlessRankingReward.json", ""},
    /*  43 */ {"EndlessWeeklyTasksReward.json", ""},
    /*  44 */ {"EndlessPassportBase.json", ""},
    /*  45 */ {"EndlessPassportList.json", ""},
    /*  46 */ {"EndlessLevelUnlock.json", ""},
    /*  47 */ {"Mail.json", ""},
    /*  48 */ {"holiday.json", ""},
    /*  49 */ {"VIPRecharge.json", ""},
    /*  50 */ {"PropsStore.json", ""},
    /*  51 */ {"TaskList.json", ""},
    /*  52 */ {"TaskReward.json", ""},
    /*  53 */ {"TaskRewardList.json", ""},
    /*  54 */ {"LevelMopup.json", ""},
    /*  55 */ {"AwardType.json", ""},
    /*  56 */ {"Awardnum.json", ""},
    /*  57 */ {"Giftcenter.json", ""},
    /*  58 */ {"DailyGift.json", ""},
    /*  59 */ {"RoleGift.json", ""},
    /*  60 */ {"InvitationGift.json", ""},
    /*  61 */ {"NewerGift.json", ""},
    /*  62 */ {"Playerbox.json", ""},
    /*  63 */ {"PlayerBoxBase.json", ""},
    /*  64 */ {"PlayerGiveList.json", ""},
    /*  65 */ {"antique.json", ""},
    /*  66 */ {"antiqueBox.json", ""},
    /*  67 */ {"antiqueAppraisalCost.json", ""},
    /*  68 */ {"antiqueAppraisal.json", ""},
    /*  69 */ {"antiqueUpgrade.json", ""},
    /*  70 */ {"antiqueExchange.json", ""},
    /*  71 */ {"antiqueExchangePrice.json", ""},
    /*  72 */ {"antiqueEvent.json", ""},
    /*  73 */ {"antiqueEventReward.json", ""},
    /*  74 */ {"antiqueSynthetiseReward.json", ""},
    /*  75 */ {"LuckyTreasureBox.json", ""},
    /*  76 */ {"LuckyTreasureExchange.json", ""},
    /*  77 */ {"LuckyTreasureOpen.json", ""},
    /*  78 */ {"LuckyTreasure.json", ""},
    /*  79 */ {"Activity2.json", ""},
    /*  80 */ {"Activity2RankingReward.json", ""},
    /*  81 */ {"PVPDrop.json", ""},
    /*  82 */ {"PVP.json", ""},
    /*  83 */ {"PVPRankingReward.json", ""},
    /*  84 */ {"PVPExchange.json", ""},
    /*  85 */ {"PVPBUFF.json", ""},
    /*  86 */ {"PVPAttributeFix.json", ""},
    /*  87 */ {"Monster.json", ""},
    /*  88 */ {"randRoom.json", ""},
    /*  89 */ {"randMonster.json", ""},
    /*  90 */ {"monsterReward.json", ""},
    /*  91 */ {"itemLibrary.json", ""},
    /*  92 */ {"EndlessMapRandom.json", ""},
    /*  93 */ {"EndlessMonsterRandom.json", ""},
    /*  94 */ {"EndlessMonsterRandomLoop.json", ""},
    /*  95 */ {"RoomLevel.json", ""},
    /*  96 */ {"RecordFixedBox.json", ""},
    /*  97 */ {"RecordRandomBox.json", ""},
    /*  98 */ {"box.json", ""},
    /*  99 */ {"RandomBox.json", ""},
    /* 100 */ {"boxReward.json", ""},
    /* 101 */ {"RecordGhost.json", ""},
    /* 102 */ {"Ghost.json", ""},
    /* 103 */ {"MuGuiList.json", ""},
    /* 104 */ {"DuGui.json", ""},
    /* 105 */ {"DuGuiList.json", ""},
    /* 106 */ {"EndlessRecordGhost.json", ""},
    /* 107 */ {"ClimbBase.json", ""},
    /* 108 */ {"ClimbFloor.json", ""},
    /* 109 */ {"ClimbRoom.json", ""},
    /* 110 */ {"RecordSecretArea.json", ""},
    /* 111 */ {"QuestGuiList.json", ""},
    /* 112 */ {"QuestGuiSkillList.json", ""},
    /* 113 */ {"ConvenientGet.json", ""},
    /* 114 */ {"AdvertisementDouble.json", ""},
    /* 115 */ {"IdiomDayReward.json", ""},
    /* 116 */ {"IdiomLevel.json", ""},
    /* 117 */ {"IdiomBase.json", ""},
    /* 118 */ {"ConvenientGetRecovery.json", ""},
    /* 119 */ {"BossWarBase.json", ""},
    /* 120 */ {"BossWarExchange.json", ""},
    /* 121 */ {"BossWarKillReward.json", ""},
    /* 122 */ {"BossWarMonster.json", ""},
    /* 123 */ {"BossWarMonsterUp.json", ""},
    /* 124 */ {"BossWarOtherReward.json", ""},
    /* 125 */ {"BossWarRankReward.json", ""},
    /* 126 */ {"Broadcast.json", ""},
    /* 127 */ {"Skill.json", ""},
    /* 128 */ {"LuckyTreasure2.json", ""},
    /* 129 */ {"LuckyTreasure2Open.json", ""},
    /* 130 */ {"LuckyTreasure2Turntable.json", ""},
    /* 131 */ {"LuckyTreasure2Box.json", ""},
    /* 132 */ {"LuckyTreasure2Exchange.json", ""},
    /* 133 */ {"LuckyTreasure2Accumulate.json", ""},
    /* 134 */ {"PicturePuzzle.json", ""},
    /* 135 */ {"PicturePuzzleTask.json", ""},
    /* 136 */ {"PicturePuzzleReward.json", ""},
    /* 137 */ {"SevenDaysActivityTaskList.json", ""},
    /* 138 */ {"SevenDaysActivityReward.json", ""},
    /* 139 */ {"LimitGift.json", ""},
    /* 140 */ {"FunctionOpen.json", ""},
    /* 141 */ {"AccumulatedRecharge.json", ""},
    /* 142 */ {"AccumulatedConsumption.json", ""},
    /* 143 */ {"limit.json", ""},
    /* 144 */ {"GrowthFund.json", ""},
    /* 145 */ {"GrowthFundRecharge.json", ""},
    /* 146 */ {"Pass.json", ""},
    /* 147 */ {"PassReward.json", ""},
    /* 148 */ {"GuideGoods.json", ""},
    /* 149 */ {"Holiday9Gift.json", ""},
    /* 150 */ {"Holiday9.json", ""},
    /* 151 */ {"Holiday9library.json", ""},
    /* 152 */ {"Holiday9MonsterDrop.json", ""},
    /* 153 */ {"Holiday9Monster.json", ""},
    /* 154 */ {"Holiday9MonsterUp.json", ""},
    /* 155 */ {"Holiday9Rank.json", ""},
    /* 156 */ {"Holiday9Task.json", ""},
    /* 157 */ {"Synthesis.json", ""},
    /* 158 */ {"LanternFestival.json", ""},
    /* 159 */ {"LanternFestivalGift.json", ""},
    /* 160 */ {"LanternFestivalLibrary.json", ""},
    /* 161 */ {"LanternFestivalExchange.json", ""},
    /* 162 */ {"LanternFestivalRank.json", ""},
    /* 163 */ {"PlayerExchange.json", ""},
    /* 164 */ {"PlayerRecovery.json", ""},
    /* 165 */ {"Holiday3_Gift.json", ""},
    /* 166 */ {"Holiday3_Intimacy.json", ""},
    /* 167 */ {"Holiday3.json", ""},
    /* 168 */ {"Holiday3_Rank.json", ""},
    /* 169 */ {"Holiday3_RewardLibrary.json", ""},
    /* 170 */ {"Holiday3_SpecialLibrary.json", ""},
    /* 171 */ {"BuyOnceGetThreeDays.json", ""},
    /* 172 */ {"FirstChargeGift.json", ""},
    /* 173 */ {"FirstCharge.json", ""},
    /* 174 */ {"TombSweepingMuGuiList.json", ""},
    /* 175 */ {"TombSweepingDuGuiList.json", ""},
    /* 176 */ {"TombSweepingDayRank.json", ""},
    /* 177 */ {"TombSweepingDayLibrary.json", ""},
    /* 178 */ {"TombSweepingDayGift.json", ""},
    /* 179 */ {"TombSweepingDayExchange.json", ""},
    /* 180 */ {"TombSweepingDay.json", ""},
    /* 181 */ {"Holiday10.json", ""},
    /* 182 */ {"Holiday10Gift.json", ""},
    /* 183 */ {"Holiday10Library.json", ""},
    /* 184 */ {"Holiday10Exchange.json", ""},
    /* 185 */ {"Holiday10Rank.json", ""},
    /* 186 */ {"Item_Gift.json", ""},
    /* 187 */ {"GiftLibrary.json", ""},
    /* 188 */ {"AdvertisementUserType.json", ""},
    /* 189 */ {"AdvertisementCD.json", ""},
    /* 190 */ {"AdvertisementBace.json", ""},
    /* 191 */ {"LaborDay.json", ""},
    /* 192 */ {"LaborDayBuff.json", ""},
    /* 193 */ {"LaborDayEvent.json", ""},
    /* 194 */ {"LaborDayGift.json", ""},
    /* 195 */ {"LaborDayRank.json", ""},
    /* 196 */ {"LaborDayRewardLibrary.json", ""},
    /* 197 */ {"LaborDayRole.json", ""},
    /* 198 */ {"LaborDayStreet.json", ""},
    /* 199 */ {"LaborDayTask.json", ""},
    /* 200 */ {"LaborDayTask2.json", ""},
    /* 201 */ {"Return.json", ""},
    /* 202 */ {"ReturnTask.json", ""},
    /* 203 */ {"ReturnGift.json", ""},
    /* 204 */ {"ReturnReward.json", ""},
    /* 205 */ {"NewServer.json", ""},
    /* 206 */ {"NewServerGift.json", ""},
    /* 207 */ {"Worship.json", ""},
    /* 208 */ {"WorshipReward.json", ""},
    /* 209 */ {"WorshipBroadcast.json", ""},
    /* 210 */ {"BroadcastValue.json", ""},
    /* 211 */ {"TextColor.json", ""},
    /* 212 */ {"DragonBoatFestival.json", ""},
    /* 213 */ {"DragonBoatFestivalGift.json", ""},
    /* 214 */ {"DragonBoatFestivalRank.json", ""},
    /* 215 */ {"DragonBoatFestivalReward.json", ""},
    /* 216 */ {"DragonBoatFestivalTask.json", ""},
    /* 217 */ {"Treasure.json", ""},
    /* 218 */ {"TreasureStar.json", ""},
    /* 219 */ {"TreasureMaterial.json", ""},
    /* 220 */ {"Weekend.json", ""},
    /* 221 */ {"WeekendGift.json", ""},
    /* 222 */ {"activityMultiple.json", ""},
    /* 223 */ {"activityWeekRewards.json", ""},
    /* 224 */ {"QixiFestivalGift.json", ""},
    /* 225 */ {"QixiFestival.json", ""},
    /* 226 */ {"QixiFestivallibrary.json", ""},
    /* 227 */ {"QixiFestivalRankReward.json", ""},
    /* 228 */ {"QixiFestivalTaskReward.json", ""},
    /* 229 */ {"QixiFestivalTask2.json", ""},
    /* 230 */ {"Collocation.json", ""},
    /* 231 */ {"KingSeason.json", ""},
    /* 232 */ {"KingSeasonCycle.json", ""},
    /* 233 */ {"KingSeasonTask.json", ""},
    /* 234 */ {"KingSeasonDan.json", ""},
    /* 235 */ {"KingSeasonMap.json", ""},
    /* 236 */ {"KingSeasonWave.json", ""},
    /* 237 */ {"KingSeasonSkill.json", ""},
    /* 238 */ {"KingSeasonRank.json", ""},
    /* 239 */ {"MatchCombat.json", ""},
    /* 240 */ {"MatchDan.json", ""},
    /* 241 */ {"KingSeasonRobotExit.json", ""},
    /* 242 */ {"MoonFestivalGift.json", ""},
    /* 243 */ {"MoonFestival.json", ""},
    /* 244 */ {"MoonFestivallibrary.json", ""},
    /* 245 */ {"MoonFestivalAccumulate.json", ""},
    /* 246 */ {"MoonFestivalTask.json", ""},
    /* 247 */ {"MoonFestivalRankReward.json", ""},
    /* 248 */ {"EquipBoxBase.json", ""},
    /* 249 */ {"EquipBoxDevelop.json", ""},
    /* 250 */ {"EquipBoxJackpot.json", ""},
    /* 251 */ {"EquipBoxQuality.json", ""},
    /* 252 */ {"EquipBoxWeightUp.json", ""},
    /* 253 */ {"EquipBoxGiftPack.json", ""},
    /* 254 */ {"EquipBoxItmeJackpot.json", ""},
    /* 255 */ {"EquipmentQuality.json", ""},
    /* 256 */ {"RoleResetExpend.json", ""},
    /* 257 */ {"PlatformGroup.json", ""},
    /* 258 */ {"Exterior.json", ""},
    /* 259 */ {"DyPush.json", ""},
    /* 260 */ {"sensitiveword.txt", ""},
}};
// clang-format on

std::string Env(const char* name) {
  // The pointer belongs to the environment and a later change there may invalidate it, so the
  // value is copied into the returned string at once.
  const char* v = std::getenv(name);
  // getenv gives null for an unset variable, and a std::string must not be built from null. Unset
  // and set-but-empty therefore look the same to callers: both give an empty string, which
  // HttpDownloadFile tests for.
  return v ? v : "";
}

}  // namespace

// Hands out the constant table itself, without a copy. Its entries have to agree with
// kDownloadCount: one too many does not compile, while one too few leaves an entry with empty
// names at the end, which DownloadJson would still request.
const std::array<DownloadEntry, kDownloadCount>& DownloadList() { return kList; }

// The ranges here and the cases in BaseUrl have to cover the same modes. A mode added only to
// BaseUrl would get an address without a host, and one added only here would get an empty base.
const char* ServerSetting(std::int64_t mode) {
  if (mode == 1 || mode == 2) return kConfigServerEnv;
  if (mode >= 3 && mode <= 6) return kMirrorServerEnv;
  // Reached by values such as 0 or 7. Callers have to test for null before they read the variable
  // or log its name.
  return nullptr;
}

// The server value is expected without a slash at its end, since each format puts its own slash
// after it. The result does end in a slash, which lets HttpDownloadFile append the remote name
// directly.
std::string BaseUrl(std::int64_t mode, std::string_view version) {
  const char* setting = ServerSetting(mode);
  // A mode without a setting must not reach Env, which passes its argument straight to getenv. The
  // empty server is then unused, because such a mode falls to the default case.
  std::string server = setting ? Env(setting) : "";
  switch (mode) {
    case 1:
    // Modes 1 and 2 have no platform segment in their path: version "abc" gives the server
    // followed by "/json/abc/server/".
    case 2: return fmt::format("{}/json/{}/server/", server, version);
    // From here to mode 6 only the platform segment changes. Mode 4 with version "abc" gives the
    // server followed by "/morva/json/tt/abc/server/".
    case 3: return fmt::format("{}/morva/json/wx/{}/server/", server, version);
    case 4: return fmt::format("{}/morva/json/tt/{}/server/", server, version);
    case 5: return fmt::format("{}/morva/json/mt/{}/server/", server, version);
    case 6: return fmt::format("{}/morva/json/tovtov/{}/server/", server, version);
    default: return "";
  }
}

// The returned views point at string literals, so they stay valid after the call and may be kept.
std::string_view ServerListRemoteName(std::int64_t mode) {
  switch (mode) {
    case 4: return "Server_DY.json";
    case 5: return "Server_MT.json";
    case 6: return "Server_TovTov.json";
    // Takes mode 3 as well as modes 1 and 2 and every unlisted value, so unlike BaseUrl this
    // function has no empty result.
    default: return "Server_WX.json";
  }
}

// An empty optional means success; otherwise the value is the error text, which HttpDownloadFile
// puts into its log line.
std::optional<std::string> HttpRequestToFile(const std::string& url, const std::string& dest) {
  return httpget::GetToFile(url, dest);
}

// Downloads one table under the current settings. The two names may differ: entry 5 asks the
// server for "Weapons.json" and stores it as "weapons.json", while entry 1 has no local name and
// keeps "Role.json". Every failure ends in the log, so a caller cannot tell from the call whether
// the file was stored.
void HttpDownloadFile(std::string_view remote, std::string_view local) {
  const RunSettings& s = Settings();
  // Looked up once and captured by the lambda below, so the variable named in the log is the same
  // one that the check for an empty server reads.
  const char* setting = ServerSetting(s.RunModle);
  // The deployment check reads the message; the setting behind the address, the one an operator
  // has to look at, goes beside it.
  auto failed = [&](std::string_view error) {
    logger::Fields fields;
    // A mode without a server has no variable to name; the field is then left out instead of being
    // built from a null pointer.
    if (setting) fields.emplace_back("setting", setting);
    log::LogWith(logger::Level::kError, fmt::format("download faild {} {}", remote, error), std::move(fields));
  };
  // An empty server would produce an address that begins with "/json/" or "/morva/" and has no
  // host. Stopping here sends no request, and the log names the variable to set instead of showing
  // a less telling network error. The check is repeated for each table, so one unset variable
  // gives one log line per download.
  if (setting && Env(setting).empty()) {
    failed(fmt::format("{} is not set", setting));
    return;
  }
  // The base already ends in a slash, so no separator is added. Mode 3, version "abc" and
  // "Role.json" give the server followed by "/morva/json/wx/abc/server/Role.json".
  std::string url = BaseUrl(s.RunModle, s.jsonVersion) + std::string(remote);
  // The remote name is only the fallback for the file on disk; a local name changes where the
  // table is stored, not what is requested.
  std::string dest = fs::Join(s.jsonPath, local.empty() ? remote : local);
  // The error is set only when the request failed. It is logged under the remote name, even where
  // the file has a different local name.
  if (auto err = HttpRequestToFile(url, dest)) failed(*err);
}

// Kept apart from kList because its remote name depends on the mode, while the names in the table
// are fixed at compile time. In mode 5 it requests "Server_MT.json" and still stores it as
// "Server_WX.json".
void DownloadServerConfig() { HttpDownloadFile(ServerListRemoteName(Settings().RunModle), "Server_WX.json"); }

// The requests run one after another in list order, so the total time is the sum of them all.
void DownloadJson() {
  for (std::size_t i = 0; i < kList.size(); ++i) {
    // At i = 185 the entries numbered 1 to 185 have been handled, so the server list goes between
    // "Holiday10Rank.json" and "Item_Gift.json". An entry inserted before this spot moves it by
    // one unless kServerListAfter is raised too. The constant must also stay below the size of the
    // list, because the test sits inside the loop and would otherwise never match.
    if (i == kServerListAfter) DownloadServerConfig();
    // Takes the same index whether or not the server list was just fetched: that extra download
    // goes before entry 186 and does not replace it.
    HttpDownloadFile(kList[i].remote, kList[i].local);
  }
}

}  // namespace vandrel::exportjson
