// The 10-second scheduler of the back end and its jobs. cronStart runs once on the main
// thread during start-up; the jobs run on the scheduler's thread.
#pragma once

#include "plindor/platform/cron/cron.hpp"

namespace plindor::server {

// Creates the scheduler, registers the jobs and starts its thread.
void cronStart();
// Adds CheckNotice, then CheckEmail, each "@every 10s", CloseTimedOutDeployRuns "@every 1m" and
// CheckNewMonthIndexes at kMonthIndexCheck.
void RegisterJob();

// Daily, in the process's zone, shortly after the game opens a new month's tables at midnight.
inline constexpr const char* kMonthIndexCheck = "30 0 * * *";
// The scheduler made by cronStart; null before.
cron::Cron* CronTab();

// Periodic checks with nothing to do yet.
void CheckNotice();
void CheckEmail();
// Closes deployment and stop runs whose script has not called back within the deadline.
void CloseTimedOutDeployRuns();
// Logs each index the newest month tables of the back-end database lack (CheckMonthIndexes).
void CheckNewMonthIndexes();

}  // namespace plindor::server
