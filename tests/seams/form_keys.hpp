// The test build's record of the keys each route's binder reads: a handler put around a route's
// own that opens a bind::KeyRecord while the route runs and appends, the first time a route is
// served, one line per key to a file the route sweep reads. Thread-safe.
#pragma once

#include "plindor/platform/http/context.hpp"

#include <string>

namespace testseams {

// Runs the route of the request's method at `path` and notes its keys in `file`. The lines are
// "METHOD path", then tab-separated where, key, type, item, declared name and "required" or "";
// a route that bound no form has its "METHOD path" line alone.
plindor::http::Handler RecordFormKeys(std::string path, std::string file);

}  // namespace testseams
