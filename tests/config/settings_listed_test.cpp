// Every environment variable the back end reads stands in .env.example and in the README's table
// of variables. The names come from the sources: the literal keys of the reading calls, the
// numbered keys they format, and the keys, plain or numbered, that files reading the environment
// hand over through a variable (a bucket's key, a payment host's key, a game database's key).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Numbered keys are written with "<n>" for the number, as the README writes them.
std::set<std::string> VariablesReadBy(const fs::path& sources) {
  static const std::regex kReader(R"(\b(?:Getenv|GetenvOr|getenv|env_?)\(\s*"([A-Z][A-Z0-9_]*)\")");
  static const std::regex kNumbered(R"(\b(?:Getenv|GetenvOr|getenv|env_?)\(\s*fmt::format\(\s*"([A-Z0-9_]*\{\}[A-Z0-9_]*)\")");
  static const std::regex kReadsEnvironment(R"(\b(?:Getenv|GetenvOr|getenv|env_?)\(|EnvLookup)");
  static const std::regex kKeyLike(R"("([A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+)\")");
  static const std::regex kNumberedKeyLike(R"(fmt::format\(\s*"([A-Z][A-Z0-9_]*\{\}[A-Z0-9_]*)\")");
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(sources)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".hpp") continue;
    const std::string text = ReadAll(entry.path());
    for (std::sregex_iterator m(text.begin(), text.end(), kReader), end; m != end; ++m) out.insert((*m)[1]);
    for (std::sregex_iterator m(text.begin(), text.end(), kNumbered), end; m != end; ++m)
      out.insert(std::regex_replace((*m)[1].str(), std::regex(R"(\{\})"), "<n>"));
    if (!std::regex_search(text, kReadsEnvironment)) continue;
    for (std::sregex_iterator m(text.begin(), text.end(), kKeyLike), end; m != end; ++m) out.insert((*m)[1]);
    for (std::sregex_iterator m(text.begin(), text.end(), kNumberedKeyLike), end; m != end; ++m)
      out.insert(std::regex_replace((*m)[1].str(), std::regex(R"(\{\})"), "<n>"));
  }
  out.erase("TZ");  // the zone start-up sets for itself, not a setting
  return out;
}

// The backticked names of the first column of the README's table of variables.
std::set<std::string> ReadmeTable(const std::string& readme) {
  std::set<std::string> out;
  std::istringstream lines(readme);
  std::string line;
  bool in_table = false;
  static const std::regex kName("`([A-Z][A-Z0-9_]*(?:<n>[A-Z0-9_]*)*)`");
  while (std::getline(lines, line)) {
    if (line.starts_with("| Variable |")) {
      in_table = true;
      continue;
    }
    if (!in_table) continue;
    if (!line.starts_with("|")) break;
    const std::string first = line.substr(0, line.find('|', 1));
    for (std::sregex_iterator m(first.begin(), first.end(), kName), end; m != end; ++m) out.insert((*m)[1]);
  }
  return out;
}

// Names set or shown commented out in .env.example: "KEY=" or "# KEY=".
bool InEnvExample(const std::string& example, const std::string& name) {
  const std::string key = std::regex_replace(name, std::regex("<n>"), "[0-9]+");
  return std::regex_search(example, std::regex("(^|\\n)#? ?" + key + "="));
}

TEST(SettingsListed, EveryVariableTheBackEndReadsIsInEnvExampleAndTheReadmeTable) {
  const fs::path root = PLINDOR_SOURCE_DIR;
  const std::set<std::string> read = VariablesReadBy(root / "plindor");
  // The scan itself finds each way of reading.
  for (const char* known : {"MYSQL_DSN", "OPEN_ACCOUNT_PASSWORD_MD5", "COS_BUCKETURL", "WXPAY_API_HOST",
                            "WX_RELEASE_GM_API", "MYSQL_MORVA<n>_DSN", "LOG_REDIS_ADDR"})
    EXPECT_TRUE(read.contains(known)) << known;

  const std::set<std::string> table = ReadmeTable(ReadAll(root / "README.md"));
  ASSERT_FALSE(table.empty());
  const std::string example = ReadAll(root / ".env.example");
  for (const std::string& name : read) {
    EXPECT_TRUE(table.contains(name)) << name << " is not in the README's table of variables";
    EXPECT_TRUE(InEnvExample(example, name)) << name << " is not in .env.example";
  }
}

}  // namespace
