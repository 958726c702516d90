/*
 * Answers the operators' queries over recorded requests, either as a filtered page or as one
 * record. Both paths build their limits into the query itself, copy the row through ToModel, and
 * then add the operator's name from a second look-up. No state is kept between calls.
 */
#include "plindor/service/core/admin_log.hpp"

#include "plindor/config/db.hpp"
#include "plindor/config/env.hpp"
#include "plindor/config/menus.hpp"
#include "plindor/config/permissions.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/platform/orm/exact.hpp"
#include "plindor/schema/model/admin_log.hpp"
#include "plindor/schema/model/admin_user.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/user_envelope.hpp"

#include <boost/json/value_from.hpp>

namespace plindor::service {

sAdminLog AdminLog;

namespace {

// Operator names are read through the back-end database, as every feature but the accounts does.
std::string LogAdminName(const query::Query& q, std::int64_t admin_id) {
  auto u = q.AdminUser();
  auto rows = u.Where(u.ID.Eq(admin_id)).Limit(1).Find();
  // A failed read and a missing account both give the placeholder name, so neither stops the log
  // record from being shown.
  if (!rows || rows->empty()) return "未知";
  return rows->front().UserName;
}

// Fills what the list and the view models share. AdminName is not a column of the record and Data
// is copied only by View, so both are left to the caller.
template <class Model>
Model ToModel(const model::AdminLog& r) {
  Model m;
  m.ID = r.ID;
  m.Environment = r.Environment;
  m.AdminID = r.AdminID;
  m.AppID = r.AppID;
  m.UserAgent = r.UserAgent;
  m.Method = r.Method;
  m.URL = r.URL;
  m.Host = r.Host;
  m.Path = r.Path;
  m.GetData = r.GetData;
  m.PostData = r.PostData;
  m.HeaderData = r.HeaderData;
  m.AccessIP = r.AccessIP;
  m.StatusCode = r.StatusCode;
  m.ErrorMessage = r.ErrorMessage;
  m.Latency = r.Latency;
  m.Timestamp = ToDateTime(r.Timestamp);
  m.CreatedAt = ToDateTime(r.CreatedAt);
  m.Remark = r.Remark;
  return m;
}

}  // namespace

utility::Response sAdminLog::List(const LogCaller& caller, const forms::AdminLogListReq& req) const {
  auto checked = forms::CalculatePage(req.Page, req.PerPage, "pageSize");
  if (!checked) return utility::Err(utility::kCodeBadInput, checked.error().message);
  const forms::Paging& paging = *checked;
  auto q = query::Use(config::DB());
  auto t = q.AdminLog();
  auto s = t.Where(orm::EqExact(t.Environment, config::Getenv("ADMIN_MODE")));
  // This limit is added to the request's own filter, not replaced by it: caller 7 without the
  // super role who asks for AdminId 9 needs a record matching both ids, and gets an empty list.
  if (caller.role_id != config::kSuperRole) s = s.Where(t.AdminID.Eq(caller.admin_id));
  if (req.AdminId > 0) s = s.Where(t.AdminID.Eq(req.AdminId));
  if (!req.Path.empty()) s = s.Where(t.Path.Eq(req.Path));
  if (!req.Ip.empty()) s = s.Where(t.AccessIP.Eq(req.Ip));
  if (!req.Method.empty()) s = s.Where(t.Method.Eq(req.Method));
  // Only a start and an end together make a range, and both ends are included; a list of any other
  // length leaves the time unfiltered.
  if (req.Time.size() == 2) {
    s = s.Where(t.CreatedAt.Between(orm::Time(req.Time[0]), orm::Time(req.Time[1])));
  }
  auto listed = forms::CountThenPage(s.Order(t.ID.Desc()), paging);
  if (!listed.count) return utility::Err(utility::kCodeBadInput, "查询出错 count", listed.count.error());
  auto res = forms::ListHead<forms::UserAccountListRes>(paging, *listed.count);
  // The rows result is looked at only when something was counted; for a count of zero the head
  // goes out as ListHead made it.
  if (*listed.count > 0) {
    if (!listed.rows) return utility::Err(utility::kCodeBadInput, "查询出错 lists", listed.rows.error());
    boost::json::array list;
    for (const model::AdminLog& r : *listed.rows) {
      auto m = ToModel<forms::AdminLogListModel>(r);
      m.AdminName = LogAdminName(q, r.AdminID);
      // The list names the operation of the path, not the stored remark.
      m.Remark = std::string(config::MenuName(r.Path));
      list.push_back(boost::json::value_from(m));
    }
    res.List = std::move(list);
  }
  return Ok("OK", boost::json::value_from(std::move(res)));
}

utility::Response sAdminLog::View(const LogCaller& caller, std::int64_t id) const {
  auto q = query::Use(config::DB());
  auto t = q.AdminLog();
  // The id is matched together with the limits, so a record of another environment or another
  // operator gets the same "not found" answer as an id that does not exist.
  auto s = t.Where(orm::EqExact(t.Environment, config::Getenv("ADMIN_MODE")), t.ID.Eq(id));
  if (caller.role_id != config::kSuperRole) s = s.Where(t.AdminID.Eq(caller.admin_id));
  auto rows = s.Limit(1).Find();
  if (!rows) return utility::Err(utility::kCodeBadInput, "查询出错 models", rows.error());
  if (rows->empty()) return utility::Err(utility::kCodeBadInput, "没有找到数据");
  const model::AdminLog& r = rows->front();
  auto m = ToModel<forms::AdminLogViewModel>(r);
  m.Data = r.Data;
  m.AdminName = LogAdminName(q, r.AdminID);
  return Ok("OK", boost::json::value_from(m));
}

}  // namespace plindor::service
