// Conditions of the log views on columns narrower than the request's 64-bit numbers: the value
// is bound as it came, so a number no column holds matches nothing instead of wrapping into one
// it does. Pure functions.
#pragma once

#include "plindor/platform/orm/expr.hpp"

#include <cstdint>
#include <string>

namespace plindor::service {

template <class Column>
orm::Cond Compare64(const Column& column, const char* op, std::int64_t value) {
  return orm::Cond(column.Sql() + " " + op + " ?", {orm::Value(value)});
}

template <class Column>
orm::Cond Between64(const Column& column, std::int64_t low, std::int64_t high) {
  return orm::Cond(column.Sql() + " BETWEEN ? AND ?", {orm::Value(low), orm::Value(high)});
}

}  // namespace plindor::service
