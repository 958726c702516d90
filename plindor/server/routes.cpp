/*
 * Holds the two constant tables that NewEngine builds the HTTP engine from: the middleware
 * handlers, and the API routes in groups that state which checks they need. A group names only a
 * kind of check; ChecksOf in engine.cpp turns it into handlers taken from Slots, and NewEngine
 * puts them ahead of the route's own handler in one chain. Both tables are built on their first
 * use and stay unchanged, so callers may keep the references. A new POST route also needs an
 * operation name that config::CheckMenus finds, or start-up ends.
 */
#include "plindor/server/routes.hpp"

#include "plindor/api/core/admin.hpp"
#include "plindor/api/core/admin_log.hpp"
#include "plindor/api/core/admin_role.hpp"
#include "plindor/api/gm/alarm.hpp"
#include "plindor/api/core/channel.hpp"
#include "plindor/api/accounts/changed_logs.hpp"
#include "plindor/api/accounts/chat_log.hpp"
#include "plindor/api/accounts/chat_report.hpp"
#include "plindor/api/dash/dash.hpp"
#include "plindor/api/dash/dash_ads.hpp"
#include "plindor/api/features/feature_days.hpp"
#include "plindor/api/features/grandmaster.hpp"
#include "plindor/api/features/limit_gift.hpp"
#include "plindor/api/deploy/deploy.hpp"
#include "plindor/api/deploy/drainage_server.hpp"
#include "plindor/api/features/chapter.hpp"
#include "plindor/api/features/feature_reports.hpp"
#include "plindor/api/features/gem.hpp"
#include "plindor/api/features/seven.hpp"
#include "plindor/api/features/treasure.hpp"
#include "plindor/api/gm/gm_console.hpp"
#include "plindor/api/gm/gm_player.hpp"
#include "plindor/api/core/json_resource.hpp"
#include "plindor/api/gm/letters.hpp"
#include "plindor/api/core/menu.hpp"
#include "plindor/api/gm/notice.hpp"
#include "plindor/api/payments/order.hpp"
#include "plindor/api/payments/order_abnormal.hpp"
#include "plindor/api/payments/order_settle.hpp"
#include "plindor/api/accounts/fighting.hpp"
#include "plindor/api/accounts/login_log.hpp"
#include "plindor/api/accounts/peripherals.hpp"
#include "plindor/api/accounts/player_attr.hpp"
#include "plindor/api/core/ping.hpp"
#include "plindor/api/gm/ranking.hpp"
#include "plindor/api/accounts/retrofit.hpp"
#include "plindor/api/gm/server_tools.hpp"
#include "plindor/api/gm/tools.hpp"
#include "plindor/api/core/user.hpp"
#include "plindor/api/accounts/user_account.hpp"
#include "plindor/middleware/cors.hpp"
#include "plindor/middleware/logger.hpp"
#include "plindor/middleware/permission.hpp"
#include "plindor/middleware/recover.hpp"
#include "plindor/middleware/token.hpp"
#include "plindor/ws/hub.hpp"

namespace plindor::server {

namespace {

// The method is part of a route's identity: "/api/gm/notices" is listed twice, with GetNoticeList
// for GET and AddNotice for POST. It also decides more than the match. Under Checks::Login a POST
// needs the account's permission on top of the login, and config::CheckMenus wants an operation
// name for it, so changing a row from GET to POST calls for a menu entry as well.
constexpr std::string_view GET = "GET";
constexpr std::string_view POST = "POST";
// Among the API routes only "user/me" names this lane, and NewEngine gives it to "/ws" as well. A
// row that ends after its handler takes the default lane of the route type, so a lane is written
// only where a route differs from the rest.
constexpr http::Lane kCheap = http::Lane::kCheap;
// Named by "user/login" alone. ServeHttp sets the engine's ranked_lane option to api::LoginLane, a
// function made for logins, so look at both places before giving this lane to another route.
constexpr http::Lane kRanked = http::Lane::kRanked;
// Named here by "ping" alone; NewEngine also uses it for "/" and "/login", whose handler does
// nothing but redirect to "/tarvok".
constexpr http::Lane kFree = http::Lane::kFree;

}  // namespace

// NewEngine uses the slots in different ways. It adds recover and cors to the engine first, and
// logger only after the redirects, the static folders and "/ws" are registered, just ahead of the
// API groups. The api_token, token and permission handlers are not added to the engine but go into
// the chains of the groups that ask for them. An empty slot is no error: recover, cors, logger and
// websocket are then left out, while a group lacking a check answers as an unmatched path does, so
// a missing check can't open its routes.
const Middleware& Slots() {
  // The calls to Logger, Permission, AccountCheck and the reader functions run once, when the
  // table is first needed, and the handlers they return serve all engines built in the process.
  // Designated initializers must follow the order in which Middleware declares its members, so a
  // new slot has to be written at the matching place. The two arguments of Websocket both come
  // from AccountCheck and differ only in their readers; the compiler may not notice if they are
  // swapped, and the frames would then lose the fresh readers.
  static const Middleware slots{
      .recover = middleware::Recover,
      .cors = middleware::Cors,
      .logger = middleware::Logger(middleware::OperationRecordSink()),
      .api_token = middleware::ApiToken,
      .token = middleware::Token,
      .permission = middleware::Permission(middleware::AdminDbReaders()),
      // A console's frames, on threads of their own, read its account afresh each time.
      .websocket = ws::Websocket(middleware::AccountCheck(middleware::AdminDbReaders()),
                                 middleware::AccountCheck(middleware::AdminDbFreshReaders())),
  };
  // The table is const, so a caller can't exchange a handler through this reference. A test that
  // needs another handler uses SetEngineSeams, which replaces only a route's own handler: the
  // group's checks still run ahead of the replacement, and the middleware stays as it is here.
  return slots;
}

// The full path is the prefix, a slash and the row's path, so a row's path must not begin with a
// slash: "/api/gm" and "payorder/sevenStatistics" give "/api/gm/payorder/sevenStatistics". The
// checks come from the group alone. POST "/api/user/logout" runs token, permission and UserLogout;
// POST "/api/migrate/userInfo" runs api_token and MigrateUserInfo; GET "/api/ping" runs Ping by
// itself. Nothing is inherited between groups: "/api/gm" states Checks::Login itself although its
// prefix lies below "/api", and a new group must state its own checks too.
const std::vector<RouteGroup>& ApiGroups() {
  // Two groups share the prefix "/api" with different checks, so a path does not tell who may call
  // it: "/api/user/login" is open while "/api/user/logout" needs a login. Moving a row between
  // them changes its checks and leaves its path as it was. Under "/api/gm" some handlers have two
  // paths, as AddEquipment has addEquipment and add_equipment. These are separate POST routes,
  // each needing its operation name, and a test's replacement for one path leaves the other alone.
  // A replacement for "/api/gm/notices", however, takes the place of both its GET and its POST
  // handler.
  static const std::vector<RouteGroup> groups{
      // Open to everyone.
      {"/api", Checks::None, {
          {GET,  "ping",          "Ping",         api::Ping, kFree},
          {GET,  "download/json", "JsonResource", api::JsonResource},
          {POST, "user/login",    "UserLogin",    api::UserLogin, kRanked},
          {GET,  "deploy/notify", "DeployNotify", api::DeployNotify},
      }},
      // Machine-to-machine routes.
      {"/api/migrate", Checks::ApiToken, {
          {POST, "userInfo", "MigrateUserInfo", api::MigrateUserInfo},
          {POST, "complete", "MigrateComplete", api::MigrateComplete},
      }},
      {"/api/peripherals", Checks::ApiToken, {
          {POST, "receiveCdk", "PeripheralsReceiveCdk", api::PeripheralsReceiveCdk},
      }},
      // Logged-in administrators; POST requests also need the permission.
      {"/api", Checks::Login, {
          {GET,  "user/me",                             "UserMe",                  api::UserMe, kCheap},
          {POST, "user/logout",                         "UserLogout",              api::UserLogout},
          {GET,  "menu/dynamic",                        "MenuDynamic",             api::MenuDynamic},
          {GET,  "notice/list",                         "NoticeList",              api::NoticeList},
          {POST, "notice/add",                          "NoticeAdd",               api::NoticeAdd},
          {POST, "notice/cancel",                       "NoticeCancel",            api::NoticeCancel},
          {GET,  "channel/stat",                        "ChannelStat",             api::ChannelStat},
          {POST, "channel/statEdit",                    "ChannelStatEdit",         api::ChannelStatEdit},
          {GET,  "userAccount/banList",                 "UserAccountBanList",      api::UserAccountBanList},
          {GET,  "userAccount/list",                    "UserAccountList",         api::UserAccountList},
          {GET,  "userAccount/searchList",              "UserAccountSearch",       api::UserAccountSearch},
          {GET,  "userAccount/get",                     "UserAccountGet",          api::UserAccountGet},
          {POST, "userAccount/userBan",                 "UserBan",                 api::UserBan},
          {POST, "userAccount/banUserChat",             "BanUserChat",             api::BanUserChat},
          {GET,  "chat/reportList",                     "ChatReportList",          api::ChatReportList},
          {GET,  "chat/logList",                        "ChatLogList",             api::ChatLogList},
          {GET,  "chat/download",                       "DownloadChatLog",         api::DownloadChatLog},
          {GET,  "chat/msgList",                        "ChatMsgList",             api::ChatMsgList},
          {POST, "userAccount/compatibilityTestVerify", "CompatibilityTestVerify", api::CompatibilityTestVerify},
          {GET,  "playerMaterial/equipments",           "PlayerEquipments",        api::PlayerEquipments},
          {GET,  "playerAttr/get",                      "PlayerAttrGet",           api::PlayerAttrGet},
          {GET,  "playerAttr/getAll",                   "PlayerAttrGetAll",        api::PlayerAttrGetAll},
          {GET,  "order/userStatistics",                "OrderUserStatistics",     api::OrderUserStatistics},
          {GET,  "signin/count",                        "SigninCount",             api::SigninCount},
          {GET,  "changedLogs/list",                    "ChangedLogsList",         api::ChangedLogsList},
          {GET,  "changedLogs/statistics",              "ConsumptionStatistics",   api::ConsumptionStatistics},
          {GET,  "ranking/rechargeRanking",             "RechargeRanking",         api::RechargeRanking},
          {GET,  "ranking/diamondRanking",              "DiamondRanking",          api::DiamondRanking},
          {GET,  "ranking/itemRanking",                 "ItemRanking",             api::ItemRanking},
          {GET,  "ranking/levelRanking",                "LevelRanking",            api::LevelRanking},
          {GET,  "ranking/getPVPRankingList",           "GetPVPRankingList",       api::GetPVPRankingList},
          {POST, "ranking/clearPVPRank",                "ClearPVPRank",            api::ClearPVPRank},
          {GET,  "ranking/getCurioRankingList",         "GetCurioRankingList",     api::GetCurioRankingList},
          {POST, "ranking/clearCurioRank",              "ClearCurioRank",          api::ClearCurioRank},
          {GET,  "ranking/getIdiomRankingList",         "GetIdiomRankingList",     api::GetIdiomRankingList},
          {POST, "ranking/clearIdiomRank",              "ClearIdiomRank",          api::ClearIdiomRank},
          {GET,  "ranking/getBossRankingList",          "GetBossRankingList",      api::GetBossRankingList},
          {POST, "ranking/clearBossRank",               "ClearBossRank",           api::ClearBossRank},
          {GET,  "ranking/advRanking",                  "AdvRanking",              api::AdvRanking},
          {GET,  "ranking/loginRanking",                "LoginRanking",            api::LoginRanking},
          {GET,  "chapter/ordinaryList",                "ChapterOrdinaryList",     api::ChapterOrdinaryList},
          {GET,  "chapter/activityList",                "ChapterActivityList",     api::ChapterActivityList},
          {GET,  "chapter/reconnect",                   "ChapterReconnect",        api::ChapterReconnect},
          {GET,  "retrofitGroup/addPlayer",             "RetrofitGroupAddPlayer",  api::RetrofitGroupAddPlayer},
          {GET,  "retrofitGroup/options",               "RetrofitGroupOptions",    api::RetrofitGroupOptions},
          {GET,  "retrofitGroup/list",                  "RetrofitGroupList",       api::RetrofitGroupList},
          {POST, "retrofitGroup/edit",                  "RetrofitGroupEdit",       api::RetrofitGroupEdit},
          {POST, "retrofitGroup/delete",                "RetrofitGroupDelete",     api::RetrofitGroupDelete},
          {GET,  "retrofit/list",                       "RetrofitList",            api::RetrofitList},
          {POST, "retrofit/edit",                       "RetrofitEdit",            api::RetrofitEdit},
          {POST, "retrofit/delete",                     "RetrofitDelete",          api::RetrofitDelete},
          {GET,  "gem/stat",                            "GemStat",                 api::GemStat},
          {GET,  "gem/partStat",                        "PartStat",                api::PartStat},
          {GET,  "gem/gemLog",                          "GemLog",                  api::GemLog},
          {GET,  "limitgift/list",                      "LimitGiftList",           api::LimitGiftList},
          {GET,  "deploy/list",                         "DeployList",              api::DeployList},
          {POST, "deploy/edit",                         "DeployEdit",              api::DeployEdit},
          {POST, "deploy/delete",                       "DeployDelete",            api::DeployDelete},
          {POST, "deploy/task",                         "DeployTask",              api::DeployTask},
          {POST, "deploy/stop",                         "DeployStop",              api::DeployStop},
          {GET,  "deployLog/list",                      "DeployLogList",           api::DeployLogList},
          {GET,  "deployLog/view",                      "DeployLogView",           api::DeployLogView},
          {GET,  "drainageServer/get",                  "GetDrainageServer",       api::GetDrainageServer},
          {POST, "drainageServer/edit",                 "EditDrainageServer",      api::EditDrainageServer},
          {GET,  "drainageServer/getDisplay",           "GetDisplayServer",        api::GetDisplayServer},
          {POST, "drainageServer/editDisplay",          "EditDisplayServer",       api::EditDisplayServer},
          {GET,  "drainageServer/getWhiteList",         "GetWhiteListServer",      api::GetWhiteListServer},
          {POST, "drainageServer/editWhiteList",        "EditWhiteListServer",     api::EditWhiteListServer},
          {GET,  "treasure/list",                       "GetTreasureList",         api::GetTreasureList},
          {GET,  "treasure_chest/list",                 "GetTreasureChestList",    api::GetTreasureChestList},
          {GET,  "treasure/playerLevel",                "TreasurePlayerLevel",     api::TreasurePlayerLevel},
          {GET,  "treasure/roleWear",                   "TreasureRoleWear",        api::TreasureRoleWear},
          {GET,  "treasure/level",                      "TreasureLevel",           api::TreasureLevel},
          {GET,  "treasure/star",                       "TreasureStar",            api::TreasureStar},
          {GET,  "grandmaster/get",                     "GetGrandmaster",          api::GetGrandmaster},
          {POST, "grandmaster/setDanScore",             "SetGrandmasterDanScore",  api::SetGrandmasterDanScore},
          {GET,  "grandmaster/list",                    "GetGrandmasterList",      api::GetGrandmasterList},
          {GET,  "grandmaster/waves",                   "GrandmasterWaves",        api::GrandmasterWaves},
          {GET,  "grandmaster/seconds",                 "GrandmasterSeconds",      api::GrandmasterSeconds},
          {GET,  "grandmaster/dan",                     "GrandmasterDan",          api::GrandmasterDan},
          {GET,  "grandmaster/match",                   "GrandmasterMatch",        api::GrandmasterMatch},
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
          {POST, "userRoles",                "GetUserRolesInfo",     api::GetUserRolesInfo},
          {POST, "addEquipment",             "AddEquipment",         api::AddEquipment},
          {POST, "addMaterial",              "AddMaterial",          api::AddMaterial},
          {POST, "addExp",                   "AddRoleExp",           api::AddRoleExp},
          {POST, "addStamina",               "AddRoleStamina",       api::AddRoleStamina},
          {POST, "upgradeRole",              "UpgradeRole",          api::UpgradeRole},
          {POST, "addCoin",                  "AddCoin",              api::AddCoin},
          {GET,  "payorder/sevenStatistics", "OrderSevenStatistics", api::OrderSevenStatistics},
          {GET,  "payorder/dailyStatistics", "OrderDailyStatistics", api::OrderDailyStatistics},
          {GET,  "orderList",                "OrderList",            api::OrderList},
          {GET,  "abnormalOrderList",        "AbnormalOrderList",    api::AbnormalOrderList},
          {POST, "abnormalOrderReissue",     "AbnormalOrderReissue", api::AbnormalOrderReissue},
          {POST, "tools/restart",            "ToolsRestart",         api::ToolsRestart},
          {GET,  "tools/restart_log",        "ToolsRestartLog",      api::ToolsRestartLog},
          {GET,  "tools/restartView",        "ToolsRestartView",     api::ToolsRestartView},
          {GET,  "config",                   "GetConfig",            api::GetConfig},
          {GET,  "conf_path",                "GetJSONPath",          api::GetJSONPath},
          {POST, "set_conf_path",            "SetNewJsonPath",       api::SetNewJsonPath},
          {POST, "updateSwitchers",          "UpdateSwitcher",       api::UpdateSwitcher},
          {GET,  "notices",                  "GetNoticeList",        api::GetNoticeList},
          {POST, "notices",                  "AddNotice",            api::AddNotice},
          {POST, "del_notice",               "DelNotice",            api::DelNotice},
          {GET,  "letters",                  "MailList",             api::MailList},
          {POST, "letters/add",              "SendMail",             api::SendMail},
          {POST, "letters/del",              "DeleteMail",           api::DeleteMail},
          {GET,  "get_all_goods",            "GetAllGoods",          api::GetAllGoods},
          {GET,  "get_all_chapters",         "GetAllChapters",       api::GetAllChapters},
          {GET,  "get_all_talents",          "GetAllTalents",        api::GetAllTalents},
          {GET,  "get_all_equipments",       "GetAllEquipments",     api::GetAllEquipments},
          {GET,  "get_all_materials",        "GetAllMaterials",      api::GetAllMaterials},
          {POST, "add_equipment",            "AddEquipment",         api::AddEquipment},
          {POST, "add_material",             "AddMaterial",          api::AddMaterial},
          {POST, "add_gift",                 "AddGift",              api::AddGift},
          {POST, "upgrade_role",             "UpgradeRole",          api::UpgradeRole},
          {GET,  "get_role_level",           "GetRoleLevel",         api::GetRoleLevel},
          {POST, "update_el_rank",           "UpdatePlayerElRank",   api::UpdatePlayerElRank},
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
          {GET,  "dict",                  "DashboadDict",             api::DashboadDict},
          {GET,  "chapters",              "GetAllChaptersInfo",       api::GetAllChaptersInfo},
          {GET,  "loginlog",              "DashboadLoginLog",         api::DashboadLoginLog},
          {GET,  "userChapterLog",        "DashboadUserChaperLog",    api::DashboadUserChaperLog},
          {GET,  "dieLog",                "DashboardDieLog",          api::DashboardDieLog},
          {GET,  "conditionUsers",        "DashboadConditionUsers",   api::DashboadConditionUsers},
          {GET,  "basicInfo",             "DashboardBasicInfo",       api::DashboardBasicInfo},
          {GET,  "basicReport",           "DashboardBasicReport",     api::DashboardBasicReport},
          {GET,  "basicRetention",        "DashboardBasicRetention",  api::DashboardBasicRetention},
          {GET,  "conditionReport",       "DashboardEventReport",     api::DashboardEventReport},
          {GET,  "advReport",             "DashboardAdvReport",       api::DashboardAdvReport},
          {GET,  "advDetails",            "DashboardAdvDetails",      api::DashboardAdvDetails},
          {GET,  "advUserDetails",        "DashboardAdvUserDetails",  api::DashboardAdvUserDetails},
          {GET,  "advEcharts",            "DashboardAdvEcharts",      api::DashboardAdvEcharts},
          {GET,  "advSumm",               "DashboardAdvSumm",         api::DashboardAdvSumm},
          {GET,  "goodsReport",           "DashboardGoodsReport",     api::DashboardGoodsReport},
          {GET,  "chapterPass",           "DashboardChapterPassLog",  api::DashboardChapterPassLog},
          {GET,  "gudongInfo",            "DashboardGudongLog",       api::DashboardGudongLog},
          {GET,  "usersMap",              "DashboardUserRolesMap",    api::DashboardUserRolesMap},
          {GET,  "expeditionInfo",        "DashboardExpeditionLog",   api::DashboardExpeditionLog},
          {GET,  "expeditionFloor",       "DashboardExpeditionFloor", api::DashboardExpeditionFloor},
          {GET,  "duelInfo",              "DashboardDuelLog",         api::DashboardDuelLog},
          {GET,  "gradeDistribution",     "GradeDistribution",        api::GradeDistribution},
          {GET,  "console",               "Console",                  api::Console},
          {GET,  "idiomInfo",             "DashboardIdiomLog",        api::DashboardIdiomLog},
          {GET,  "heroLevelDistribution", "HeroLevelDistribution",    api::HeroLevelDistribution},
          {GET,  "fightingList",          "FightingList",             api::FightingList},
          {GET,  "fightingExtra",         "FightingExtra",            api::FightingExtra},
          {GET,  "fightingExport",        "FightingExport",           api::FightingExport},
          {GET,  "bossInfo",              "DashboardBossLog",         api::DashboardBossLog},
          {GET,  "sevenBasic",            "DashboardSevenBasic",      api::DashboardSevenBasic},
          {GET,  "sevenTask",             "DashboardSevenTask",       api::DashboardSevenTask},
          {GET,  "sevenAward",            "DashboardSevenAward",      api::DashboardSevenAward},
          {GET,  "disconnectList",        "DashboardDisconnectList",  api::DashboardDisconnectList},
          {GET,  "firstAdv",              "DashboardFirstAdv",        api::DashboardFirstAdv},
          {GET,  "firstAdvStat",          "DashboardFirstAdvStat",    api::DashboardFirstAdvStat},
          {GET,  "levelOutputLog",        "LevelOutputLog",           api::LevelOutputLog},
          {GET,  "loginList",             "LoginList",                api::LoginList},
          {GET,  "export/statistics",     "StatisticsExport",         api::StatisticsExport},
      }},
  };
  // NewEngine walks the groups and their rows in the order written, which is therefore the order
  // of registration. From a row it takes the method, path, handler and lane; the name in third
  // place is not passed to the engine. The handler is copied into the chain, so an engine does not
  // refer back to this table while serving. A row with an empty handler may stay: its path is
  // registered and answers as not found. After the walk, the engine's routes and those added by a
  // test go to config::CheckMenus together.
  return groups;
}

}  // namespace plindor::server
