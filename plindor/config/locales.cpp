#include "plindor/config/locales.hpp"

#include <yaml-cpp/yaml.h>

#include <atomic>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string_view>
#include <vector>

#include "plindor/config/dotenv.hpp"
#include "plindor/platform/bind/texts.hpp"

namespace plindor::config {

namespace {

struct Node {
  enum class Kind { Text, Map, Other } kind = Kind::Other;
  std::string text;
  // A key that is not a text (a number, a flag, null, a collection) is kept as nullopt.
  // "= {}": clang would otherwise look at the default constructor while Node is incomplete.
  std::vector<std::pair<std::optional<std::string>, Node>> entries = {};
};

// A plain scalar that a YAML reader resolves to null, a flag or a number is not a text.
bool PlainIsText(const std::string& s) {
  static const std::regex kNotText(
      "~|null|Null|NULL|"
      "y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF|"
      "[-+]?(0|[1-9][0-9_]*)|[-+]?0[0-7_]+|[-+]?0x[0-9a-fA-F_]+|[-+]?0b[01_]+|"
      "[-+]?([0-9][0-9_]*\\.[0-9_]*|\\.[0-9][0-9_]*)([eE][-+]?[0-9]+)?|[-+]?[0-9][0-9_]*[eE][-+]?[0-9]+|"
      "[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)");
  return !s.empty() && !std::regex_match(s, kNotText);
}

bool IsText(const YAML::Node& n) {
  if (!n.IsScalar()) return false;
  if (n.Tag() == "?") return PlainIsText(n.Scalar());  // plain (unquoted, untagged)
  return n.Tag() == "!" || n.Tag() == "tag:yaml.org,2002:str";
}

Node Convert(const YAML::Node& n) {
  Node out;
  if (n.IsMap()) {
    out.kind = Node::Kind::Map;
    for (const auto& kv : n) {
      std::optional<std::string> key;
      if (IsText(kv.first)) key = kv.first.Scalar();
      out.entries.emplace_back(std::move(key), Convert(kv.second));
    }
  } else if (IsText(n)) {
    out.kind = Node::Kind::Text;
    out.text = n.Scalar();
  }
  return out;
}

std::atomic<std::shared_ptr<const Node>> g_dictionary{std::make_shared<const Node>(Node{Node::Kind::Map, {}, {}})};

const Node* Find(const Node& level, std::string_view key) {
  for (const auto& [k, v] : level.entries)
    if (k && *k == key) return &v;
  return nullptr;
}

// The entry at exactly this path of keys, if the dictionary holds one there.
const Node* At(const Node& root, std::initializer_list<std::string_view> path) {
  const Node* at = &root;
  for (std::string_view part : path) {
    at = at->kind == Node::Kind::Map ? Find(*at, part) : nullptr;
    if (!at) return nullptr;
  }
  return at;
}

std::optional<std::string> Exact(const Node& root, std::initializer_list<std::string_view> path) {
  const Node* at = At(root, path);
  if (!at || at->kind != Node::Kind::Text) return std::nullopt;
  return at->text;
}

// The texts of every text entry of the map at this path of keys, by key.
std::map<std::string, std::string, std::less<>> TextsUnder(const Node& root, std::initializer_list<std::string_view> path) {
  std::map<std::string, std::string, std::less<>> out;
  const Node* at = At(root, path);
  if (!at) return out;
  for (const auto& [key, value] : at->entries)
    if (key && value.kind == Node::Kind::Text) out.emplace(*key, value.text);
  return out;
}

// The binder's refusal texts from the "Bind" entries, with the field names and rule texts the
// validation answers use; an entry the file lacks keeps the binder's own text.
bind::Texts BinderTexts(const Node& root) {
  bind::Texts texts;
  const std::pair<std::string*, std::string_view> templates[] = {
      {&texts.not_type, "NotType"},       {&texts.out_of_range, "OutOfRange"}, {&texts.not_utf8, "NotUtf8"},
      {&texts.wrong_json, "WrongJson"},   {&texts.rule_failed, "RuleFailed"},  {&texts.rules_failed, "RulesFailed"},
      {&texts.rules_separator, "RulesSeparator"}, {&texts.no_boundary, "NoBoundary"},
      {&texts.bad_escape, "BadEscape"},   {&texts.bad_multipart, "BadMultipart"},
  };
  for (const auto& [text, key] : templates)
    if (auto found = Exact(root, {"Bind", key})) *text = std::move(*found);
  // The binder's type and JSON kind names, and the entries under "Bind.Type" that show them.
  const std::pair<std::string_view, std::string_view> types[] = {
      {"a text", "text"},     {"a flag", "flag"},     {"a 32-bit integer", "int32"}, {"a 64-bit integer", "int64"},
      {"a number", "number"}, {"an object", "object"}, {"a list", "list"},           {"a value", "value"},
      {"a date", "date"},     {"null", "null"},
  };
  for (const auto& [name, key] : types)
    if (auto found = Exact(root, {"Bind", "Type", key})) texts.types.emplace(name, std::move(*found));
  texts.fields = TextsUnder(root, {"Field"});
  texts.rules = TextsUnder(root, {"Tag", "Valid"});
  return texts;
}

}  // namespace

Result<void> LoadLocales(const std::string& path) {
  auto text = ReadFileText(path);
  if (!text) return std::unexpected(text.error());
  YAML::Node root;
  try {
    root = YAML::Load(*text);
  } catch (const YAML::Exception& e) {
    return Fail(path + ": " + e.what());
  }
  if (!root.IsNull() && !root.IsMap()) return Fail(path + ": the top level is not a mapping");
  Node tree = Convert(root);
  tree.kind = Node::Kind::Map;
  bind::SetTexts(BinderTexts(tree));
  g_dictionary.store(std::make_shared<const Node>(std::move(tree)));
  return {};
}

std::string T(std::string_view key) {
  std::shared_ptr<const Node> dict = g_dictionary.load();
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t dot = key.find('.', start);
    parts.push_back(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  const Node* level = dict.get();
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    for (const auto& entry : level->entries)
      if (!entry.first) return {};
    const Node* next = Find(*level, parts[i]);
    if (!next) continue;
    if (next->kind != Node::Kind::Map) return std::string(parts[i]);
    level = next;
  }
  const Node* leaf = Find(*level, parts.back());
  if (leaf && leaf->kind == Node::Kind::Text) return leaf->text;
  return std::string(parts.back());
}

std::string TextOr(std::string_view key, std::string_view fallback) {
  std::shared_ptr<const Node> dict = g_dictionary.load();
  const Node* at = dict.get();
  for (std::size_t start = 0; at;) {
    const std::size_t dot = key.find('.', start);
    const std::string_view part = key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    at = at->kind == Node::Kind::Map ? Find(*at, part) : nullptr;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (!at || at->kind != Node::Kind::Text) return std::string(fallback);
  return at->text;
}

}  // namespace plindor::config
