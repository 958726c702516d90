// plindor-admin init: creates the first administrator (role 1) from ADMIN_INIT_USER (default
// "admin") and ADMIN_INIT_PASSWORD when the administrator database (ADMIN_MYSQL_DSN) holds no
// account yet, and says how to log in. The environment is completed from ".env". The password is
// never printed.
#include "plindor/config/dotenv.hpp"
#include "plindor/config/env.hpp"
#include "plindor/platform/orm/handle.hpp"
#include "plindor/service/user_init.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

// A browser address for the listen address as written (":8080", "127.0.0.1:8080", empty = 80).
std::string ConsoleUrl(const std::string& listen) {
  std::string host = "127.0.0.1";
  std::string port = "80";
  if (auto colon = listen.rfind(':'); colon != std::string::npos) {
    if (colon > 0 && listen.substr(0, colon) != "0.0.0.0") host = listen.substr(0, colon);
    if (colon + 1 < listen.size()) port = listen.substr(colon + 1);
  }
  return "http://" + host + (port == "80" ? "" : ":" + port) + "/tarvok/";
}

int Init() {
  using namespace plindor;
  if (std::filesystem::exists(".env")) {
    if (auto r = config::LoadDotenv(".env"); !r) {
      std::fprintf(stderr, "plindor-admin: %s\n", r.error().message.c_str());
      return 1;
    }
  }
  const std::string user = config::GetenvOr("ADMIN_INIT_USER", "admin");
  const std::string password = config::Getenv("ADMIN_INIT_PASSWORD");
  const std::string dsn = config::Getenv("ADMIN_MYSQL_DSN");
  if (dsn.empty()) {
    std::fprintf(stderr, "plindor-admin: ADMIN_MYSQL_DSN is not set\n");
    return 1;
  }
  auto handle = orm::Open(dsn);
  if (!handle) {
    std::fprintf(stderr, "plindor-admin: %s: %s\n", orm::MaskDsn(dsn).c_str(), handle.error().message.c_str());
    return 1;
  }
  auto made = service::EnsureFirstAdmin(orm::DB(*handle), user, password);
  if (!made) {
    std::fprintf(stderr, "plindor-admin: first administrator not created: %s\n", made.error().message.c_str());
    return 1;
  }
  const std::string url = ConsoleUrl(config::Getenv("ADMIN_SERVER_PORT"));
  switch (made->outcome) {
    case service::FirstAdmin::Outcome::Exists:
      std::printf("plindor-admin: administrators exist; none created\n");
      break;
    case service::FirstAdmin::Outcome::NoPassword:
      std::printf("plindor-admin: no administrator yet. Set ADMIN_INIT_PASSWORD (and ADMIN_INIT_USER, default "
                  "admin) in .env and run again to create the first one.\n");
      break;
    case service::FirstAdmin::Outcome::Created:
      if (made->role_created) std::printf("plindor-admin: created role 1 (super)\n");
      std::printf("plindor-admin: created the first administrator \"%s\" (id %lld, role 1).\n"
                  "Log in at %s with the user name \"%s\" and the password of ADMIN_INIT_PASSWORD; "
                  "change it once logged in.\n",
                  user.c_str(), static_cast<long long>(made->id), url.c_str(), user.c_str());
      break;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "init") return Init();
  std::fprintf(stderr, "usage: plindor-admin init\n");
  return 2;
}
