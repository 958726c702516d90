/*
 * Runs the start-up configuration once, in an order where later steps use what earlier ones set.
 * The dotenv file completes the environment first, because the signing key, the log settings and
 * the connection addresses are read from it. The loggers are built before the connections, so a
 * connection step can log its warnings.
 */
#include "plindor/config/init.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string_view>

#include "plindor/config/connections.hpp"
#include "plindor/config/dotenv.hpp"
#include "plindor/config/env.hpp"
#include "plindor/config/locales.hpp"
#include "plindor/config/settings.hpp"
#include "plindor/platform/log/log.hpp"

namespace plindor::config {

namespace {

std::string g_jwt_secret;

constexpr std::string_view kRefusedJwtSecret = "dev-only-change-me";
// 256 bits: what HS256 signs with at full strength.
constexpr std::size_t kShortestGoodJwtSecret = 32;

std::string_view TrimBlanks(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  // If a first non-blank exists, so does a last one, and the length cannot underflow: for "  ab "
  // they are at 2 and 3, giving length 2.
  std::size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

void InitLogger() {
  std::string name = Getenv("LOG_LEVEL");
  auto level = log::ParseLevel(name);
  log::SinkOptions sink;
  sink.file.path = GetenvOr("LOG_PATH", "logs/plindor.log");
  sink.file.max_age = std::chrono::hours(24 * 15);
  log::SetupMain(level.value_or(log::Level::Debug), std::move(sink));
  // Logged only after the main log is set up, and only for a name that was given; an unset level
  // falls back to debug silently.
  if (!name.empty() && !level) log::Warn("LOG_LEVEL=\"{}\" 不是有效的日志级别，使用 debug", name);
}

void InitAccessLogger() {
  log::SinkOptions sink;
  sink.file.path = GetenvOr("LOG_ACCESS_PATH", "logs/access.log");
  sink.file.max_age = std::chrono::hours(24 * 3);
  log::SetupAccess(std::move(sink));
}

}  // namespace

const std::string& JwtSecret() { return g_jwt_secret; }

// The order of the tests matters: the published example has 18 bytes, so the length test alone
// would let it pass with a mere warning.
JwtSecretVerdict CheckJwtSecret(std::string_view key) {
  if (key.empty()) return {.fatal = "JWT_SECRET 未设置，登录令牌无法签名"};
  // The key once shipped in .env.example: anyone who read the repository could sign tokens with it.
  if (TrimBlanks(key) == kRefusedJwtSecret)
    return {.fatal = "JWT_SECRET 是公开的示例值，任何人都能用它签发令牌；请设置自己的密钥（例如 openssl rand -hex 32）"};
  if (key.size() < kShortestGoodJwtSecret)
    return {.warning = fmt::format("JWT_SECRET 只有{}字节，短于{}字节的密钥容易被猜出；请换一个更长的（例如 openssl rand -hex 32）",
                                   key.size(), kShortestGoodJwtSecret)};
  return {};
}

void BuildLogger() {
  InitLogger();
  InitAccessLogger();
}

void Init(const std::string& env_file) {
  // A second caller waits here until the first has finished, then finds done set and returns. The
  // flag is set only after the last step.
  static std::mutex mu;
  static bool done = false;
  std::lock_guard lock(mu);
  if (done) return;

  // Written directly: no logger exists yet.
  fmt::print(stdout, "当前运行环境为：{}, 加载的环境变量路径为：{}, 运行路径为：{} \r\n", SysType, env_file, RootPtah);
  std::fflush(stdout);

  if (auto r = LoadDotenv(env_file); !r) log::Panicf("本地环境加载失败{}", r.error().message);

  g_jwt_secret = Getenv("JWT_SECRET");
  // The fatal text is acted on at once, before any connection opens, while the warning is held
  // until the loggers exist.
  const JwtSecretVerdict key = CheckJwtSecret(g_jwt_secret);
  if (!key.fatal.empty()) log::Fatal("{}", key.fatal);

  // Without zone data the C library falls back to UTC, which start-up accepts.
  ::setenv("TZ", kLocalZone, 1);
  ::tzset();

  if (auto r = LoadLocales(kLocalesPath); !r) log::Panicf("翻译文件加载失败{}", r.error().message);

  BuildLogger();
  // A short key still starts: existing deployments sign with theirs.
  if (!key.warning.empty()) log::Warn("{}", key.warning);

  OpenDatabases();
  OpenRedis();
  CreateCache();
  CreateNats();
  CreateEtcd();
  CreateElastic();
  CreateObjectStore();
  done = true;
}

}  // namespace plindor::config
