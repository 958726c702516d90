// The list of every table: record type, accessor name in the root, home database. The one
// place a table is added; everything else (root accessors, schema tool) is derived from it.
// Light on purpose: it names the record types without including them.
#pragma once

namespace plindor::query {

// Where a table lives, for the schema tool.
enum Home : unsigned {
  // The homes are separate bits so that one table can have several: AdminUser is kAdmin |
  // kBackend, which is 2 + 1 = 3. Test a home with a bitwise and, since comparing homes ==
  // kBackend would miss AdminUser. Combining two of these enumerators yields a plain unsigned,
  // which is why TableInfo stores homes as unsigned and not as Home. A further home must take the
  // next free bit, 16; a value such as 5 would read as kBackend and kLoginShards together. The
  // enum is unscoped, so the list can write the names bare.
  kBackend = 1,        // DB (MYSQL_DSN)
  // Set on AdminRole, AdminSession and AdminUser, the same three tables that RequiredAdminTables
  // names for the start-up check. That check keeps its own list and does not read these flags, so
  // marking another table kAdmin does not make start-up look for it. Other tables with the Admin
  // prefix, such as AdminRoleMenu and AdminLog, live in the backend database, so the prefix does
  // not tell the home. AdminUser has both homes, and which copy a query reads depends on the
  // handle given to Use, because the accessors ignore the home.
  kAdmin = 2,          // AdminDB (ADMIN_MYSQL_DSN)
  // Carried by UserAccount alone, together with kGame, which gives 4 + 8 = 12. One entry in the
  // list therefore stands for several physical tables: with three game databases it covers four
  // shards and three game copies, seven in all, so the size of Tables() is not a count of tables
  // in the databases. The single UserAccount accessor serves both homes, and the flag does not
  // choose a shard; the handle and its routing scope do. A column changed in the model changes for
  // the shards and the game databases alike.
  kLoginShards = 4,    // LDB (MYSQL_LOGIN_DSN), as the four account shards
  // One bit stands for every game database, so it says that a table exists in each of them and not
  // which one holds a given row. Related names can have different homes: Grandmaster is here while
  // GrandmasterMatch and GrandmasterLog are in the backend, and WxpayOrder is here while Order is
  // not. Auto-increment keys count per database, so WxpayOrder ID 5 can exist in two of them. When
  // editing the list below, end each line but the last with a backslash and write remarks as block
  // comments, since a line comment would swallow the entries after it.
  kGame = 8,           // each game database (MYSQL_MORVA_DSN, MYSQL_MORVA<n>_DSN)
};

// X(Record, alias, home). The record's model header lives in plindor/schema/model/.
#define PLINDOR_QUERY_TABLES(X)                                                   \
  X(AdminMenu, adminMenu, kBackend)                                             \
  X(AdminRoleMenu, adminRoleMenu, kBackend)                                     \
  X(AdminEmail, adminEmail, kBackend)                                           \
  X(AdminLog, adminLog, kBackend)                                               \
  X(AdminNotice, adminNotice, kBackend)                                         \
  X(AdminRole, adminRole, kAdmin)                                               \
  X(AdminUser, adminUser, kAdmin | kBackend)                                    \
  X(AdminSession, adminSession, kAdmin)                                         \
  X(ChapterLog, chapterLog, kBackend)                                           \
  X(ChapterLogsUserDetail, chapterLogsUserDetail, kBackend)                     \
  X(PlayerMaterial, playerMaterial, kGame)                                      \
  X(UserAccount, userAccount, kLoginShards | kGame)                           \
  X(AdminBanUserLog, adminBanUserLog, kBackend)                               \
  /* Game log tables */                                                       \
  X(LoginLog, loginLog, kBackend)                                             \
  X(OnlineDurationLog, onlineDurationLog, kBackend)                           \
  X(OnlineNumsLog, onlineNumsLog, kBackend)                                   \
  X(RolesLog, rolesLog, kBackend)                                             \
  X(ChapterSync, chapterSync, kBackend)                                       \
  X(UserChapterLog, userChapterLog, kBackend)                                 \
  X(ChangedLog, changedLog, kBackend)                                         \
  X(ChangedPlayer, changedPlayer, kBackend)                                   \
  X(ChangedStatistic, changedStatistic, kBackend)                             \
  X(ChangedSync, changedSync, kBackend)                                       \
  X(OrdersSync, ordersSync, kBackend)                                         \
  X(ChatMsgLog, chatMsgLog, kBackend)                                         \
  X(ChatReportLog, chatReportLog, kBackend)                                   \
  X(CustomerServiceChatLog, customerServiceChatLog, kBackend)                 \
  X(PlayerBanLog, playerBanLog, kBackend)                                     \
  X(GameAlarmCombatLog, gameAlarmCombatLog, kBackend)                         \
  X(AdvertisementLog, advertisementLog, kBackend)                             \
  X(FirstAdvLog, firstAdvLog, kBackend)                                       \
  X(NewConvLog, newConvLog, kBackend)                                         \
  X(BossLog, bossLog, kBackend)                                               \
  X(DisconnectLog, disconnectLog, kBackend)                                   \
  X(DuelLog, duelLog, kBackend)                                               \
  X(ExpeditionLog, expeditionLog, kBackend)                                   \
  X(GrandmasterLog, grandmasterLog, kBackend)                                 \
  X(IdiomLog, idiomLog, kBackend)                                             \
  X(GemLog, gemLog, kBackend)                                                 \
  X(GoodsLog, goodsLog, kBackend)                                             \
  X(GudongLog, gudongLog, kBackend)                                           \
  X(LimitgiftLog, limitgiftLog, kBackend)                                     \
  X(SevenLog, sevenLog, kBackend)                                             \
  X(TreasureChestLog, treasureChestLog, kBackend)                             \
  X(TreasureLog, treasureLog, kBackend)                                       \
  X(ServerDeployLog, serverDeployLog, kBackend)                               \
  X(ToolsRestartLog, toolsRestartLog, kBackend)                               \
  /* Daily report tables */                                                   \
  X(ReportDayBasic, reportDayBasic, kBackend)                                 \
  X(ReportDayAdvBasic, reportDayAdvBasic, kBackend)                           \
  X(ReportDayAdvSumm, reportDayAdvSumm, kBackend)                             \
  X(ReportDayChapterPass, reportDayChapterPass, kBackend)                     \
  X(ReportDayEventBasic, reportDayEventBasic, kBackend)                       \
  X(ReportEvent, reportEvent, kBackend)                                       \
  X(ReportDayFirstAdv, reportDayFirstAdv, kBackend)                           \
  X(ReportDayGoodsBasic, reportDayGoodsBasic, kBackend)                       \
  X(ReportDayHaveRole, reportDayHaveRole, kBackend)                           \
  X(ReportDayNewConv, reportDayNewConv, kBackend)                             \
  X(ReportDayBoss, reportDayBoss, kBackend)                                   \
  X(ReportDayDisconnect, reportDayDisconnect, kBackend)                       \
  X(ReportDayDuel, reportDayDuel, kBackend)                                   \
  X(ReportDayExpedition, reportDayExpedition, kBackend)                       \
  X(ReportDayGem, reportDayGem, kBackend)                                     \
  X(ReportDayGrandmaster, reportDayGrandmaster, kBackend)                     \
  X(ReportDayGudong, reportDayGudong, kBackend)                               \
  X(ReportDayIdiom, reportDayIdiom, kBackend)                                 \
  X(ReportDayLimitgift, reportDayLimitgift, kBackend)                         \
  X(ReportDaySeven, reportDaySeven, kBackend)                                 \
  X(ReportDayTreasure, reportDayTreasure, kBackend)                           \
  X(ReportDayTreasureChest, reportDayTreasureChest, kBackend)                 \
  X(ReportLevelOutput, reportLevelOutput, kBackend)                           \
  /* Operational tables, first half */                                        \
  X(Bosswar, bosswar, kGame)                                                  \
  X(Climbfloor, climbfloor, kGame)                                            \
  X(Curiomake, curiomake, kGame)                                              \
  X(Grandmaster, grandmaster, kGame)                                          \
  X(Idiommatch, idiommatch, kGame)                                            \
  X(Chapter, chapter, kBackend)                                               \
  X(GemStat, gemStat, kBackend)                                               \
  X(GemPlayer, gemPlayer, kBackend)                                           \
  X(GrandmasterMatch, grandmasterMatch, kBackend)                             \
  X(GameDataAlarm, gameDataAlarm, kBackend)                                   \
  X(GameCharacterDataAnomaly, gameCharacterDataAnomaly, kBackend)             \
  X(AdvertisementSpace, advertisementSpace, kBackend)                         \
  X(BuyStamina, buyStamina, kBackend)                                         \
  X(Chat, chat, kBackend)                                                     \
  X(ClientDatum, clientDatum, kBackend)                                       \
  X(EventConfig, eventConfig, kBackend)                                       \
  X(Globalletter, globalletter, kBackend)                                     \
  X(Lady38rank2, lady38rank2, kBackend)                                       \
  X(Order, order, kBackend)                                                   \
  X(OrdersSettle, ordersSettle, kBackend)                                     \
  X(OrdersRegStat, ordersRegStat, kBackend)                                   \
  X(Cache, cache, kBackend)                                                   \
  X(PlayerCache, playerCache, kBackend)                                       \
  X(PlayerChannel, playerChannel, kBackend)                                   \
  X(PlayerBattleDp, playerBattleDp, kBackend)                                 \
  X(Config, config, kBackend)                                                 \
  X(Menu, menu, kBackend)                                                     \
  /* Operational tables, second half */                                       \
  X(PlayerDayTask, playerDayTask, kBackend)                                   \
  X(PlayerDivination, playerDivination, kBackend)                             \
  X(PlayerDp, playerDp, kBackend)                                             \
  X(PlayerLetter, playerLetter, kBackend)                                     \
  X(PlayerLogin, playerLogin, kBackend)                                       \
  X(PlayerMailbox, playerMailbox, kBackend)                                   \
  X(PlayerPatrol, playerPatrol, kBackend)                                     \
  X(PlayerTask, playerTask, kBackend)                                         \
  X(Processaward, processaward, kBackend)                                     \
  X(Role, role, kBackend)                                                     \
  X(Signin, signin, kGame)                                                    \
  X(ZoneActivity, zoneActivity, kGame)                                        \
  X(WxpayOrder, wxpayOrder, kGame)                                            \
  X(PayOrderIos, payOrderIos, kGame)                                          \
  X(PayOrderAndriod, payOrderAndriod, kGame)                                  \
  X(WxpayPlayer, wxpayPlayer, kGame)                                          \
  X(RedeemCode, redeemCode, kBackend)                                         \
  X(RedeemPeripheralsReceived, redeemPeripheralsReceived, kBackend)           \
  X(RedeemReceived, redeemReceived, kBackend)                                 \
  X(RetrofitGroup, retrofitGroup, kBackend)                                   \
  X(Retrofit, retrofit, kBackend)                                             \
  X(ServerDeploy, serverDeploy, kBackend)                                     \
  X(ServerDeployStat, serverDeployStat, kBackend)                             \
  /* Core game-database tables */                                             \
  X(PlayerAttr, playerAttr, kGame)                                            \
  X(Channel, channel, kBackend)                                               \
  X(AdvOriginLog, advOriginLog, kBackend)                                     \
  X(ServerOption, serverOption, kBackend)

}  // namespace plindor::query
