/*
 * Fixes two things about request forms: which of them satisfy Checker, settled at compile time,
 * and which input key fills which field. An Input of method, query, content type and body goes
 * through BindForm into a fresh form, and the tests read the fields back. The same field can have
 * different keys in a query, a form body and JSON, so several forms are bound more than once.
 * Further tests cover the errors for missing or overlong fields and the JSON written from a form.
 */
#include "plindor/forms/checker.hpp"
#include "plindor/forms/core.hpp"
#include "plindor/forms/dash.hpp"
#include "plindor/forms/deploy.hpp"
#include "plindor/forms/feature.hpp"
#include "plindor/forms/gm.hpp"
#include "plindor/forms/payment.hpp"
#include "plindor/forms/player.hpp"
#include "plindor/platform/json/write.hpp"

#include <boost/json/value_from.hpp>
#include <gtest/gtest.h>

namespace {

namespace f = plindor::forms;
using plindor::bind::Input;
using plindor::bind::Way;

// Folds over the whole list, so a single form that does not satisfy Checker makes it false.
template <class... Forms>
constexpr bool AllCheck = (f::Checker<Forms> && ...);
// Negates each form before folding. Writing !AllCheck instead would already hold when just one
// form of the list had no check.
template <class... Forms>
constexpr bool NoneCheck = (!f::Checker<Forms> && ...);

// The 53 forms that check themselves, and a sample of those that do not.
static_assert(AllCheck<f::AdminLogListReq, f::AdminRoleListReq, f::AdminUserListReq, f::ChangedLogsListReq,
                       f::DiamondRankingReq, f::ItemRankingReq, f::ConsumptionStatisticsReq, f::AdvUserDetailsReq,
                       f::FightingListReq, f::LoginLogListReq, f::AdvRankingReq, f::LoginRankingReq,
                       f::RechargeRankingReq, f::OrderDailyStatisticsListReq, f::OrderSevenStatisticsListReq,
                       f::OrderListReq, f::OrderSettleListReq, f::AbnormalOrderListReq, f::ChatLogPlayerListReq,
                       f::ChatLogInfoReq, f::UserAccountListReq>);
// These 23 forms, the 21 above and the 9 below add up to the 53.
static_assert(AllCheck<f::AdminLogViewReq, f::AdminUserUpdatePasswordReq, f::ChannelStatEditReq,
                       f::UserAccountBanListReq, f::UserAccountSearchReq, f::DeployNotifyReq, f::DeployLogViewReq,
                       f::DeployLogListReq, f::DeployTaskReq, f::DeployStopReq, f::EditDrainageServerReq,
                       f::EditDisplayServerReq, f::EditWhiteListServerReq, f::FightingExportReq,
                       f::MigrateUserInfoReq, f::MigrateCompleteReq, f::NoticeV2AddReq, f::AbnormalOrderReissueReq,
                       f::AlarmGameDataListReq, f::AlarmAttrReq, f::AlarmCheatingReq, f::PeripheralsReceiveCdk,
                       f::LevelRankingReq>);
static_assert(AllCheck<f::DeployListReq, f::GetDrainageServerReq, f::GetDisplayServerReq, f::GetWhiteListServerReq,
                       f::NoticeV2ListReq, f::NoticeV2CancelReq, f::RetrofitGroupAddPlayerReq,
                       f::RetrofitGroupListReq, f::RetrofitListReq>);
// A form listed here that gains a Check satisfying Checker stops the build until it is moved to a
// list above.
static_assert(NoneCheck<f::UserLoginReq, f::JsonResource, f::AdminRoleEditReq, f::ChannelStatReq, f::AddCoinReq,
                        f::ToolsRestartLogReq, f::PlayerAttrGetReq, f::ChatReportListReq, f::OrderUserStatisticsReq,
                        f::GoodsReportReq, f::BossReportReq, f::DeployEditReq, f::ListReq>);

// Binds without running Check, so the fields hold what was sent, not what a check would turn it
// into. A bind error is recorded by EXPECT and the form is still returned, so the test goes on to
// its own comparisons.
template <class Form>
Form Bind(Input in, Way way = Way::Request) {
  Form form;
  auto err = BindForm(in, way, form);
  EXPECT_FALSE(err) << (err ? err->message : "");
  return form;
}

TEST(Catalogue, KeysThatDifferFromTheFieldName) {
  // A GET reads the field names where a form declares JSON keys only.
  auto log = Bind<f::ToolsRestartLogReq>({"GET", "Page=2&Limit=30&page=9&pageSize=9", "", ""});
  // Page=2 wins over page=9 although page comes later, so the query key has to match the field
  // name in case too.
  EXPECT_EQ(log.Page, 2);
  EXPECT_EQ(log.Limit, 30);
  auto log_json = Bind<f::ToolsRestartLogReq>({"POST", "", "application/json", R"({"page":3,"pageSize":40})"});
  EXPECT_EQ(log_json.Limit, 40);

  // UserId is filled by playerid in a JSON body but by its own field name in a urlencoded body.
  auto del = Bind<f::DeleteUserPlayerReq>({"POST", "", "application/json", R"({"playerid":77})"});
  EXPECT_EQ(del.UserId, 77);
  auto del_form = Bind<f::DeleteUserPlayerReq>({"POST", "", "application/x-www-form-urlencoded", "UserId=78"});
  EXPECT_EQ(del_form.UserId, 78);

  // The query key is playerName and the JSON key is name. The name=x in this query must not reach
  // the field.
  auto chat = Bind<f::ChatLogPlayerListReq>({"GET", "playerName=bob&name=x", "", ""});
  EXPECT_EQ(chat.Name, "bob");
  auto chat_json = Bind<f::ChatLogPlayerListReq>({"POST", "", "application/json", R"({"name":"ann"})"});
  EXPECT_EQ(chat_json.Name, "ann");

  // With and without brackets these are two keys for two fields: the plain one keeps its text
  // unsplit, the bracketed one fills the list of numbers.
  auto order = Bind<f::OrderListReq>({"GET", "created_at=1,2&created_at[]=3", "", ""});
  EXPECT_EQ(order.CreatedAt2, "1,2");
  EXPECT_EQ(order.CreatedAt, (std::vector<std::int64_t>{3}));

  auto goods = Bind<f::GoodsReportReq>({"GET", "day=2024-01-01&endDay=2024-01-02&page=2&pageSize=5&flag=1", "", ""},
                                       Way::Query);
  EXPECT_EQ(goods.Day, "2024-01-01");
  EXPECT_EQ(goods.EndDay, "2024-01-02");
  EXPECT_EQ(goods.PerPage, 5);
  EXPECT_EQ(goods.Flag, 1);

  // Way::Json reads the body as JSON although the content type says text/plain, and an upper-case
  // COIN still fills Coin.
  auto add = Bind<f::AddCoinReq>({"POST", "", "text/plain", R"({"user_id":5,"COIN":9})"}, Way::Json);
  EXPECT_EQ(add.UserId, 5);
  EXPECT_EQ(add.Coin, 9);

  // Ext is a list of nested objects whose count stays text, so the value is compared with "5" and
  // not with a number.
  auto letter = Bind<f::EmailItemReq>(
      {"POST", "", "application/json", R"({"title":"t","ext":[{"id":"1001","count":"5"}],"sendAt":"2024"})"});
  ASSERT_EQ(letter.Ext.size(), 1u);
  EXPECT_EQ(letter.Ext[0].Count, "5");
  EXPECT_EQ(letter.SendAt, "2024");

  // A repeated bracketed key collects its values in the order they arrive.
  auto list = Bind<f::DeployListReq>({"GET", "server_type[]=game&server_type[]=login&groupId=3", "", ""});
  EXPECT_EQ(list.ServerType, (std::vector<std::string>{"game", "login"}));
  EXPECT_EQ(list.GroupId, 3);

  // Each sorter value is itself a JSON object inside the query, and an upper-case DESC counts as
  // descending.
  auto players = Bind<f::UserAccountListReq>(
      {"GET", R"(sorter[]={"field":"level","by":"DESC"}&page=2&pageSize=20)", "", ""});
  ASSERT_EQ(players.Sorter.size(), 1u);
  EXPECT_TRUE(players.Sorter[0].Descending());
  EXPECT_EQ(players.Page, 2);
}

TEST(Catalogue, RequiredFieldsReportTheirDeclaredName) {
  // The expected field is the C++ member name, such as PlayerId, not the key the client sent. The
  // 31-character user name breaks max while its password is present, so max is the first error.
  // playerid=0 fails required just like a missing value. The last case sends playerid=5 and still
  // fails, because ChapterActivityListReq does not take PlayerId from that key.
  struct Case {
    std::function<std::optional<plindor::bind::BindError>()> bind;
    std::string field, rule;
  } cases[] = {
      {[] { f::UserLoginReq r; return BindForm({"POST", "", "application/json", R"({"user_name":"u"})"}, Way::Request, r); },
       "Password", "required"},
      {[] { f::UserLoginReq r; return BindForm({"POST", "", "application/json",
                                                R"({"user_name":"1234567890123456789012345678901","password":"p"})"},
                                               Way::Request, r); },
       "UserName", "max"},
      {[] { f::JsonResource r; return BindForm({"GET", "name=item.json", "", ""}, Way::Request, r); }, "Version",
       "required"},
      {[] { f::PlayerAttrGetReq r; return BindForm({"GET", "playerid=0", "", ""}, Way::Request, r); }, "PlayerId",
       "required"},
      {[] { f::PlayerAttrGetAllReq r; return BindForm({"GET", "", "", ""}, Way::Request, r); }, "AccId", "required"},
      {[] { f::ChapterActivityListReq r; return BindForm({"GET", "playerid=5", "", ""}, Way::Request, r); },
       "PlayerId", "required"},
  };
  for (const auto& c : cases) {
    auto err = c.bind();
    // The error must exist and be of kind Fields before fields.at(0) is read. ASSERT leaves the
    // whole test, so the cases after a failing one do not run.
    ASSERT_TRUE(err) << c.field;
    ASSERT_EQ(err->kind, plindor::bind::BindError::Kind::Fields) << err->message;
    EXPECT_EQ(err->fields.at(0).field, c.field);
    EXPECT_EQ(err->fields.at(0).rule, c.rule);
  }
}

std::string CatalogueJson(const auto& v) { return plindor::json::Serialize(boost::json::value_from(v)); }

TEST(Catalogue, FormsWrittenAsJsonUnderTheirJsonKeys) {
  f::UpdatePlayerElRankReq r;
  r.PlayerId = 1;
  r.ServerId = 2;
  // PlayerId is written as playId, and members that were not set still appear with their zero
  // value.
  EXPECT_EQ(CatalogueJson(r), R"({"playId":1,"roomCount":0,"maxRoomCount":0,"server_id":2})");
  f::ClearPVPRankReq c;
  c.UserID = 3;
  EXPECT_EQ(CatalogueJson(c), R"({"user_id":3,"server_id":0})");
  f::AdminLogListReq l;
  l.Page = 2;
  // An unset created_at is written as null, while unset numbers and texts become 0 and "".
  EXPECT_EQ(CatalogueJson(l), R"({"page":2,"pageSize":0,"admin_id":0,"path":"","ip":"","method":"","created_at":null})");
}

}  // namespace
