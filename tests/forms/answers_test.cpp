/*
 * Pins the exact JSON text of response types and the order in which Sort leaves their lists. Most
 * values go through value_from and Serialize and are compared as whole strings, so a renamed key,
 * a moved key or a field that appears or vanishes fails a test. The sort tests fill small lists
 * out of order, sort them in place and look at positions.
 */
#include "plindor/forms/core_answers.hpp"
#include "plindor/forms/email.hpp"
#include "plindor/forms/shared.hpp"
#include "plindor/forms/sortable.hpp"
#include "plindor/platform/json/write.hpp"

#include "tests/support/zone.hpp"

#include <boost/json/value_from.hpp>
#include <gtest/gtest.h>

namespace {

namespace f = plindor::forms;

std::string AnswerJson(const auto& v) { return plindor::json::Serialize(boost::json::value_from(v)); }

TEST(Answers, SharedShapes) {
  f::UserAccountListRes page;
  page.Page = 1;
  page.PerPage = 10;
  // An empty array has to come out as [], whereas the unset data of Resp below is written as null.
  page.List = boost::json::array{};
  EXPECT_EQ(AnswerJson(page), R"({"page":1,"pageSize":10,"pageCount":0,"list":[]})");

  EXPECT_EQ(AnswerJson(f::Resp{}), R"({"code":0,"msg":"","data":null})");
  EXPECT_EQ(AnswerJson(f::Option{boost::json::value("1"), "全部渠道", ""}), R"({"value":"1","label":"全部渠道","name":""})");
  EXPECT_EQ(AnswerJson(f::OptionInt64{0, "全服", "n"}), R"({"value":0,"label":"全服","name":"n"})");

  // A key may be a number or a string. The leaf has no children and its children key is left out,
  // unlike Menu, which writes an empty list as [].
  f::TreeOption tree{boost::json::value(1), "root", {f::TreeOption{boost::json::value("a"), "leaf", {}}}};
  EXPECT_EQ(AnswerJson(tree), R"({"key":1,"label":"root","children":[{"key":"a","label":"leaf"}]})");
}

TEST(Answers, MenusLeaveOutWhatIsUnset) {
  f::Menu leaf;
  leaf.Id = 2;
  // The last three members are false or empty and drop out of the text. Icon, sort and title stay
  // even when empty, as the last case of this test shows.
  leaf.Meta = f::MenuMeta{"i", 3, "t", false, "", false};
  f::Menu root;
  root.Id = 1;
  root.Children = {leaf};
  EXPECT_EQ(AnswerJson(root),
            R"({"id":1,"component":"","meta":null,"name":"","path":"","redirect":"","children":[)"
            R"({"id":2,"component":"","meta":{"icon":"i","sort":3,"title":"t"},"name":"","path":"","redirect":"",)"
            R"("children":[]}]})");
  EXPECT_EQ(AnswerJson(f::MenuMeta{"", 0, "", true, "/a", true}),
            R"({"icon":"","sort":0,"title":"","hidden":true,"activeMenu":"/a","isRoot":true})");
}

TEST(Answers, TimesAsRfc3339InTheLocalZone) {
  // The expected offset +08:00 depends on the process zone, so the test sets it instead of relying
  // on the machine.
  testsupport::ScopedZone zone("Asia/Shanghai");
  using namespace std::chrono;
  f::AdminUserListModel row;
  row.ID = 7;
  row.CreatedAt = plindor::SysTime(seconds(1'714'536'000));
  // 1714536000 is 04:00 UTC, hence 12:00 in Shanghai. The extra 250 ms print as .25 without a
  // trailing zero, and a whole second prints no fraction.
  row.UpdatedAt = plindor::SysTime(seconds(1'714'536'000) + milliseconds(250));
  row.RoleName = "admin";
  EXPECT_EQ(AnswerJson(row),
            R"({"id":7,"role_id":0,"user_name":"","nickname":"","avatar":"","status":0,)"
            R"("created_at":"2024-05-01T12:00:00+08:00","updated_at":"2024-05-01T12:00:00.25+08:00",)"
            R"("roleName":"admin"})");
}

TEST(Answers, LogViewPutsDataBeforeLatency) {
  std::string view = AnswerJson(f::AdminLogViewModel{});
  // The fragment spans three neighbouring keys, so it fails if data moves as well as if it
  // disappears.
  EXPECT_NE(view.find(R"("error_message":"","data":"","latency":0,)"), std::string::npos) << view;
  std::string list = AnswerJson(f::AdminLogListModel{});
  EXPECT_EQ(list.find(R"("data")"), std::string::npos);
  EXPECT_NE(list.find(R"("adminName":"")"), std::string::npos);
}

TEST(SortOrders, ReportRowsAndEquipment) {
  f::DieInfoItemSlice die(3);
  die[0].Index = 2003;
  die[1].Index = 1001;
  die[2].Index = 1002;
  f::Sort(die);
  EXPECT_EQ(die[0].Index, 1001);
  EXPECT_EQ(die[2].Index, 2003);

  f::ChapterReconnectItemSlice rc(2);
  rc[0].Index = 5;
  rc[1].Index = 4;
  f::Sort(rc);
  EXPECT_EQ(rc[0].Index, 4);
  EXPECT_TRUE(AnswerJson(rc[0]).starts_with(R"({"key":0,"index":4,"chapter_id":0,)"));

  f::DropEquipmentList eq{{"a", 9, true}, {"b", 3, false}};
  f::Sort(eq);
  EXPECT_EQ(eq[0].GID, "b");
  EXPECT_EQ(AnswerJson(eq[0]), R"({"id":"b","equipId":3,"wear":false})");
}

TEST(SortOrders, PendingLettersFirstThenHighestId) {
  auto letter = [](std::int64_t id, std::string status) {
    auto e = std::make_shared<f::EmailItem>();
    e->SetID(id);
    e->Status = std::move(status);
    return e;
  };
  // Letters with status 待发送 come first, 9 before 4. The others follow by falling id whatever their
  // status, so 5 with an empty status precedes 3.
  f::EmailList list{letter(3, "已发送"), letter(9, "待发送"), letter(5, ""), letter(4, "待发送")};
  f::Sort(list);
  std::vector<std::int64_t> ids;
  for (const auto& e : list) ids.push_back(e->ID());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{9, 4, 5, 3}));
}

}  // namespace
