/*
 * Writes deploy targets and keeps the tally of each batch deployment. A batch row is created
 * first, each finished run then raises one of its counters, and MarkDeployBatchNotified closes the
 * batch once the counters add up to its total. The counters live only in the database, so callers
 * share no state here.
 */
#include "plindor/schema/deploy_targets.hpp"

#include "plindor/schema/query/query.hpp"

namespace plindor::schema {

Result<void> CreateDeployTarget(const orm::DB& db, model::ServerDeploy& target) {
  target.RunStatus = kContainerStopped;
  target.DeployStatus = kDeployNone;
  target.LastSyncAt = {};
  auto t = query::Use(db).ServerDeploy();
  // Omit keeps the empty LastSyncAt out of the INSERT, so no zero date is sent for it.
  return t.Omit(t.LastSyncAt).Create(target);
}

Result<std::int64_t> UpdateDeployTarget(const orm::DB& db, model::ServerDeploy target, orm::Time now) {
  // The id picks the row to write, so a target without one is refused before any statement runs.
  if (target.ID <= 0) return Fail("deploy target without an id");
  target.CreatedAt = now;
  return query::Use(db).ServerDeploy().Updates(target);
}

Result<model::ServerDeployStat> CreateDeployBatch(const orm::DB& db, std::int64_t admin_id, const std::string& batch_id,
                                                  std::int64_t total, orm::Time now) {
  orm::Time::Wall w = now.ToWall();
  model::ServerDeployStat batch;
  batch.AdminID = admin_id;
  batch.BatchID = batch_id;
  batch.Total = total;
  batch.IsNotify = kBatchPending;
  // Going back 20 years keeps 29 February valid for present dates: 2024-02-29 gives 2004-02-29,
  // also a leap year.
  batch.NotifyAt = orm::Time::FromWall(w.year - 20, w.month, w.day, w.hour, w.minute, w.second, w.micro);
  batch.CreatedAt = now;
  if (auto r = query::Use(db).ServerDeployStat().Create(batch); !r) return std::unexpected(r.error());
  return batch;
}

Result<void> CountDeployResult(const orm::DB& db, const std::string& batch_id, bool success) {
  auto r = success ? db.Exec("UPDATE server_deploy_stat SET success=success+? WHERE batch_id=?", 1, batch_id)
                   : db.Exec("UPDATE server_deploy_stat SET fail=fail+? WHERE batch_id=?", 1, batch_id);
  if (!r) return std::unexpected(r.error());
  return {};
}

Result<void> CountDeployTimeout(const orm::DB& db, const std::string& batch_id) {
  auto r = db.Exec("UPDATE server_deploy_stat SET timeout=timeout+? WHERE batch_id=?", 1, batch_id);
  if (!r) return std::unexpected(r.error());
  return {};
}

// Call it after counting a result. With total 3, success 2 and fail 1 the sum reaches 3 and the
// row changes; a second call finds is_notify already 2, matches no row and returns false.
Result<bool> MarkDeployBatchNotified(const orm::DB& db, const std::string& batch_id, orm::Time now) {
  // One statement tests and marks, so two callbacks finishing together cannot both see the
  // batch complete, nor both miss it.
  auto r = db.Exec(
      "UPDATE server_deploy_stat SET is_notify=?, notify_at=? "
      "WHERE batch_id=? AND is_notify=? AND success+fail+timeout>=total",
      kBatchNotified, now, batch_id, kBatchPending);
  if (!r) return std::unexpected(r.error());
  return *r > 0;
}

}  // namespace plindor::schema
