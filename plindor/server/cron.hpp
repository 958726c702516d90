// The 10-second scheduler of the back end and its two jobs. cronStart runs once on the main
// thread during start-up; the jobs run on the scheduler's thread.
#pragma once

#include "plindor/platform/cron/cron.hpp"

namespace plindor::server {

// Creates the scheduler, registers the jobs and starts its thread.
void cronStart();
// Adds CheckNotice, then CheckEmail, each "@every 10s", and CloseTimedOutDeployRuns "@every 1m".
void RegisterJob();
// The scheduler made by cronStart; null before.
cron::Cron* CronTab();

// Periodic checks with nothing to do yet.
void CheckNotice();
void CheckEmail();
// Closes deployment and stop runs whose script has not called back within the deadline.
void CloseTimedOutDeployRuns();

}  // namespace plindor::server
