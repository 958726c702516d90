/*
 * Keeps the broadcast notices of the current environment: pages through them, creates or changes
 * them, and stops them. Each operation reads ADMIN_MODE anew and puts it in its row conditions, so
 * an id from another environment is never matched. Status moves with these calls: a new notice
 * starts as running or not started depending on its start time, and a cancel sets it to stopped.
 * Database failures come back as error responses.
 */
#include "plindor/service/gm/notice.hpp"

#include "plindor/config/db.hpp"
#include "plindor/config/env.hpp"
#include "plindor/consts/consts.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/platform/orm/exact.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/schema/model/admin_notice.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/user_envelope.hpp"
#include "plindor/utility/character/character.hpp"

#include <boost/json/value_from.hpp>

#include <chrono>

namespace plindor::service {

sNotice Notice;

namespace {

std::int64_t SystemNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// An empty list becomes "[]" and not empty text, so an update with no servers still overwrites the
// stored list instead of being skipped as a zero field.
std::string ServerIdsText(const std::vector<std::int32_t>& ids) {
  boost::json::array a;
  for (std::int32_t id : ids) a.push_back(id);
  return json::Serialize(a);
}

// The stored columns plus display names looked up from the status and type, so the console needs
// no tables of its own.
boost::json::object ListedRow(const model::AdminNotice& n) {
  boost::json::object o = orm::RecordToJson(model::AdminNotice::Meta(), &n);
  o["statusName"] = consts::NameOf(consts::NoticeStatusNameMap, n.Status);
  o["statusTag"] = consts::NameOf(consts::NoticeStatusTagMap, n.Status);
  o["typeName"] = consts::NameOf(consts::NoticeTypeNameMap, n.NoticeType);
  return o;
}

}  // namespace

sNotice::sNotice() : now_(SystemNow) {}

utility::Response sNotice::List(const orm::Context& ctx, std::int64_t page, std::int64_t page_size) const {
  auto checked = forms::CalculatePage(page, page_size, "pageSize");
  if (!checked) return utility::Err(utility::kCodeBadInput, checked.error().message);
  const forms::Paging& paging = *checked;
  auto q = query::Use(config::DB());
  auto t = q.AdminNotice();
  auto s = t.WithContext(ctx).Where(orm::EqExact(t.Environment, config::Getenv("ADMIN_MODE")));
  auto listed = forms::CountThenPage(s.Order(t.ID.Desc()), paging);
  // Count and rows can fail separately. The count is checked first, and the rows' result matters
  // only when there is something to list.
  if (!listed.count) return utility::Err(utility::kCodeBadInput, "查询出错 count", listed.count.error());
  auto res = forms::ListHead(paging, *listed.count);
  if (*listed.count > 0) {
    if (!listed.rows) return utility::Err(utility::kCodeBadInput, "查询出错 lists", listed.rows.error());
    boost::json::array list;
    for (const auto& row : *listed.rows) list.push_back(ListedRow(row));
    res.List = std::move(list);
  }
  return Ok("OK", boost::json::value_from(std::move(res)));
}

utility::Response sNotice::Add(const orm::Context& ctx, const forms::NoticeV2AddReq& req) const {
  std::int64_t now = now_();
  std::string env = config::Getenv("ADMIN_MODE");
  auto q = query::Use(config::DB());
  auto t = q.AdminNotice();
  model::AdminNotice row;
  row.Environment = env;
  row.ServerIds = ServerIdsText(req.ServerIds);
  row.NoticeType = req.NoticeType;
  row.Content = req.Content;
  row.SendInterval = req.SendInterval;
  row.StartAt = req.StartAt;
  row.EndAt = req.EndAt;
  row.UpdatedAt = now;
  // Otherwise Status stays 0 for now, which the two paths below treat differently. With now at
  // 1000, a start of 1500 gives 4 and a start of 900 leaves 0.
  if (req.StartAt > now) row.Status = kNoticeNotStarted;
  if (req.Id <= 0) {
    // Message id and creation time are set only for a new row; on an update they stay zero and the
    // stored values survive.
    row.MsgID = character::GenerateMsgId();
    row.CreatedAt = now;
    // Only a create turns 0 into running. An update leaves the stored status as it is, so editing
    // a stopped notice with a past start doesn't restart it.
    if (row.Status == 0) row.Status = kNoticeRunning;
    if (auto created = t.WithContext(ctx).Create(row); !created) return WriteFailed(created.error());
    return Ok();
  }
  // Zero fields of the record are left as they are in the row.
  auto updated = t.WithContext(ctx).Where(t.ID.Eq(req.Id), orm::EqExact(t.Environment, env)).Updates(row);
  if (!updated) return WriteFailed(updated.error());
  return Ok();
}

utility::Response sNotice::Cancel(const orm::Context& ctx, std::int64_t id) const {
  if (id <= 0) return utility::Err(utility::kCodeBadInput, "ID不能空，操作失败！");
  std::string env = config::Getenv("ADMIN_MODE");
  auto q = query::Use(config::DB());
  auto t = q.AdminNotice();
  auto rows = t.WithContext(ctx).Where(t.ID.Eq(id), orm::EqExact(t.Environment, env)).Limit(1).Find();
  if (!rows) return WriteFailed(rows.error());
  // A notice of another environment gets this answer too, since the lookup filters by environment.
  if (rows->empty()) return utility::Err(utility::kCodeWriteFailed, "未找到广播记录");
  std::int32_t status = rows->front().Status;
  // A notice that is already stopped is refused, so its update time isn't touched again.
  if (status != kNoticeRunning && status != kNoticeNotStarted)
    return utility::Err(utility::kCodeBadInput, "广播未在运行，无需终止");
  auto done = t.WithContext(ctx)
                  .Where(t.ID.Eq(id), orm::EqExact(t.Environment, env))
                  .Updates(std::map<std::string, orm::Value>{{"status", kNoticeStopped}, {"updated_at", now_()}});
  if (!done) return WriteFailed(done.error());
  return Ok();
}

}  // namespace plindor::service
