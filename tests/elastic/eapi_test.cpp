/*
 * Tests the search helpers by the JSON body they send and the records they decode. The fixture
 * loads documents into an Elasticsearch double and installs a client through
 * config::InstallElastic; the helpers take no client argument and use the installed one. A test
 * calls a helper, checks its answer against the loaded documents, and often reads the last request
 * back from the double. Index name tests need no server, but they depend on the process time zone
 * and on ELASTIC_TOPIC.
 */
#include "plindor/elastic/eapi.hpp"

#include "plindor/config/elastic.hpp"
#include "plindor/schema/model/login_log.hpp"
#include "tests/support/es_double.hpp"
#include "tests/support/zone.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plindor::eapi {
namespace {

namespace bjson = boost::json;

bjson::object Doc(std::string_view text) { return bjson::parse(text).as_object(); }

// The login documents are added out of id order, so a sorted answer cannot come from insertion
// order. The expected counts and sums below are worked out from these eight documents, so a
// changed or added one can alter several tests.
class EapiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    es.Add("login_logs_202403", Doc(R"({"id":1,"user_id":7,"event_id":5,"event_at":100,"server_id":1})"));
    es.Add("login_logs_202403", Doc(R"({"id":3,"user_id":7,"event_id":5,"event_at":300,"server_id":2})"));
    es.Add("login_logs_202403", Doc(R"({"id":2,"user_id":8,"event_id":5,"event_at":200,"server_id":1})"));
    es.Add("login_logs_202403", Doc(R"({"id":4,"user_id":7,"event_id":6,"event_at":400,"server_id":1})"));
    es.Add("changed_logs_202402", Doc(R"({"user_id":7,"source":3,"times":2,"diamond":-50})"));
    es.Add("changed_logs_202403", Doc(R"({"user_id":8,"source":3,"times":5,"diamond":-20})"));
    es.Add("changed_logs_202403", Doc(R"({"user_id":7,"source":3,"times":1,"diamond":-5.5})"));
    es.Add("changed_logs_202403", Doc(R"({"user_id":9,"source":4,"times":9,"diamond":-1})"));
    auto client = elastic::Client::Create({es.url(), "", "", es.ca_file()});
    ASSERT_TRUE(client);
    config::InstallElastic(std::move(*client));
  }
  // The installed client outlives a single test unless it is taken out, and the double it points
  // to goes away with the fixture.
  void TearDown() override { config::InstallElastic(nullptr); }

  bjson::value LastBody() const { return es.Bodies().back(); }

  testsupport::EsDouble es;
};

// Wraps the clauses as {"query":{"bool":{"must":[...]}}}, so a document has to meet all of them.
M MustOf(std::initializer_list<bjson::value> clauses) {
  bjson::array must(clauses.begin(), clauses.end());
  return M{{"query", M{{"bool", M{{"must", std::move(must)}}}}}};
}

TEST_F(EapiTest, SearchSendsTheQueryAsGivenAndAnswersTheSources) {
  // Both bounds are inclusive: user 7 has events at 100, 300 and 400, so ids 1 and 3 match and id
  // 4 does not. The descending sort then puts 3 first, and _source cuts each hit to two fields.
  M q = MustOf({M{{"term", M{{"user_id", 7}}}}, M{{"range", M{{"event_at", M{{"gte", 100}, {"lte", 300}}}}}}});
  q["sort"] = M{{"event_at", "desc"}};
  q["from"] = 0;
  q["size"] = 10;
  q["_source"] = bjson::array{"id", "event_at"};
  // Copied ahead of the call, so the body on the wire is compared with the query as written and
  // not with what the call may leave in q.
  M sent = q;
  auto hits = Search("login_logs_202403", q);
  ASSERT_TRUE(hits) << hits.error().message;
  ASSERT_EQ(hits->size(), 2u);
  EXPECT_EQ(bjson::serialize((*hits)[0].value()), R"({"id":3,"event_at":300})");
  EXPECT_EQ(bjson::serialize((*hits)[1].value()), R"({"id":1,"event_at":100})");
  EXPECT_EQ(LastBody(), bjson::value(sent));
  EXPECT_EQ(es.Requests().back().path, "/login_logs_202403/_search");

  M none = MustOf({M{{"term", M{{"user_id", 99}}}}});
  auto empty = Search("login_logs_202403", none);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  M all;
  auto no_index = Search("nothing_*", all);
  ASSERT_TRUE(no_index) << "a pattern without a match is no error";
  EXPECT_TRUE(no_index->empty());
}

TEST_F(EapiTest, ErrorRepliesCarryTheStatusAndTheBody) {
  M q;
  // An index named in full must exist, so this is a 404, while the pattern nothing_* in the test
  // above simply matches nothing.
  auto missing = Search("login_logs_209901", q);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("[404 Not Found] {")) << missing.error().message;
  EXPECT_NE(missing.error().message.find("index_not_found_exception"), std::string::npos);

  M bad{{"query", M{{"match", M{{"x", 1}}}}}};
  auto refused = Count("login_logs_202403", bad);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("[400 Bad Request] ")) << refused.error().message;

  // The standard phrase, whatever the server's status line says.
  es.Answer("/odd/_search", {503, "Busy Now", {}, R"({"error":"x"})"});
  auto odd = Search("odd", q);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().message, R"([503 Service Unavailable] {"error":"x"})");

  // Status 200 is not enough: a body that is no JSON, or a count that is no number, is an error. A
  // bare null reply, however, is read as a result without hits.
  es.Answer("/garbled/_search", {200, "OK", {}, "not json"});
  EXPECT_FALSE(Search("garbled", q));
  es.Answer("/wrong/_count", {200, "OK", {}, R"({"count":"many"})"});
  EXPECT_FALSE(Count("wrong", q));
  es.Answer("/null/_search", {200, "OK", {}, "null"});
  auto null_reply = Search("null", q);
  ASSERT_TRUE(null_reply);
  EXPECT_TRUE(null_reply->empty());
}

TEST_F(EapiTest, AMissingIndexAddsNothingWhenAllowed) {
  Indexes months("login_logs_202402,login_logs_202403");
  M q = MustOf({M{{"term", M{{"event_id", 5}}}}});
  // The February login index does not exist, and one missing name fails the whole request. Once
  // allowed, the count comes from March alone, where ids 1, 2 and 3 have event 5.
  EXPECT_FALSE(Count(months, q)) << "a missing index fails the request unless allowed";
  months.ignore_unavailable = true;
  auto n = Count(months, q);
  ASSERT_TRUE(n) << n.error().message;
  EXPECT_EQ(*n, 3);
  EXPECT_EQ(es.Requests().back().target, "/login_logs_202402,login_logs_202403/_count?ignore_unavailable=true");
  Indexes none("login_logs_202401,login_logs_202402");
  none.ignore_unavailable = true;
  auto top = TopList(none, nullptr, "user_id", 10);
  ASSERT_TRUE(top) << top.error().message;
  EXPECT_TRUE(top->empty());
}

TEST_F(EapiTest, CountOverAnIndexPattern) {
  // The pattern spans both months: one document with source 3 in February and two in March make 3.
  // The document of user 9 has source 4 and is left out.
  M q = MustOf({M{{"term", M{{"source", 3}}}}, M{{"range", M{{"times", M{{"gt", 0}}}}}}});
  auto n = Count("changed_logs_*", q);
  ASSERT_TRUE(n) << n.error().message;
  EXPECT_EQ(*n, 3);
  EXPECT_EQ(es.Requests().back().path, "/changed_logs_*/_count");
}

TEST_F(EapiTest, LastReplacesSortAndSizeAndScansIntoARecord) {
  M q = MustOf({M{{"term", M{{"user_id", 7}}}}, M{{"term", M{{"event_id", 5}}}}});
  // The ascending sort and the size of 50 are there to be overridden; if they were kept, id 1
  // would come first instead of 3.
  q["sort"] = M{{"id", "asc"}};
  q["size"] = 50;
  auto last = Last("login_logs_202403", &q, "id");
  ASSERT_TRUE(last) << last.error().message;
  // Two checks are needed: the outer one says that the request worked, the inner one that a
  // document was found.
  ASSERT_TRUE(*last);
  EXPECT_EQ((*last)->value().at("id").as_int64(), 3);
  EXPECT_EQ(LastBody().at("sort"), bjson::parse(R"({"id":"desc"})"));
  EXPECT_EQ(LastBody().at("size").as_int64(), 1);

  auto any = Last("login_logs_202403", nullptr, "id");
  ASSERT_TRUE(any && *any);
  EXPECT_EQ((*any)->value().at("id").as_int64(), 4);
  EXPECT_EQ(LastBody(), bjson::parse(R"({"sort":{"id":"desc"},"size":1})"));

  model::LoginLog row;
  row.ChannelID = "kept";
  M mine = MustOf({M{{"term", M{{"user_id", 8}}}}});
  ASSERT_TRUE(LastSan("login_logs_202403", mine, "id", row));
  EXPECT_EQ(row.ID, 2);
  EXPECT_EQ(row.EventAt, 200);
  EXPECT_EQ(row.ChannelID, "kept") << "a field the document lacks keeps its value";

  model::LoginLog untouched;
  untouched.ID = 42;
  M nobody = MustOf({M{{"term", M{{"user_id", 99}}}}});
  auto none = Last("login_logs_202403", &nobody, "id");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // Finding no document is a success that leaves the record as it was, so the caller cannot tell
  // it from a match by the return value.
  ASSERT_TRUE(LastSan("login_logs_202403", nobody, "id", untouched));
  EXPECT_EQ(untouched.ID, 42);

  es.Add("odd_docs", Doc(R"({"id":"seven"})"));
  M all;
  EXPECT_FALSE(LastSan("odd_docs", all, "id", untouched)) << "a value of the wrong type is an error";
}

TEST_F(EapiTest, RankingsByCountAndBySum) {
  M q = MustOf({M{{"term", M{{"event_id", 5}}}}});
  // Event 5 occurs twice for user 7 and once for user 8, which sets the order.
  auto top = TopList("login_logs_202403", &q, "user_id", 10);
  ASSERT_TRUE(top) << top.error().message;
  ASSERT_EQ(top->size(), 2u);
  EXPECT_EQ((*top)[0].Key, 7);
  EXPECT_EQ((*top)[0].DocCount, 2);
  EXPECT_EQ((*top)[1].Key, 8);
  EXPECT_EQ(LastBody().at("_source"), bjson::value(false));
  EXPECT_EQ(LastBody().at("aggs"), bjson::parse(R"({"vals":{"terms":{"field":"user_id","size":10}}})"));

  M spent = MustOf({M{{"term", M{{"source", 3}}}}});
  // User 8 has a single document with 5 times, user 7 has two with 2 + 1 = 3. User 8 leads
  // although it has fewer documents, so the order follows the sum and not the count.
  auto sum = TopSumScore("changed_logs_*", &spent, "user_id", "times", 100);
  ASSERT_TRUE(sum) << sum.error().message;
  ASSERT_EQ(sum->size(), 2u);
  EXPECT_EQ((*sum)[0].Key, 8);
  EXPECT_DOUBLE_EQ((*sum)[0].SumScore, 5);
  EXPECT_EQ((*sum)[1].Key, 7);
  EXPECT_EQ((*sum)[1].DocCount, 2);
  EXPECT_DOUBLE_EQ((*sum)[1].SumScore, 3);
  EXPECT_EQ(LastBody().at("size").as_int64(), 0);
  EXPECT_EQ(LastBody().at("aggs").at("vals").at("aggs"), bjson::parse(R"({"sum_score":{"sum":{"field":"times"}}})"));
  // Without the order, a terms aggregation ranks by document count, and its size would then keep
  // the wrong entries.
  EXPECT_EQ(LastBody().at("aggs").at("vals").at("terms"),
            bjson::parse(R"({"field":"user_id","size":100,"order":{"sum_score":"desc"}})"));

  // The sums are -1 for user 9, -20 for user 8 and -55.5 for user 7, so a limit of 2 drops user 7.
  auto diamonds = TopSumScore("changed_logs_*", nullptr, "user_id", "diamond", 2);
  ASSERT_TRUE(diamonds);
  ASSERT_EQ(diamonds->size(), 2u);
  EXPECT_EQ((*diamonds)[0].Key, 9);
  EXPECT_DOUBLE_EQ((*diamonds)[1].SumScore, -20);

  M nothing = MustOf({M{{"term", M{{"source", 77}}}}});
  auto empty = TopList("changed_logs_*", &nothing, "user_id", 10);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  auto empty_sum = TopSumScore("nothing_*", nullptr, "user_id", "times", 10);
  ASSERT_TRUE(empty_sum);
  EXPECT_TRUE(empty_sum->empty());
}

TEST_F(EapiTest, WithoutAClientEveryHelperAbortsAfterEncoding) {
  config::InstallElastic(nullptr);
  M q;
  // Gives the text of the NotInitialized exception, or "no abort" if the call returns normally.
  // Exceptions of other types pass through and fail the test.
  auto abort_text = [](auto&& call) {
    try {
      call();
    } catch (const NotInitialized& e) {
      return std::string(e.what());
    }
    return std::string("no abort");
  };
  EXPECT_EQ(abort_text([&] { (void)Search("x", q); }), "elastic没有初始化");
  EXPECT_EQ(abort_text([&] { (void)Count("x", q); }), "elastic没有初始化");
  EXPECT_EQ(abort_text([&] { (void)Last("x", nullptr, "id"); }), "elastic没有初始化");
  EXPECT_EQ(abort_text([&] { (void)TopList("x", nullptr, "id", 1); }), "elastic没有初始化");
  EXPECT_EQ(abort_text([&] { (void)TopSumScore("x", nullptr, "id", "n", 1); }), "elastic没有初始化");

  // JSON has no NaN, so the body cannot be encoded. With no client installed this still returns an
  // error and does not throw, which proves that encoding comes first.
  M nan{{"query", M{{"range", M{{"x", M{{"gte", std::numeric_limits<double>::quiet_NaN()}}}}}}}};
  auto encoded = Count("x", nan);
  ASSERT_FALSE(encoded) << "an encoding failure comes before the abort";
  EXPECT_EQ(encoded.error().message, "json: unsupported value: NaN");
}

TEST(EapiIndexNames, PrefixAndMonthOfTheProcessZone) {
  testsupport::ScopedZone zone("Asia/Shanghai");
  const char* old = std::getenv("ELASTIC_TOPIC");
  // The value is copied because setenv may invalidate the pointer from getenv. Whether old is null
  // still tells an unset variable from an empty one at the end.
  std::string saved = old ? old : "";
  ::unsetenv("ELASTIC_TOPIC");
  EXPECT_EQ(IndexName("changed_logs_*"), "changed_logs_*");
  ::setenv("ELASTIC_TOPIC", "wx_", 1);
  // 2024-02-29 16:30 UTC is already March 1st in Shanghai.
  auto t = std::chrono::sys_days(std::chrono::year(2024) / 2 / 29) + std::chrono::hours(16) + std::chrono::minutes(30);
  // 16:30 UTC plus eight hours is 00:30 on March 1st. Ninety days before that is December 2nd,
  // 2023, so the next check spans four months.
  EXPECT_EQ(MonthlyIndexName("login_logs", t), "wx_login_logs_202403");
  // Ninety days back from March 1st reach into December, across the year's turn.
  EXPECT_EQ(MonthlyIndexNames("login_logs", t - std::chrono::days(90), t),
            (std::vector<std::string>{"wx_login_logs_202312", "wx_login_logs_202401", "wx_login_logs_202402",
                                      "wx_login_logs_202403"}));
  EXPECT_EQ(MonthlyIndexNames("login_logs", t, t), std::vector<std::string>{"wx_login_logs_202403"});

  // The 15th lies far enough from both ends of the month that no zone offset can move it into
  // another one.
  auto month = [](int y, unsigned m) { return SysTime(std::chrono::sys_days(std::chrono::year(y) / m / 15)); };
  struct Case {
    SysTime from, to;
    std::string names;
  };
  // The 24 months of 2023 and 2024 are still listed singly, but one month more folds whole years
  // into patterns and leaves December 2022 by itself. The longest range folds further: 197* to
  // 199* are decades, 20* a century, 2100* to 2105* years, and the two months of 2106 remain.
  const Case cases[] = {
      {month(2024, 3), month(2024, 3), "wx_login_logs_202403"},
      {month(2024, 3), month(2023, 1), "wx_login_logs_202403"},  // reversed: the first month
      {month(2023, 1), month(2024, 12), "wx_login_logs_202301,wx_login_logs_202302,wx_login_logs_202303,"
                                        "wx_login_logs_202304,wx_login_logs_202305,wx_login_logs_202306,"
                                        "wx_login_logs_202307,wx_login_logs_202308,wx_login_logs_202309,"
                                        "wx_login_logs_202310,wx_login_logs_202311,wx_login_logs_202312,"
                                        "wx_login_logs_202401,wx_login_logs_202402,wx_login_logs_202403,"
                                        "wx_login_logs_202404,wx_login_logs_202405,wx_login_logs_202406,"
                                        "wx_login_logs_202407,wx_login_logs_202408,wx_login_logs_202409,"
                                        "wx_login_logs_202410,wx_login_logs_202411,wx_login_logs_202412"},
      {month(2022, 12), month(2024, 12), "wx_login_logs_202212,wx_login_logs_2023*,wx_login_logs_2024*"},
      {month(1970, 1), month(2106, 2), "wx_login_logs_197*,wx_login_logs_198*,wx_login_logs_199*,wx_login_logs_20*,"
                                       "wx_login_logs_2100*,wx_login_logs_2101*,wx_login_logs_2102*,"
                                       "wx_login_logs_2103*,wx_login_logs_2104*,wx_login_logs_2105*,"
                                       "wx_login_logs_210601,wx_login_logs_210602"},
  };
  for (const Case& c : cases) {
    Indexes got = MonthlyIndexes("login_logs", c.from, c.to);
    EXPECT_EQ(got.names, c.names);
    // The list is made from dates alone, so it can name months for which no index exists; those
    // must not fail the search.
    EXPECT_TRUE(got.ignore_unavailable);
  }
  if (old) ::setenv("ELASTIC_TOPIC", saved.c_str(), 1);
  else ::unsetenv("ELASTIC_TOPIC");
}

}  // namespace
}  // namespace plindor::eapi
