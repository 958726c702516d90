#include "plindor/server/routes.hpp"

#include "plindor/api/admin.hpp"
#include "plindor/api/admin_log.hpp"
#include "plindor/api/admin_role.hpp"
#include "plindor/api/alarm.hpp"
#include "plindor/api/channel.hpp"
#include "plindor/api/chat_log.hpp"
#include "plindor/api/chat_report.hpp"
#include "plindor/api/deploy.hpp"
#include "plindor/api/gm_player.hpp"
#include "plindor/api/json_resource.hpp"
#include "plindor/api/menu.hpp"
#include "plindor/api/order_abnormal.hpp"
#include "plindor/api/order_settle.hpp"
#include "plindor/api/peripherals.hpp"
#include "plindor/api/ping.hpp"
#include "plindor/api/ranking.hpp"
#include "plindor/api/server_tools.hpp"
#include "plindor/api/tools.hpp"
#include "plindor/api/user.hpp"
#include "plindor/api/user_account.hpp"
#include "plindor/middleware/cors.hpp"
#include "plindor/middleware/logger.hpp"
#include "plindor/middleware/permission.hpp"
#include "plindor/middleware/recover.hpp"
#include "plindor/middleware/token.hpp"
#include "plindor/ws/hub.hpp"

namespace plindor::server {

namespace {

constexpr std::string_view GET = "GET";
constexpr std::string_view POST = "POST";
// A route whose handler belongs to a part of the back end not built yet.
const http::Handler kNotYet = nullptr;

}  // namespace

const Middleware& Slots() {
  static const Middleware slots{
      .recover = middleware::Recover,
      .cors = middleware::Cors,
      .logger = middleware::Logger(middleware::NatsRecordPublisher()),
      .api_token = middleware::ApiToken,
      .token = middleware::Token,
      .permission = middleware::Permission(middleware::AdminDbReaders()),
      .websocket = ws::Websocket,
  };
  return slots;
}

const std::vector<RouteGroup>& ApiGroups() {
  static const std::vector<RouteGroup> groups{
      // Open to everyone.
      {"/api", Checks::None, {
          {GET,  "ping",          "Ping",         api::Ping},
          {GET,  "download/json", "JsonResource", api::JsonResource},
          {POST, "user/login",    "UserLogin",    api::UserLogin},
          {GET,  "deploy/notify", "DeployNotify", api::DeployNotify},
      }},
      // Machine-to-machine routes.
      {"/api/migrate", Checks::ApiToken, {
          {POST, "userInfo", "MigrateUserInfo", kNotYet},
          {POST, "complete", "MigrateComplete", kNotYet},
      }},
      {"/api/peripherals", Checks::ApiToken, {
          {POST, "receiveCdk", "PeripheralsReceiveCdk", api::PeripheralsReceiveCdk},
      }},
      // Logged-in administrators; POST requests also need the permission.
      {"/api", Checks::Login, {
          {GET,  "user/me",                             "UserMe",                  api::UserMe},
          {POST, "user/logout",                         "UserLogout",              api::UserLogout},
          {GET,  "menu/dynamic",                        "MenuDynamic",             api::MenuDynamic},
          {GET,  "notice/list",                         "NoticeList",              kNotYet},
          {POST, "notice/add",                          "NoticeAdd",               kNotYet},
          {POST, "notice/cancel",                       "NoticeCancel",            kNotYet},
          {GET,  "channel/stat",                        "ChannelStat",             api::ChannelStat},
          {POST, "channel/statEdit",                    "ChannelStatEdit",         api::ChannelStatEdit},
          {GET,  "userAccount/banList",                 "UserAccountBanList",      kNotYet},
          {GET,  "userAccount/list",                    "UserAccountList",         kNotYet},
          {GET,  "userAccount/searchList",              "UserAccountSearch",       kNotYet},
          {GET,  "userAccount/get",                     "UserAccountGet",          api::UserAccountGet},
          {POST, "userAccount/userBan",                 "UserBan",                 kNotYet},
          {POST, "userAccount/banUserChat",             "BanUserChat",             kNotYet},
          {GET,  "chat/reportList",                     "ChatReportList",          api::ChatReportList},
          {GET,  "chat/logList",                        "ChatLogList",             api::ChatLogList},
          {GET,  "chat/download",                       "DownloadChatLog",         api::DownloadChatLog},
          {GET,  "chat/msgList",                        "ChatMsgList",             api::ChatMsgList},
          {POST, "userAccount/compatibilityTestVerify", "CompatibilityTestVerify", kNotYet},
          {GET,  "playerMaterial/equipments",           "PlayerEquipments",        kNotYet},
          {GET,  "playerAttr/get",                      "PlayerAttrGet",           kNotYet},
          {GET,  "playerAttr/getAll",                   "PlayerAttrGetAll",        kNotYet},
          {GET,  "order/userStatistics",                "OrderUserStatistics",     kNotYet},
          {GET,  "signin/count",                        "SigninCount",             kNotYet},
          {GET,  "changedLogs/list",                    "ChangedLogsList",         kNotYet},
          {GET,  "changedLogs/statistics",              "ConsumptionStatistics",   kNotYet},
          {GET,  "ranking/rechargeRanking",             "RechargeRanking",         kNotYet},
          {GET,  "ranking/diamondRanking",              "DiamondRanking",          kNotYet},
          {GET,  "ranking/itemRanking",                 "ItemRanking",             kNotYet},
          {GET,  "ranking/levelRanking",                "LevelRanking",            kNotYet},
          {GET,  "ranking/getPVPRankingList",           "GetPVPRankingList",       api::GetPVPRankingList},
          {POST, "ranking/clearPVPRank",                "ClearPVPRank",            api::ClearPVPRank},
          {GET,  "ranking/getCurioRankingList",         "GetCurioRankingList",     api::GetCurioRankingList},
          {POST, "ranking/clearCurioRank",              "ClearCurioRank",          api::ClearCurioRank},
          {GET,  "ranking/getIdiomRankingList",         "GetIdiomRankingList",     api::GetIdiomRankingList},
          {POST, "ranking/clearIdiomRank",              "ClearIdiomRank",          api::ClearIdiomRank},
          {GET,  "ranking/getBossRankingList",          "GetBossRankingList",      api::GetBossRankingList},
          {POST, "ranking/clearBossRank",               "ClearBossRank",           api::ClearBossRank},
          {GET,  "ranking/advRanking",                  "AdvRanking",              kNotYet},
          {GET,  "ranking/loginRanking",                "LoginRanking",            kNotYet},
          {GET,  "chapter/ordinaryList",                "ChapterOrdinaryList",     kNotYet},
          {GET,  "chapter/activityList",                "ChapterActivityList",     kNotYet},
          {GET,  "chapter/reconnect",                   "ChapterReconnect",        kNotYet},
          {GET,  "retrofitGroup/addPlayer",             "RetrofitGroupAddPlayer",  kNotYet},
          {GET,  "retrofitGroup/options",               "RetrofitGroupOptions",    kNotYet},
          {GET,  "retrofitGroup/list",                  "RetrofitGroupList",       kNotYet},
          {POST, "retrofitGroup/edit",                  "RetrofitGroupEdit",       kNotYet},
          {POST, "retrofitGroup/delete",                "RetrofitGroupDelete",     kNotYet},
          {GET,  "retrofit/list",                       "RetrofitList",            kNotYet},
          {POST, "retrofit/edit",                       "RetrofitEdit",            kNotYet},
          {POST, "retrofit/delete",                     "RetrofitDelete",          kNotYet},
          {GET,  "gem/stat",                            "GemStat",                 kNotYet},
          {GET,  "gem/partStat",                        "PartStat",                kNotYet},
          {GET,  "gem/gemLog",                          "GemLog",                  kNotYet},
          {GET,  "limitgift/list",                      "LimitGiftList",           kNotYet},
          {GET,  "deploy/list",                         "DeployList",              kNotYet},
          {POST, "deploy/edit",                         "DeployEdit",              kNotYet},
          {POST, "deploy/delete",                       "DeployDelete",            kNotYet},
          {POST, "deploy/task",                         "DeployTask",              api::DeployTask},
          {POST, "deploy/stop",                         "DeployStop",              api::DeployStop},
          {GET,  "deployLog/list",                      "DeployLogList",           kNotYet},
          {GET,  "deployLog/view",                      "DeployLogView",           api::DeployLogView},
          {GET,  "drainageServer/get",                  "GetDrainageServer",       kNotYet},
          {POST, "drainageServer/edit",                 "EditDrainageServer",      kNotYet},
          {GET,  "drainageServer/getDisplay",           "GetDisplayServer",        kNotYet},
          {POST, "drainageServer/editDisplay",          "EditDisplayServer",       kNotYet},
          {GET,  "drainageServer/getWhiteList",         "GetWhiteListServer",      kNotYet},
          {POST, "drainageServer/editWhiteList",        "EditWhiteListServer",     kNotYet},
          {GET,  "treasure/list",                       "GetTreasureList",         kNotYet},
          {GET,  "treasure_chest/list",                 "GetTreasureChestList",    kNotYet},
          {GET,  "treasure/playerLevel",                "TreasurePlayerLevel",     kNotYet},
          {GET,  "treasure/roleWear",                   "TreasureRoleWear",        kNotYet},
          {GET,  "treasure/level",                      "TreasureLevel",           kNotYet},
          {GET,  "treasure/star",                       "TreasureStar",            kNotYet},
          {GET,  "grandmaster/get",                     "GetGrandmaster",          kNotYet},
          {POST, "grandmaster/setDanScore",             "SetGrandmasterDanScore",  kNotYet},
          {GET,  "grandmaster/list",                    "GetGrandmasterList",      kNotYet},
          {GET,  "grandmaster/waves",                   "GrandmasterWaves",        kNotYet},
          {GET,  "grandmaster/seconds",                 "GrandmasterSeconds",      kNotYet},
          {GET,  "grandmaster/dan",                     "GrandmasterDan",          kNotYet},
          {GET,  "grandmaster/match",                   "GrandmasterMatch",        kNotYet},
          {GET,  "alarm/game/list",                     "AlarmGameDataList",       api::AlarmGameDataList},
          {GET,  "alarm/attr/list",                     "AlarmAttrList",           api::AlarmAttrList},
          {GET,  "alarm/cheating/list",                 "AlarmCheatingList",       api::AlarmCheatingList},
      }},
      // Subgroups of the logged-in "/api" group.
      {"/api/admin", Checks::Login, {
          {GET,  "roleList",       "AdminRoleList",       api::AdminRoleList},
          {GET,  "roleAuthOption", "AdminRoleAuthOption", api::AdminRoleAuthOption},
          {GET,  "rolePageOption", "AdminRolePageOption", api::AdminRolePageOption},
          {POST, "roleEdit",       "AdminRoleEdit",       api::AdminRoleEdit},
          {GET,  "roleOption",     "AdminRoleOption",     api::AdminRoleOption},
          {GET,  "userList",       "AdminUserList",       api::AdminUserList},
          {POST, "userEdit",       "AdminUserEdit",       api::AdminUserEdit},
          {POST, "resetPassword",  "ResetPassword",       api::ResetPassword},
          {POST, "updatePassword", "UpdatePassword",      api::UpdatePassword},
          {GET,  "logList",        "AdminLogList",        api::AdminLogList},
          {GET,  "logView",        "AdminLogView",        api::AdminLogView},
      }},
      {"/api/gm", Checks::Login, {
          {GET,  "msdBalance",               "MsdBalance",           api::MsdBalance},
          {GET,  "balance",                  "GetBalance",           api::GetBalance},
          {POST, "msdSettle",                "MsdSettle",            api::MsdSettle},
          {GET,  "orderSettleList",          "OrderSettleList",      api::OrderSettleList},
          {POST, "userRoles",                "GetUserRolesInfo",     kNotYet},
          {POST, "addEquipment",             "AddEquipment",         api::AddEquipment},
          {POST, "addMaterial",              "AddMaterial",          api::AddMaterial},
          {POST, "addExp",                   "AddRoleExp",           kNotYet},
          {POST, "addStamina",               "AddRoleStamina",       kNotYet},
          {POST, "upgradeRole",              "UpgradeRole",          kNotYet},
          {POST, "addCoin",                  "AddCoin",              api::AddCoin},
          {GET,  "payorder/sevenStatistics", "OrderSevenStatistics", kNotYet},
          {GET,  "payorder/dailyStatistics", "OrderDailyStatistics", kNotYet},
          {GET,  "orderList",                "OrderList",            kNotYet},
          {GET,  "abnormalOrderList",        "AbnormalOrderList",    api::AbnormalOrderList},
          {POST, "abnormalOrderReissue",     "AbnormalOrderReissue", api::AbnormalOrderReissue},
          {POST, "tools/restart",            "ToolsRestart",         api::ToolsRestart},
          {GET,  "tools/restart_log",        "ToolsRestartLog",      api::ToolsRestartLog},
          {GET,  "tools/restartView",        "ToolsRestartView",     api::ToolsRestartView},
          {GET,  "config",                   "GetConfig",            kNotYet},
          {GET,  "conf_path",                "GetJSONPath",          kNotYet},
          {POST, "set_conf_path",            "SetNewJsonPath",       kNotYet},
          {POST, "updateSwitchers",          "UpdateSwitcher",       kNotYet},
          {GET,  "notices",                  "GetNoticeList",        kNotYet},
          {POST, "notices",                  "AddNotice",            kNotYet},
          {POST, "del_notice",               "DelNotice",            kNotYet},
          {GET,  "letters",                  "MailList",             kNotYet},
          {POST, "letters/add",              "SendMail",             kNotYet},
          {POST, "letters/del",              "DeleteMail",           kNotYet},
          {GET,  "get_all_goods",            "GetAllGoods",          kNotYet},
          {GET,  "get_all_chapters",         "GetAllChapters",       kNotYet},
          {GET,  "get_all_talents",          "GetAllTalents",        kNotYet},
          {GET,  "get_all_equipments",       "GetAllEquipments",     kNotYet},
          {GET,  "get_all_materials",        "GetAllMaterials",      kNotYet},
          {POST, "add_equipment",            "AddEquipment",         api::AddEquipment},
          {POST, "add_material",             "AddMaterial",          api::AddMaterial},
          {POST, "add_gift",                 "AddGift",              api::AddGift},
          {POST, "upgrade_role",             "UpgradeRole",          kNotYet},
          {GET,  "get_role_level",           "GetRoleLevel",         kNotYet},
          {POST, "update_el_rank",           "UpdatePlayerElRank",   kNotYet},
          {POST, "delete_player",            "DeletePlayer",         api::DeletePlayer},
          {POST, "delete_account",           "DeleteAccount",        api::DeleteAccount},
          {POST, "openAccount",              "OpenAccount",          api::OpenAccount},
          {GET,  "getServerDate",            "GetServerDate",        api::GetServerDate},
          {POST, "editServerDate",           "EditServerDate",       api::EditServerDate},
          {POST, "releaseVersion",           "ReleaseVersion",       api::ReleaseVersion},
          {GET,  "versionList",              "VersionList",          api::VersionList},
          {GET,  "getVersionIndex",          "GetVersionIndex",      api::GetVersionIndex},
          {GET,  "chatLog/playerList",       "ChatLogPlayerList",    api::ChatLogPlayerList},
          {GET,  "chatLog/info",             "ChatLogInfo",          api::ChatLogInfo},
      }},
      {"/api/dash", Checks::Login, {
          {GET,  "dict",                  "DashboadDict",             kNotYet},
          {GET,  "chapters",              "GetAllChaptersInfo",       kNotYet},
          {GET,  "loginlog",              "DashboadLoginLog",         kNotYet},
          {GET,  "userChapterLog",        "DashboadUserChaperLog",    kNotYet},
          {GET,  "dieLog",                "DashboardDieLog",          kNotYet},
          {GET,  "conditionUsers",        "DashboadConditionUsers",   kNotYet},
          {GET,  "basicInfo",             "DashboardBasicInfo",       kNotYet},
          {GET,  "basicReport",           "DashboardBasicReport",     kNotYet},
          {GET,  "basicRetention",        "DashboardBasicRetention",  kNotYet},
          {GET,  "conditionReport",       "DashboardEventReport",     kNotYet},
          {GET,  "advReport",             "DashboardAdvReport",       kNotYet},
          {GET,  "advDetails",            "DashboardAdvDetails",      kNotYet},
          {GET,  "advUserDetails",        "DashboardAdvUserDetails",  kNotYet},
          {GET,  "advEcharts",            "DashboardAdvEcharts",      kNotYet},
          {GET,  "advSumm",               "DashboardAdvSumm",         kNotYet},
          {GET,  "goodsReport",           "DashboardGoodsReport",     kNotYet},
          {GET,  "chapterPass",           "DashboardChapterPassLog",  kNotYet},
          {GET,  "gudongInfo",            "DashboardGudongLog",       kNotYet},
          {GET,  "usersMap",              "DashboardUserRolesMap",    kNotYet},
          {GET,  "expeditionInfo",        "DashboardExpeditionLog",   kNotYet},
          {GET,  "expeditionFloor",       "DashboardExpeditionFloor", kNotYet},
          {GET,  "duelInfo",              "DashboardDuelLog",         kNotYet},
          {GET,  "gradeDistribution",     "GradeDistribution",        kNotYet},
          {GET,  "console",               "Console",                  kNotYet},
          {GET,  "idiomInfo",             "DashboardIdiomLog",        kNotYet},
          {GET,  "heroLevelDistribution", "HeroLevelDistribution",    kNotYet},
          {GET,  "fightingList",          "FightingList",             kNotYet},
          {GET,  "fightingExtra",         "FightingExtra",            kNotYet},
          {GET,  "fightingExport",        "FightingExport",           kNotYet},
          {GET,  "bossInfo",              "DashboardBossLog",         kNotYet},
          {GET,  "sevenBasic",            "DashboardSevenBasic",      kNotYet},
          {GET,  "sevenTask",             "DashboardSevenTask",       kNotYet},
          {GET,  "sevenAward",            "DashboardSevenAward",      kNotYet},
          {GET,  "disconnectList",        "DashboardDisconnectList",  kNotYet},
          {GET,  "firstAdv",              "DashboardFirstAdv",        kNotYet},
          {GET,  "firstAdvStat",          "DashboardFirstAdvStat",    kNotYet},
          {GET,  "levelOutputLog",        "LevelOutputLog",           kNotYet},
          {GET,  "loginList",             "LoginList",                kNotYet},
          {GET,  "export/statistics",     "StatisticsExport",         kNotYet},
      }},
  };
  return groups;
}

}  // namespace plindor::server
