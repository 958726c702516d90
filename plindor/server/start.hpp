// Process entry of the back end: configuration, connections, design data, long-lived tasks, the
// HTTP server and the 10-second scheduler, then the wait for SIGINT/SIGTERM and the shutdown
// saves. Subsystems plug their pieces into the named slots below (see start_wiring.cpp) before Start
// runs; Start calls them in the order the enums list. Slots are set and read on the main thread.
#pragma once

#include <chrono>
#include <functional>

#include "plindor/platform/error.hpp"

namespace plindor::server {

// Returns only after a shutdown signal has been handled.
void Start();

// The process entry: Start, then the end of the process with status 0; a fault nobody answered
// ends it with status 2. Never returns.
[[noreturn]] void Main();

// Run on the main thread after the configuration step, to completion (EmailCron only starts its
// scheduler and returns).
enum class StartStep { LoadMorvaJson, EmailCron };
// Long-lived tasks, each started on a thread of its own.
enum class Task { ListenRespMsg, NotifyBoardCast };
// Shutdown saves. A failure is logged as a warning "<name> err: <text>" and shutdown goes on;
// a hook that logs its own failure returns success.
enum class ShutdownHook { SaveEmailDb, SaveToBak, StopToolRuns, FlushAdminLog };

void SetStartStep(StartStep slot, std::function<void()> fn);
void SetTask(Task slot, std::function<void()> fn);
void SetShutdownHook(ShutdownHook slot, std::function<Result<void>()> fn);

// Fills the slots with the subsystems' functions (start_wiring.cpp). Start calls it first.
void WireSubsystems();

// Subscribes to SIGINT and SIGTERM, waits for the first, logs it, runs the shutdown hooks and
// logs the end. Further signals are ignored from the subscription on.
void after();

// The whole stop, from the signal to the end of the process, at most: the shutdown hooks share
// one deadline, StopDeadline(), set as the signal is taken (before it, kStopTime from now).
inline constexpr std::chrono::seconds kStopTime{5};
std::chrono::steady_clock::time_point StopDeadline();

}  // namespace plindor::server
