// Reading the configuration: environment variables, completed from ".env" at start-up.
// An empty value counts as unset. Safe to call from any thread after start-up.
#pragma once

#include <cstdlib>
#include <string>

namespace plindor::config {

inline std::string Getenv(const char* key) {
  const char* v = std::getenv(key);
  return v ? std::string(v) : std::string();
}

inline std::string GetenvOr(const char* key, const std::string& fallback) {
  std::string v = Getenv(key);
  return v.empty() ? fallback : v;
}

}  // namespace plindor::config
