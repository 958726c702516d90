/*
 * Answers two paged views of the customer-service messages. One finds the latest matching message
 * per open id in a grouped subquery and joins the table to it to get the whole row; the other
 * reads all messages of one open id. Both check the paging, count, return early when nothing
 * matches, and only then read the page, and both wrap the outcome in the same list reply.
 */
#include "plindor/service/accounts/chat_log.hpp"

#include "plindor/config/db.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/schema/model/customer_service_chat_log.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/user_envelope.hpp"

#include <boost/json/value_from.hpp>

namespace plindor::service {

sChatLog ChatLog;

namespace {

using Row = model::CustomerServiceChatLog;

// The list is passed as a JSON value because an empty result is sent as null, not as an empty
// array.
utility::Response ChatLogPage(const forms::Paging& p, std::int64_t total, boost::json::value list) {
  auto res = forms::ListHead(p, total);
  res.List = std::move(list);
  return Ok("OK", boost::json::value_from(std::move(res)));
}

}  // namespace

// A plain GROUP BY yields the open id and its latest time but not the other columns of that
// message, so the result is joined back to the table on both values.
utility::Response sChatLog::ChatLogPlayerList(std::int64_t page, std::int64_t page_size, std::int64_t from,
                                              std::int64_t to, std::int64_t acc_id, const std::string& player_name,
                                              const std::string& text, const std::string& open_id) const {
  auto checked = forms::CalculatePage(page, page_size, "pageSize");
  if (!checked) return utility::Err(utility::kCodeBadInput, checked.error().message);
  const forms::Paging& p = *checked;
  auto t = query::Use(config::DB()).CustomerServiceChatLog();

  // Each open id with the time of its latest type-1 message that passes the filters.
  auto latest = t.Select(t.OpenID, orm::Expr("MAX(" + t.Time.Sql() + ")").As("max_time"))
                    .Where(t.Type.Eq(1), t.Time.Between(orm::Time::FromUnix(from), orm::Time::FromUnix(to)));
  if (!player_name.empty()) latest = latest.Where(t.PlayerName.Eq(player_name));
  if (acc_id != 0) latest = latest.Where(t.AccID.Eq(acc_id));
  if (!text.empty()) latest = latest.Where(t.Text.Like("%" + text + "%"));
  if (!open_id.empty()) latest = latest.Where(t.OpenID.Eq(open_id));
  orm::Expr sub = latest.Group(t.OpenID).UnderlyingDB().ToSelect();
  // The subquery's bound values travel with its text; without them its placeholders would have
  // nothing to bind to.
  orm::JoinSource joined;
  joined.source = orm::Expr("(" + sub.sql + ") AS `latest`", std::move(sub.args));

  // The type is tested again outside the subquery, because a message of another type may share the
  // open id and time that the join matches on.
  orm::DB rows = t.Where(t.Type.Eq(1))
                     .UnderlyingDB()
                     .Join(joined, {orm::Cond(t.OpenID.Sql() + " = `latest`.`open_id`"),
                                    orm::Cond(t.Time.Sql() + " = `latest`.`max_time`")});
  auto total = rows.Count();
  if (!total) return utility::Err(utility::kCodeBadInput, "查询出错 count", total.error());
  if (*total == 0) return ChatLogPage(p, 0, nullptr);

  std::vector<Row> found;
  // The id gives messages of the same time a fixed order, which paging by offset relies on.
  auto read = rows.Select({t.ALL}).Order({t.Time.Desc(), t.ID.Desc()}).Offset(p.Offset).Limit(p.PerPage).Scan(found);
  if (!read) return utility::Err(utility::kCodeBadInput, "查询出错 find", read.error());
  boost::json::array list;
  for (const Row& r : found)
    list.push_back(boost::json::object{
        {"playerName", r.PlayerName}, {"accId", r.AccID}, {"openId", r.OpenID}, {"time", r.Time.Rfc3339()}});
  return ChatLogPage(p, *total, std::move(list));
}

utility::Response sChatLog::ChatLogInfo(std::int64_t page, std::int64_t page_size, const std::string& open_id,
                                        std::int64_t from, std::int64_t to) const {
  auto checked = forms::CalculatePage(page, page_size, "pageSize");
  if (!checked) return utility::Err(utility::kCodeBadInput, checked.error().message);
  const forms::Paging& p = *checked;
  auto t = query::Use(config::DB()).CustomerServiceChatLog();
  // No condition on the type here: the conversation shows every type of message of this open id,
  // with both ends of the time range included.
  auto rows = t.Where(t.Time.Between(orm::Time::FromUnix(from), orm::Time::FromUnix(to)), t.OpenID.Eq(open_id));
  auto total = rows.Count();
  if (!total) return utility::Err(utility::kCodeBadInput, "查询出错 ChatLogInfo count", total.error());
  if (*total == 0) return ChatLogPage(p, 0, nullptr);
  // Oldest first, the opposite of the player list; messages of one time follow their id.
  auto found = rows.Order(t.Time, t.ID).Offset(p.Offset).Limit(p.PerPage).Find();
  if (!found) return utility::Err(utility::kCodeBadInput, "查询出错 ChatLogInfo find", found.error());
  return ChatLogPage(p, *total, orm::ToJson(*found));
}

}  // namespace plindor::service
