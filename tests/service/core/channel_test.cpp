// The channel service over a real back-end database: the statistics page with its counts, the
// rename, both selectors, the group ids and the filter in its three forms.
#include "plindor/schema/model/adv_origin_log.hpp"
#include "plindor/schema/model/channel.hpp"
#include "plindor/schema/model/server_option.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/core/server_option.hpp"
#include "tests/service/admin_databases.hpp"
#include "tests/support/page_walk.hpp"

#include <boost/json/value_from.hpp>

namespace plindor::service {
namespace {

// Checks the channel and server selectors, the statistics page and the channel filter against rows
// written by plain SQL. Channels() seeds five channels and four log rows; tests that need an empty
// or a larger table skip it and start from what the base fixture leaves. Replies are mostly
// compared as JSON text through Text, so key order and null against an empty list count too.
// Several tests end by renaming or dropping part of the schema, which has to come last because
// later reads in the same test would fail.
class ChannelTest : public AdminDatabases {
 protected:
  void Channels() {
    Sql("INSERT INTO {db}.channel (id, type, channel_id, name, updated_at, created_at) VALUES "
        "(1, 1, 'wx1', 'WeChat one', NOW(), NOW()), (2, 4, 'dy1', 'Douyin one', NOW(), NOW()), "
        "(3, 2, 'other', 'Other', NOW(), NOW()), (4, 1, '1', 'All', NOW(), NOW()), (5, 1, 'wx2', 'WeChat two', NOW(), NOW())");
    // The wx1 row inserted last has event_at 200 while the largest is 300, so picking the last
    // login by row and by time gives different answers.
    Sql("INSERT INTO {db}.adv_origin_logs (userid, new_user, traceid, ip, user_agent, date, event_at, event_at_ns) VALUES "
        "(1, 1, 'wx1', '', '', '2026-01-01', 100, 0), (2, 0, 'wx1', '', '', '2026-01-01', 300, 0), "
        "(3, 1, 'wx1', '', '', '2026-01-01', 200, 0), (4, 1, '1', '', '', '2026-01-01', 900, 0)");
  }
  static std::string Text(const boost::json::value& v) { return json::Serialize(v); }
};

TEST_F(ChannelTest, EmptyTable) {
  auto page = Channel.Stat({});
  EXPECT_EQ(Text(*page.data), R"({"page":1,"pageSize":10,"pageCount":0,"list":null})");
  EXPECT_EQ(Text(boost::json::value_from(Channel.Option())), R"([{"value":"","label":"全部渠道","name":"全部渠道"}])");
  // The five nodes are there without any channel, and a node with no channels has no children key
  // at all.
  EXPECT_EQ(Text(boost::json::value_from(Channel.TreeOption())),
            R"([{"key":"","label":"全部渠道"},{"key":"0","label":"自然玩家"},{"key":"1","label":"全部广告渠道"},)"
            R"({"key":"2","label":"微信渠道"},{"key":"3","label":"抖音渠道"}])");
  EXPECT_TRUE(Channel.GetIdsByType("1")->empty());
  EXPECT_EQ(Channel.GetIdsByTypeToString("1"), "");
}

TEST_F(ChannelTest, StatCountsLoginsNewPlayersAndTheLastLogin) {
  Channels();
  forms::ChannelStatReq req;
  // Page 0 and a negative size fall back to page 1 and ten rows.
  req.Page = 0;
  req.PerPage = -5;
  auto page = Channel.Stat(req);
  // wx1 has three log rows, two of them with new_user 1, and its lastAt is 200 from the newest
  // row, not the maximum of 300. Channel 4 shows zeros although one log row carries traceid 1.
  EXPECT_EQ(Text(*page.data),
            R"({"page":1,"pageSize":10,"pageCount":1,"list":[)"
            R"({"id":1,"channel_id":"wx1","name":"WeChat one","totalLogin":3,"totalNewUser":2,"lastAt":200},)"
            R"({"id":2,"channel_id":"dy1","name":"Douyin one","totalLogin":0,"totalNewUser":0,"lastAt":0},)"
            R"({"id":3,"channel_id":"other","name":"Other","totalLogin":0,"totalNewUser":0,"lastAt":0},)"
            R"({"id":4,"channel_id":"1","name":"All","totalLogin":0,"totalNewUser":0,"lastAt":0},)"
            R"({"id":5,"channel_id":"wx2","name":"WeChat two","totalLogin":0,"totalNewUser":0,"lastAt":0}]})");
  // Five channels at two a page make three pages; page 4 lies past the end and gives a null list,
  // not an error.
  req.Page = 2;
  req.PerPage = 2;
  EXPECT_EQ(Text(Channel.Stat(req).data->at("pageCount")), "3");
  req.Page = 4;
  EXPECT_TRUE(Channel.Stat(req).data->at("list").is_null());

  // A last login that can't be read fails the page instead of showing lastAt 0.
  Sql("ALTER TABLE {db}.adv_origin_logs RENAME COLUMN id TO id_away");
  auto failed = Channel.Stat({});
  EXPECT_EQ(failed.code, utility::kCodeBadInput);
  EXPECT_FALSE(failed.data);
}

TEST_F(ChannelTest, StatPagesShowEveryChannelOnceInIdOrder) {
  std::string values;
  std::vector<std::int64_t> ids;
  // Names repeat, and type and channel_id take only a few values, so a sort on those would leave
  // ties that may fall differently from page to page. The id settles the order.
  for (int id = 1; id <= 120; ++id) {
    values += (values.empty() ? "(" : ", (") + std::to_string(id) + ", " + std::to_string(id % 3) + ", 'c" +
              std::to_string(id % 4) + "', 'same', NOW(), NOW())";
    ids.push_back(id);
  }
  Sql("INSERT INTO {db}.channel (id, type, channel_id, name, updated_at, created_at) VALUES " + values);
  // 120 rows make 17 pages of 7 and one row over, or two pages of 50 and 20 over, so both walks
  // end on a short page.
  for (std::int64_t size : {7, 50}) {
    auto seen = testsupport::WalkPages(size, [&](std::int64_t n) {
      std::vector<std::int64_t> page;
      auto r = Channel.Stat({{.Page = n, .PerPage = size}});
      // Past the last page the list is null, which leaves this page empty.
      if (r.data && r.data->at("list").is_array())
        for (const auto& row : r.data->at("list").as_array()) page.push_back(row.at("id").to_number<std::int64_t>());
      return page;
    });
    EXPECT_EQ(seen, ids) << size << " a page";
  }
}

TEST_F(ChannelTest, EditRenamesAndAnUnknownIdIsOk) {
  Channels();
  EXPECT_EQ(Channel.Edit({.Id = 2, .Name = "renamed"}).msg, "OK");
  // An update that matches no row still counts as success.
  EXPECT_EQ(Channel.Edit({.Id = 99, .Name = "nobody"}).msg, "OK");
  auto t = Backend().Channel();
  EXPECT_EQ(t.Where(t.ID.Eq(2)).First()->Name, "renamed");
  forms::ChannelStatEditReq zero;
  EXPECT_TRUE(zero.Check());
}

TEST_F(ChannelTest, SelectorsAndGroups) {
  Channels();
  auto option = Channel.Option();
  ASSERT_EQ(option.size(), 6u);
  // Index 0 is the entry for all channels, so index 3 is the third row. The label adds the channel
  // id in brackets, whereas the tree below uses the bare id as key and label.
  EXPECT_EQ(Text(boost::json::value_from(option[3])), R"j({"value":"other","label":"Other(other)","name":"Other"})j");
  auto tree = Text(boost::json::value_from(Channel.TreeOption()));
  EXPECT_NE(tree.find(R"({"key":"2","label":"微信渠道","children":[{"key":"wx1","label":"wx1"},{"key":"1","label":"1"},)"
                      R"({"key":"wx2","label":"wx2"}]})"), std::string::npos) << tree;
  EXPECT_NE(tree.find(R"({"key":"3","label":"抖音渠道","children":[{"key":"dy1","label":"dy1"}]})"), std::string::npos);
  EXPECT_EQ(tree.find("other"), std::string::npos) << "type 2 sits under no node";

  // Group 1 covers types 1 and 4, group 2 type 1 and group 3 type 4. The channel of type 2 is in
  // none of them.
  EXPECT_EQ(Channel.GetIdsByTypeToString("1"), "wx1,dy1,1,wx2");
  EXPECT_EQ(Channel.GetIdsByTypeToString("2"), "wx1,1,wx2");
  EXPECT_EQ(Channel.GetIdsByTypeToString("3"), "dy1");
  // These values name no group and get all five ids, the type 2 channel included.
  for (const char* every : {"12", "", "0", "4"}) EXPECT_EQ(Channel.GetIdsByType(every)->size(), 5u) << every;
  for (const char* master : {"0", "3"}) EXPECT_TRUE(Channel.IsMasterChannel(master));
  for (const char* other : {"", "4", "10"}) EXPECT_FALSE(Channel.IsMasterChannel(other));
}

TEST_F(ChannelTest, FilterFormsBindEveryId) {
  Channels();
  // With the four seeded rows this makes seven. The last traceid contains a real quote once SQL
  // has read the escape.
  Sql("INSERT INTO {db}.adv_origin_logs (userid, new_user, traceid, ip, user_agent, date, event_at, event_at_ns) VALUES "
      "(5, 0, 'dy1', '', '', '2026-01-01', 1, 0), (6, 0, '0', '', '', '2026-01-01', 1, 0), "
      "(7, 0, 'x\\' OR 1=1 -- ', '', '', '2026-01-01', 1, 0)");
  auto count = [&](std::string_view value) {
    auto t = Backend().AdvOriginLog();
    return *Channel.Filter(value)->Apply(t, t.Traceid).Count();
  };
  EXPECT_EQ(count(""), 7);
  EXPECT_EQ(count("1"), 5) << "wx1 x3, dy1, 1";
  EXPECT_EQ(count("2"), 4);
  EXPECT_EQ(count("3"), 1);
  EXPECT_EQ(count("0"), 1);
  // Spliced into the statement, this text would close the literal and match all seven rows; as a
  // bound value it equals only its own row.
  EXPECT_EQ(count("x' OR 1=1 -- "), 1) << "one bound id";

  auto group = Channel.Filter("2");
  ASSERT_TRUE(group);
  auto t = Backend().AdvOriginLog();
  auto cond = group->On(t.Traceid);
  ASSERT_TRUE(cond);
  // The group has three channels of type 1, hence three placeholders, with the ids kept apart in
  // args.
  EXPECT_EQ(cond->sql, "`adv_origin_logs`.`traceid` IN (?,?,?)");
  EXPECT_EQ(cond->args.size(), 3u);
  EXPECT_EQ(group->Joined(), "wx1,1,wx2");

  Sql("DELETE FROM {db}.channel");
  // The dy1 log row is still there, and dropping the condition for an empty group would count 7.
  EXPECT_EQ(count("3"), 0) << "an empty group matches no row";
}

TEST_F(ChannelTest, AGroupWhoseChannelsCannotBeReadIsTheError) {
  Channels();
  // The channel rows stay and only the column that groups select by goes, so a swallowed error
  // would look like a group without channels.
  Sql("ALTER TABLE {db}.channel RENAME COLUMN type TO type_away");
  for (const char* group : {"1", "2", "3"}) {
    auto filter = Channel.Filter(group);
    ASSERT_FALSE(filter) << group;
    EXPECT_EQ(filter.error().code, 1054) << filter.error().message;  // unknown column
    EXPECT_FALSE(Channel.GetIdsByType(group)) << group;
    EXPECT_FALSE(Channel.GetIdsByTypeToString(group)) << group;
  }
  // Only a group reads the table: no filter and one channel id still stand.
  for (const char* other : {"", "wx1", "0"}) EXPECT_TRUE(Channel.Filter(other)) << other;
}

TEST_F(ChannelTest, ServerSelectorsAndNames) {
  auto empty = ServerOption.ConfigOption();
  ASSERT_TRUE(empty.list);
  EXPECT_EQ(Text(boost::json::value_from(*empty.list)), R"([{"value":0,"label":"全服","name":"全服"}])");
  EXPECT_FALSE(empty.simple);
  EXPECT_TRUE(empty.json.empty());
  EXPECT_EQ(ServerOption.Option().size(), 1u);
  EXPECT_EQ(*ServerOption.GetName(0), "未知");

  // Two rows share server id 7: the selectors list both, while the look-up by id answers with s7.
  Sql("INSERT INTO {db}.server_option (id, name, server_id) VALUES (1, 's7', 7), (2, 'again', 7)");
  auto filled = ServerOption.ConfigOption();
  EXPECT_EQ(Text(boost::json::value_from(*filled.simple)),
            R"j([{"value":7,"label":"s7(7)","name":"s7"},{"value":7,"label":"again(7)","name":"again"}])j");
  // The full list is the two rows plus the leading entry for all servers, which simple leaves out.
  EXPECT_EQ(filled.list->size(), 3u);
  EXPECT_EQ(Text(boost::json::value_from(ServerOption.Option()[1])), R"j({"value":7,"label":"s7(7)","name":"s7"})j");
  EXPECT_EQ(*ServerOption.GetName(7), "s7");

  Sql("DROP TABLE {db}.server_option");
  EXPECT_FALSE(ServerOption.ConfigOption().list);
  // After a failed read even the entry for all servers is missing, unlike the one-entry answer of
  // an empty table.
  EXPECT_TRUE(ServerOption.Option().empty());
  EXPECT_FALSE(ServerOption.GetName(7));
}

}  // namespace
}  // namespace plindor::service
