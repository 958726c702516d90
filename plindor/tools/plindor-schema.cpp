// plindor-schema print: every declared table's CREATE TABLE text.
// plindor-schema apply [--dry-run]: brings the configured databases (from the environment,
// completed from ".env") up to the declarations: missing databases, tables and indexes are
// created, each change printed; a column that differs from its declaration is listed and nothing
// is changed. Rows are never touched, so it may run on a live database. --dry-run only prints.
#include "plindor/config/dotenv.hpp"
#include "plindor/config/env.hpp"
#include "plindor/schema/apply.hpp"
#include "plindor/schema/query/query.hpp"

#include <cstdio>
#include <filesystem>
#include <string_view>

int main(int argc, char** argv) {
  using namespace plindor;
  std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "print") {
    unsigned all = query::kBackend | query::kAdmin | query::kLoginShards | query::kGame;
    for (const std::string& ddl : schema::SchemaFor(all)) std::printf("%s;\n\n", ddl.c_str());
    return 0;
  }
  if (command == "apply") {
    schema::ApplyOptions options;
    for (int i = 2; i < argc; ++i) {
      if (std::string_view(argv[i]) != "--dry-run") {
        std::fprintf(stderr, "usage: plindor-schema apply [--dry-run]\n");
        return 2;
      }
      options.dry_run = true;
    }
    if (std::filesystem::exists(".env"))
      if (auto r = config::LoadDotenv(".env"); !r) {
        std::fprintf(stderr, "plindor-schema: %s\n", r.error().message.c_str());
        return 1;
      }
    auto targets = schema::Targets([](const std::string& key) { return config::Getenv(key.c_str()); });
    if (targets.empty()) {
      std::fprintf(stderr, "plindor-schema: no database configured (MYSQL_DSN, ADMIN_MYSQL_DSN, ...)\n");
      return 1;
    }
    auto r = schema::Apply(targets, [](const std::string& line) { std::printf("%s\n", line.c_str()); }, options);
    if (!r) {
      std::fprintf(stderr, "plindor-schema: %s\n", r.error().message.c_str());
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "usage: plindor-schema print|apply [--dry-run]\n");
  return 2;
}
