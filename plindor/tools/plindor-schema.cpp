// plindor-schema print: every declared table's CREATE TABLE text.
// plindor-schema apply [--dry-run]: brings the configured databases (from the environment,
// completed from ".env") up to the declarations: missing databases, tables and indexes are
// created and varchar columns declared longer widened, each change printed; any other difference
// is listed, left as it is, and makes the run exit 1 after the other changes. Rows are never
// touched, so it may run on a live database. --dry-run only prints.
// -h or --help prints the usage; any other word is refused with status 2.
#include "plindor/config/env.hpp"
#include "plindor/schema/apply.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/tools/command_line.hpp"

#include <cstdio>
#include <string_view>

namespace {

constexpr std::string_view kUsage =
    "usage: plindor-schema print\n"
    "       plindor-schema apply [--dry-run]\n"
    "       plindor-schema -h | --help\n"
    "\n"
    "print      prints the CREATE TABLE statement of every declared table, for all the databases;\n"
    "           touches no database and reads no setting.\n"
    "apply      brings every configured database up to the table declarations: creates missing\n"
    "           databases, tables and indexes, widens a varchar column declared longer (online\n"
    "           where its length prefix keeps its size, else instantly where the server takes\n"
    "           ALGORITHM=INSTANT and by copying the table where it doesn't) and prints each\n"
    "           change. It never drops, narrows or fills anything, so it may run on a live database.\n"
    "           Any other difference of a column or index from its declaration is listed and left\n"
    "           as it is; the other changes are made, and apply then exits 1.\n"
    "--dry-run  prints the changes without making them.\n"
    "\n"
    "apply reads the databases of MYSQL_DSN, ADMIN_MYSQL_DSN, MYSQL_LOGIN_DSN, MYSQL_MORVA_DSN and\n"
    "MYSQL_MORVA<n>_DSN (n >= 2); unset ones are skipped.\n"
    "Settings come from the environment and from .env in the working folder;\n"
    "a variable set in the environment wins over the file.\n"
    "\n"
    "Exit status: 0 on success, 1 on an error or a difference, 2 for a malformed command line.\n";

int Print() {
  using namespace plindor;
  unsigned all = query::kBackend | query::kAdmin | query::kLoginShards | query::kGame;
  for (const std::string& ddl : schema::SchemaFor(all)) std::printf("%s;\n\n", ddl.c_str());
  return 0;
}

int Apply(plindor::schema::ApplyOptions options) {
  using namespace plindor;
  auto dotenv = tools::LoadWorkingDotenv();
  if (!dotenv) {
    std::fprintf(stderr, "plindor-schema: %s\n", dotenv.error().message.c_str());
    return 1;
  }
  auto targets = schema::Targets([](const std::string& key) { return config::Getenv(key.c_str()); });
  if (targets.empty()) {
    std::fprintf(stderr, "plindor-schema: no database configured (MYSQL_DSN, ADMIN_MYSQL_DSN, ...): %s\n",
                 tools::WhereLooked(*dotenv).c_str());
    return 1;
  }
  auto r = schema::Apply(targets, [](const std::string& line) { std::printf("%s\n", line.c_str()); }, options);
  if (!r) {
    std::fprintf(stderr, "plindor-schema: %s\n", r.error().message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace plindor;
  const auto words = tools::Words(argc, argv);
  if (tools::AsksForHelp(words)) return tools::PrintHelp(kUsage);
  if (words.empty()) return tools::Refuse("plindor-schema", "", kUsage);
  if (words[0] == "print") {
    if (words.size() > 1) return tools::Refuse("plindor-schema", tools::Unexpected(words[1]), kUsage);
    return Print();
  }
  if (words[0] == "apply") {
    schema::ApplyOptions options;
    for (std::size_t i = 1; i < words.size(); ++i) {
      if (words[i] != "--dry-run") return tools::Refuse("plindor-schema", tools::Unexpected(words[i]), kUsage);
      options.dry_run = true;
    }
    return Apply(options);
  }
  return tools::Refuse("plindor-schema", tools::Unexpected(words[0]), kUsage);
}
