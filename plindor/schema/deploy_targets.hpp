// The rows of the deploy targets and of their batch deployments as the server operations write
// them: a new target's starting states, an edit that only writes what it carries, a batch row
// per request and its result counters, raised in place. Functions over a handle; safe from any
// thread.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/db.hpp"
#include "plindor/schema/model/server_deploy.hpp"
#include "plindor/schema/model/server_deploy_stat.hpp"

#include <cstdint>
#include <string>

namespace plindor::schema {

// run_status of a target: the container as last seen.
inline constexpr std::int32_t kContainerRunning = 1;
inline constexpr std::int32_t kContainerStopped = 2;
inline constexpr std::int32_t kContainerMissing = 4;
// deploy_status of a target: the last completion callback.
inline constexpr std::int32_t kDeployNone = 1;
inline constexpr std::int32_t kDeploySucceeded = 3;
inline constexpr std::int32_t kDeployFailed = 4;
// is_notify of a batch.
inline constexpr std::int64_t kBatchPending = 1;
inline constexpr std::int64_t kBatchNotified = 2;

// Inserts a target with run_status 2, deploy_status 1 and no last_sync_at; the id, creation time
// and declared defaults (group 1, alarm switch 1, is_mproom 2) come back in `target`.
Result<void> CreateDeployTarget(const orm::DB& db, model::ServerDeploy& target);
// Writes the non-empty, non-zero fields of the target of target.ID, created_at becoming `now`;
// the rows changed.
Result<std::int64_t> UpdateDeployTarget(const orm::DB& db, model::ServerDeploy target, orm::Time now);

// The batch row of one deployment request: counters 0, not yet notified, notify_at 20 years
// before `now`.
Result<model::ServerDeployStat> CreateDeployBatch(const orm::DB& db, std::int64_t admin_id, const std::string& batch_id,
                                                  std::int64_t total, orm::Time now);
// Raises success (or fail) of the batch by one in place, so results reported together all count.
Result<void> CountDeployResult(const orm::DB& db, const std::string& batch_id, bool success);
// Raises the batch's timeout counter by one in place, for a run closed without a callback.
Result<void> CountDeployTimeout(const orm::DB& db, const std::string& batch_id);
// Once success + fail + timeout reaches total, marks the batch notified at `now`; true for the
// one call that marks it, so its summary goes out once.
Result<bool> MarkDeployBatchNotified(const orm::DB& db, const std::string& batch_id, orm::Time now);

}  // namespace plindor::schema
