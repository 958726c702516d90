// An environment for the connection steps taken from a map, optionally noting each key read.
#pragma once

#include "plindor/config/server_numbers.hpp"

#include <map>
#include <set>
#include <string>

namespace plindor::config {

inline EnvLookup EnvFromMap(std::map<std::string, std::string> env, std::set<std::string>* read = nullptr) {
  return [env = std::move(env), read](const std::string& key) {
    if (read) read->insert(key);
    auto it = env.find(key);
    return it == env.end() ? std::string() : it->second;
  };
}

}  // namespace plindor::config
