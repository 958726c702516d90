// The console's game-server selectors, from table server_option and the design data's server
// list, and the name of one server by its number. Stateless; the one instance `ServerOption` is
// shared by every task.
#pragma once

#include "plindor/forms/shared.hpp"
#include "plindor/platform/error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plindor::service {

struct ServerOptions {
  std::optional<std::vector<forms::Option>> list;    // "全服" first; absent when the table cannot be read
  std::optional<std::vector<forms::Option>> simple;  // without the head; absent without rows
  std::vector<forms::Option> json;                   // from the design data
};

class sServerOption {
 public:
  ServerOptions ConfigOption() const;
  // "全服" (value 0) first, then one entry per row; empty when the table cannot be read.
  std::vector<forms::Option> Option() const;
  // The name of the first row with that number, "未知" without one; the error of a failed read.
  Result<std::string> GetName(std::int32_t server_id) const;
};

extern sServerOption ServerOption;

}  // namespace plindor::service
