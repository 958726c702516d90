/*
 * Keeps one stop token per thread, which nested scopes swap in and restore.
 */
#include "plindor/platform/tasks/stop_scope.hpp"

#include <utility>

namespace plindor::tasks {

namespace {
// Starts without a stop state, so ClientGone is false outside any scope.
thread_local std::stop_token t_current;
}  // namespace

StopScope::StopScope(std::stop_token token) : previous_(std::exchange(t_current, std::move(token))) {}

StopScope::~StopScope() { t_current = std::move(previous_); }

bool ClientGone() { return t_current.stop_requested(); }

}  // namespace plindor::tasks
