/*
 * Sets up one scheduler for the whole process and hangs the back end's periodic jobs on it; a job
 * or a registration that fails is logged and does not stop the others.
 */
#include "plindor/server/cron.hpp"

#include "plindor/config/db.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/time.hpp"
#include "plindor/server/hinted_indexes.hpp"
#include "plindor/service/deploy/deploy.hpp"

namespace plindor::server {

namespace {
// Lives for the whole process: its thread is never joined.
cron::Cron* cronTab = nullptr;
}  // namespace

cron::Cron* CronTab() { return cronTab; }

void CheckNotice() {}
void CheckEmail() {}

void CloseTimedOutDeployRuns() {
  // The clock is read afresh on each run and nothing is kept between runs, so after an error the
  // next run, a minute later, simply tries again.
  auto r = service::Deploy.CloseTimedOutRuns(orm::Time::Now(), service::DeployRunDeadline());
  if (!r) log::Warn("CloseTimedOutDeployRuns err:{}", r.error().message);
}

void CheckNewMonthIndexes() { CheckMonthIndexes(config::DB()); }

void RegisterJob() {
  for (auto job : {&CheckNotice, &CheckEmail})
    if (auto r = cronTab->AddFunc("@every 10s", job); !r) log::Error("{}", r.error().message);
  if (auto r = cronTab->AddFunc("@every 1m", &CloseTimedOutDeployRuns); !r) log::Error("{}", r.error().message);
  if (auto r = cronTab->AddFunc(kMonthIndexCheck, &CheckNewMonthIndexes); !r) log::Error("{}", r.error().message);
}

void cronStart() {
  // The pointer must be set before RegisterJob, which adds the jobs through it.
  cronTab = new cron::Cron();
  RegisterJob();
  cronTab->Start();
}

}  // namespace plindor::server
