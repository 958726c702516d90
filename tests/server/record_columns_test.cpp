// The operation record of a request whose texts are longer than their admin_logs columns, as the
// served binary publishes it: a strict server stores it, each long text cut to its column at a
// whole character and marked (a varchar to as many characters as it counts), and the client's IPv6
// address whole; a text within its column's characters is stored whole.
#include "plindor/middleware/record_sender.hpp"
#include "plindor/platform/orm/ddl.hpp"
#include "plindor/platform/utf8.hpp"
#include "plindor/schema/model/admin_log.hpp"
#include "tests/server/admin_backend.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/record_subscriber.hpp"

#include <boost/json.hpp>

namespace admintest {
namespace {

class RecordColumns : public AdminBackend {};

TEST_F(RecordColumns, ARecordLongerThanItsColumnsIsStoredByAStrictServer) {
  Start();
  testsupport::RecordSubscriber records(backend.Get("NATS_STREAM") + ".admin_log");
  ASSERT_TRUE(records.ok());
  const std::string token = TokenOf("admin");
  ASSERT_TRUE(records.Next()) << "the login's record";

  // 612 characters, 897 bytes: the column's cut falls among the three-byte ones.
  std::string agent(470, 'a');
  for (int i = 0; i < 141; ++i) agent += "中";
  agent += "z";
  const std::string method(80, 'M');
  const std::string ipv6 = "2001:0db8:85a3:0000:0000:8a2e:0370:7334";  // from the proxy on this host
  testsupport::Connection c(backend.port());
  ASSERT_TRUE(c.Send(method + " /api/user/me HTTP/1.1\r\nHost: t\r\nUser-Agent: " + agent + "\r\nX-Forwarded-For: " +
                     ipv6 + "\r\nauthorization: " + token + "\r\nConnection: close\r\n\r\n"));
  ASSERT_TRUE(c.Read());
  auto text = records.Next();
  ASSERT_TRUE(text) << process->Output();
  auto r = boost::json::parse(*text).as_object();
  auto s = [&](const char* k) { return std::string(r.at(k).as_string()); };

  // 300 characters of 900 bytes: more bytes than the varchar(512) counts characters.
  std::string chinese;
  for (int i = 0; i < 300; ++i) chinese += "中";
  testsupport::Connection c2(backend.port());
  ASSERT_TRUE(c2.Send("GET /api/user/me HTTP/1.1\r\nHost: t\r\nUser-Agent: " + chinese + "\r\nauthorization: " + token +
                      "\r\nConnection: close\r\n\r\n"));
  ASSERT_TRUE(c2.Read());
  auto text2 = records.Next();
  ASSERT_TRUE(text2) << process->Output();
  auto r2 = boost::json::parse(*text2).as_object();
  EXPECT_EQ(r2.at("user_agent").as_string(), chinese);

  EXPECT_EQ(s("access_ip"), ipv6);
  const std::string agent_mark = plindor::middleware::CutMark(agent.size());
  EXPECT_EQ(plindor::CountCharacters(s("user_agent")), 512u) << "cut to the characters the column counts";
  ASSERT_TRUE(s("user_agent").ends_with(agent_mark)) << s("user_agent");
  std::string kept = s("user_agent").substr(0, s("user_agent").size() - agent_mark.size());
  EXPECT_TRUE(agent.starts_with(kept));
  EXPECT_EQ((kept.size() - 470) % 3, 0u) << "a character was split";
  EXPECT_GT(kept.size(), 470u);
  EXPECT_EQ(s("method"), std::string(64 - plindor::middleware::CutMark(80).size(), 'M') +
                             plindor::middleware::CutMark(80));

  // admin_logs as its declaration makes it, on a session that refuses any value too long.
  testsupport::TempDatabase db("strict");
  plindor::orm::PoolOptions one;
  one.max_open = 1;
  auto h = plindor::orm::Open(db.dsn(), one);
  ASSERT_TRUE(h) << h.error().message;
  plindor::orm::DB strict(*h);
  ASSERT_TRUE(strict.Exec(plindor::orm::CreateTableSql(plindor::model::AdminLog::Meta())));
  ASSERT_TRUE(strict.Exec("SET SESSION sql_mode = 'STRICT_ALL_TABLES'"));
  auto store = [&](const boost::json::object& o) {
    auto t = [&](const char* k) { return std::string(o.at(k).as_string()); };
    return strict.Exec(
        "INSERT INTO admin_logs (environment, admin_id, app_id, user_agent, method, url, host, path, get_data, "
        "post_data, header_data, access_ip, status_code, error_message, data, latency, timestamp, created_at, name, "
        "remark) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,NOW(),NOW(),?,?)",
        t("environment"), o.at("admin_id").as_int64(), t("app_id"), t("user_agent"), t("method"), t("url"), t("host"),
        t("path"), t("get_data"), t("post_data"), t("header_data"), t("access_ip"), o.at("status_code").as_int64(),
        t("error_message"), t("data"), o.at("latency").as_int64(), t("name"), t("remark"));
  };
  for (const auto* o : {&r, &r2}) {
    auto stored = store(*o);
    ASSERT_TRUE(stored) << stored.error().message;
  }
  std::vector<std::string> back;
  ASSERT_TRUE(strict.Raw("SELECT CONCAT(user_agent, ' ', method, ' ', access_ip) FROM admin_logs ORDER BY id").Scan(back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0], s("user_agent") + " " + s("method") + " " + ipv6);
  std::vector<std::int64_t> characters;
  ASSERT_TRUE(strict.Raw("SELECT CHAR_LENGTH(user_agent) FROM admin_logs ORDER BY id").Scan(characters));
  EXPECT_EQ(characters, (std::vector<std::int64_t>{512, 300}));
}

}  // namespace
}  // namespace admintest
