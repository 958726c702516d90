#include "plindor/server/http_server.hpp"

#include "plindor/platform/log/log.hpp"
#include "plindor/server/engine.hpp"

namespace plindor::server {

void ServeHttp(const std::string& address) {
  log::Info("服务端口 [{}]", address);
  auto engine = NewEngine();
  if (auto r = engine->Listen(address.empty() ? ":80" : address); !r) log::Panicf("服务启动失败：{}", r.error().message);
  engine->Run();
}

}  // namespace plindor::server
