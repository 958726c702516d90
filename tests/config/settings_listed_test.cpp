// Every environment variable the back end and the exporter read stands in .env.example and in the
// table of variables of docs/configuration.md. The names come from the sources: the literal keys of the reading
// calls, the numbered keys they format, the keys handed over through a named constant, the keys
// that files reading the environment hand over through a variable (a bucket's key, a payment
// host's key, a game database's key, plain or numbered), and the keys joined from parts, which must
// match a pattern known here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plindor/consts/consts.hpp"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A key joined from a literal prefix and a run-time part, written as the settings table writes it.
struct JoinedPattern {
  std::string prefix;                // what the source joins the rest onto
  std::vector<std::string> names;    // the keys it can make, "<TYPE>" for the part
};
const std::vector<JoinedPattern> kJoined = {
    {"DEPLOY_", {"DEPLOY_<TYPE>_DOWNLOAD", "DEPLOY_<TYPE>_START", "DEPLOY_<TYPE>_STOP"}},
};

struct Scan {
  std::set<std::string> names;     // numbered keys with "<n>", joined ones with their pattern's part
  std::set<std::string> unknown;   // prefixes of joined keys that no pattern covers
};

Scan VariablesReadBy(const std::vector<fs::path>& trees) {
  static const std::string kCall = R"(\b(?:Getenv|GetenvOr|getenv|env_?|Env)\(\s*)";
  static const std::regex kReader(kCall + R"("([A-Z][A-Z0-9_]*)\")");
  static const std::regex kNumbered(kCall + R"(fmt::format\(\s*"([A-Z0-9_]*\{\}[A-Z0-9_]*)\")");
  static const std::regex kJoinedRead(kCall + R"re(\(?\s*"([A-Z][A-Z0-9_]*)"\s*\+)re");
  static const std::regex kThroughName(kCall + R"(([A-Za-z_]\w*)\s*\))");
  static const std::regex kNamedKey(R"(\bconstexpr\b[^=;]*\b([A-Za-z_]\w*)\s*=\s*"([A-Z][A-Z0-9_]*)\")");
  static const std::regex kReadsEnvironment(R"(\b(?:Getenv|GetenvOr|getenv|env_?)\(|EnvLookup)");
  static const std::regex kKeyLike(R"("([A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+)\")");
  static const std::regex kNumberedKeyLike(R"(fmt::format\(\s*"([A-Z][A-Z0-9_]*\{\}[A-Z0-9_]*)\")");
  std::vector<std::string> texts;
  for (const fs::path& tree : trees)
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
      const std::string ext = entry.path().extension().string();
      if (ext == ".cpp" || ext == ".hpp") texts.push_back(ReadAll(entry.path()));
    }
  std::map<std::string, std::string> named;  // constant -> the key it holds
  for (const std::string& text : texts)
    for (std::sregex_iterator m(text.begin(), text.end(), kNamedKey), end; m != end; ++m) named[(*m)[1]] = (*m)[2];

  Scan out;
  for (const std::string& text : texts) {
    for (std::sregex_iterator m(text.begin(), text.end(), kReader), end; m != end; ++m) out.names.insert((*m)[1]);
    for (std::sregex_iterator m(text.begin(), text.end(), kNumbered), end; m != end; ++m)
      out.names.insert(std::regex_replace((*m)[1].str(), std::regex(R"(\{\})"), "<n>"));
    for (std::sregex_iterator m(text.begin(), text.end(), kThroughName), end; m != end; ++m)
      if (auto it = named.find((*m)[1]); it != named.end()) out.names.insert(it->second);
    for (std::sregex_iterator m(text.begin(), text.end(), kJoinedRead), end; m != end; ++m) {
      auto known = std::find_if(kJoined.begin(), kJoined.end(), [&](const auto& p) { return p.prefix == (*m)[1]; });
      if (known == kJoined.end()) out.unknown.insert((*m)[1]);
      else out.names.insert(known->names.begin(), known->names.end());
    }
    if (!std::regex_search(text, kReadsEnvironment)) continue;
    for (std::sregex_iterator m(text.begin(), text.end(), kKeyLike), end; m != end; ++m) out.names.insert((*m)[1]);
    for (std::sregex_iterator m(text.begin(), text.end(), kNumberedKeyLike), end; m != end; ++m)
      out.names.insert(std::regex_replace((*m)[1].str(), std::regex(R"(\{\})"), "<n>"));
    // A named key that such a file hands on (the setting behind a mode's server).
    static const std::regex kSettingLike("[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+");
    for (const auto& [constant, key] : named)
      if (std::regex_match(key, kSettingLike) && std::regex_search(text, std::regex("\\b" + constant + "\\b")))
        out.names.insert(key);
  }
  out.names.erase("TZ");  // the zone start-up sets for itself, not a setting
  return out;
}

// The backticked names of the first column of the manual's table of variables.
std::set<std::string> SettingsTable(const std::string& manual) {
  std::set<std::string> out;
  std::istringstream lines(manual);
  std::string line;
  bool in_table = false;
  static const std::regex kName("`([A-Z][A-Z0-9_]*(?:<[A-Za-z]+>[A-Z0-9_]*)*)`");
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

// Names set or shown commented out in .env.example: "KEY=" or "# KEY=", a number or a type in the
// place of "<n>" or "<TYPE>".
bool InEnvExample(const std::string& example, const std::string& name) {
  const std::string key =
      std::regex_replace(std::regex_replace(name, std::regex("<n>"), "[0-9]+"), std::regex("<TYPE>"), "[A-Z]+");
  return std::regex_search(example, std::regex("(^|\\n)#? ?" + key + "="));
}

TEST(SettingsListed, EveryVariableTheProgramsReadIsInEnvExampleAndTheSettingsTable) {
  const fs::path root = PLINDOR_SOURCE_DIR;
  const Scan scan = VariablesReadBy({root / "plindor", root / "vandrel"});
  EXPECT_TRUE(scan.unknown.empty()) << "a key joined onto " << *scan.unknown.begin()
                                    << " that no pattern of this test covers";
  const std::set<std::string>& read = scan.names;
  // The scan itself finds each way of reading.
  for (const char* known : {"MYSQL_DSN", "OPEN_ACCOUNT_PASSWORD_MD5", "COS_BUCKETURL", "WXPAY_API_HOST",
                            "WX_RELEASE_GM_API", "MYSQL_MORVA<n>_DSN", "LOG_REDIS_ADDR", "VANDREL_CONFIG_SERVER",
                            "VANDREL_MIRROR_SERVER", "DEPLOY_<TYPE>_START"})
    EXPECT_TRUE(read.contains(known)) << known;

  const std::string manual = ReadAll(root / "docs" / "configuration.md");
  const std::set<std::string> table = SettingsTable(manual);
  ASSERT_FALSE(table.empty());
  const std::string example = ReadAll(root / ".env.example");
  for (const std::string& name : read) {
    EXPECT_TRUE(table.contains(name)) << name << " is not in the table of variables of docs/configuration.md";
    EXPECT_TRUE(InEnvExample(example, name)) << name << " is not in .env.example";
  }
  // Both name every server type that a <TYPE> stands for.
  for (std::string_view type : plindor::consts::DeployTypeSlice) {
    std::string upper(type);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_NE(manual.find("`" + upper + "`"), std::string::npos) << upper << " is not in docs/configuration.md";
    EXPECT_TRUE(std::regex_search(example, std::regex("\\b" + upper + "\\b"))) << upper << " is not in .env.example";
  }
}

}  // namespace
