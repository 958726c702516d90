// plindor-admin init: creates the first administrator (role 1) from ADMIN_INIT_USER (default
// "admin") and ADMIN_INIT_PASSWORD when the administrator database (ADMIN_MYSQL_DSN) holds no
// account yet, and says how to log in. The environment is completed from ".env". With no
// password set it generates one and writes it to a file only its owner can read, under the data
// folder ($PLINDOR_DATA, else .local/), and prints that file's path. No password is ever printed.
// -h or --help prints the usage; any other word is refused with status 2.
#include "plindor/config/env.hpp"
#include "plindor/config/setting_text.hpp"
#include "plindor/platform/orm/handle.hpp"
#include "plindor/service/core/user_init.hpp"
#include "plindor/tools/command_line.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kUsage =
    "usage: plindor-admin init\n"
    "       plindor-admin -h | --help\n"
    "\n"
    "init   creates the first administrator (role 1) when the administrator database holds no\n"
    "       account yet, and prints where and as whom to log in; with an account there it changes\n"
    "       nothing. No password is ever printed.\n"
    "\n"
    "Settings come from the environment and from .env in the working folder;\n"
    "a variable set in the environment wins over the file.\n"
    "  ADMIN_MYSQL_DSN      the administrator database (required)\n"
    "  ADMIN_INIT_USER      user name of the first administrator (default admin)\n"
    "  ADMIN_INIT_PASSWORD  its password, at most 40 characters; unset, a password is generated and\n"
    "                       written to <data folder>/first-admin-password, readable by you only\n"
    "  PLINDOR_DATA         that data folder (default .local in the working folder)\n"
    "  ADMIN_SERVER_PORT    the back end's listen address, for the login address printed\n"
    "\n"
    "Exit status: 0 on success, 1 on an error, 2 for a malformed command line.\n";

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

// The data folder of the local servers, which scripts/services keeps beside the repository.
std::filesystem::path PasswordFile() {
  std::string data = plindor::config::GetenvOr("PLINDOR_DATA", ".local");
  return std::filesystem::absolute(std::filesystem::path(data) / "first-admin-password");
}

// Writes `text` to a new file of mode 0600 beside `path`, then renames it over `path`.
plindor::Result<void> WriteOwnerOnly(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return plindor::Fail(path.parent_path().string() + ": " + ec.message());
  std::string tmp = path.string() + ".tmp";
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return plindor::Fail(tmp + ": " + std::strerror(errno));
  bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            ::fsync(fd) == 0;
  int saved = errno;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return {};
  if (ok) saved = errno;
  ::unlink(tmp.c_str());
  return plindor::Fail(path.string() + ": " + std::strerror(saved));
}

int Init() {
  using namespace plindor;
  auto dotenv = tools::LoadWorkingDotenv();
  if (!dotenv) {
    std::fprintf(stderr, "plindor-admin: %s\n", dotenv.error().message.c_str());
    return 1;
  }
  const std::string user = config::GetenvOr("ADMIN_INIT_USER", "admin");
  const std::string password = config::Getenv("ADMIN_INIT_PASSWORD");
  const std::string dsn = config::Getenv("ADMIN_MYSQL_DSN");
  if (dsn.empty()) {
    std::fprintf(stderr, "plindor-admin: ADMIN_MYSQL_DSN is not set: %s\n", tools::WhereLooked(*dotenv).c_str());
    return 1;
  }
  auto handle = orm::Open(dsn);
  if (!handle) {
    std::fprintf(stderr, "plindor-admin: %s: %s\n", config::SettingText("ADMIN_MYSQL_DSN", orm::DsnTarget(dsn)).c_str(),
                 handle.error().message.c_str());
    return 1;
  }
  const std::filesystem::path file = PasswordFile();
  bool wrote = false;
  service::KeepPassword keep;
  if (password.empty()) {
    keep = [&](const std::string& generated) -> Result<void> {
      auto r = WriteOwnerOnly(file, generated + "\n");
      wrote = r.has_value();
      return r;
    };
  }
  auto made = service::EnsureFirstAdmin(orm::DB(*handle), user, password, keep);
  if (!made) {
    // A password written for an account that was not made is of no use.
    if (wrote) std::filesystem::remove(file);
    std::fprintf(stderr, "plindor-admin: first administrator not created: %s\n", made.error().message.c_str());
    return 1;
  }
  const std::string url = ConsoleUrl(config::Getenv("ADMIN_SERVER_PORT"));
  switch (made->outcome) {
    case service::FirstAdmin::Outcome::Exists:
      std::printf("plindor-admin: administrators exist; none created\n");
      break;
    case service::FirstAdmin::Outcome::NoPassword:  // not with a password generated on demand
      break;
    case service::FirstAdmin::Outcome::Created:
      if (made->role_created) std::printf("plindor-admin: created role 1 (super)\n");
      std::printf("plindor-admin: created the first administrator \"%s\" (id %lld, role 1).\n",
                  user.c_str(), static_cast<long long>(made->id));
      if (made->generated) {
        std::printf("Log in with the user name \"%s\" and the generated password in %s (readable by you "
                    "only), at %s once the console is installed or with POST /api/user/login (README.md); "
                    "change it once logged in, then delete the file.\n",
                    user.c_str(), file.c_str(), url.c_str());
      } else {
        std::printf("Log in with the user name \"%s\" and the password of ADMIN_INIT_PASSWORD, at %s once "
                    "the console is installed or with POST /api/user/login (README.md); change it once "
                    "logged in.\n",
                    user.c_str(), url.c_str());
      }
      break;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace plindor;
  const auto words = tools::Words(argc, argv);
  if (tools::AsksForHelp(words)) return tools::PrintHelp(kUsage);
  if (words.empty()) return tools::Refuse("plindor-admin", "", kUsage);
  if (words[0] != "init") return tools::Refuse("plindor-admin", tools::Unexpected(words[0]), kUsage);
  if (words.size() > 1) return tools::Refuse("plindor-admin", tools::Unexpected(words[1]), kUsage);
  return Init();
}
