// The configuration step of start-up: the start-up line, the dotenv file, the login-token key, the
// local zone, the message dictionary, the loggers, then every shared connection. Runs on the main
// thread before any task starts; what it sets is read-only afterwards.
#pragma once

#include <string>
#include <string_view>

namespace plindor::config {

inline constexpr const char* kLocalesPath = "manifest/locales/zh-cn.yaml";
inline constexpr const char* kLocalZone = "Asia/Shanghai";

// Runs its body once per process; later calls do nothing. Failures end the process (fatal or
// panic) with the start-up messages.
void Init(const std::string& env_file);

// The login-token signing key, read once by Init after the dotenv file; never empty after Init.
const std::string& JwtSecret();

// What start-up says of a signing key: a fatal text for an empty key or the published example
// value (blanks around it ignored), a warning for a key shorter than 32 bytes, else neither.
struct JwtSecretVerdict {
  std::string fatal, warning;
};
JwtSecretVerdict CheckJwtSecret(std::string_view key);

// The main log (LOG_LEVEL, LOG_PATH), then the access log (LOG_ACCESS_PATH), once.
void BuildLogger();

}  // namespace plindor::config
