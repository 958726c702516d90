#include "plindor/config/setting_text.hpp"

namespace plindor::config {

namespace {

// The "user:password@" of one URL, empty when it has none. The last '@' ends it, so a password
// holding '/' or '@' is cut whole.
std::string_view UrlCredentials(std::string_view url) {
  std::size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  std::size_t at = url.rfind('@');
  if (at == std::string_view::npos || at < start) return {};
  return url.substr(start, at + 1 - start);
}

}  // namespace

std::string SettingText(std::string_view key, std::string_view shown, std::string_view fallback) {
  std::string out(key);
  if (!shown.empty()) return out.append(" (").append(shown).append(")");
  if (fallback.empty()) return out + " (not set)";
  return out.append(" (not set; default ").append(fallback).append(")");
}

std::string RemoveCredentials(std::string text, std::string_view urls) {
  while (!urls.empty()) {
    std::size_t comma = urls.find(',');
    std::string_view secret = UrlCredentials(urls.substr(0, comma));
    urls = comma == std::string_view::npos ? std::string_view() : urls.substr(comma + 1);
    if (secret.empty()) continue;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) text.erase(at, secret.size());
  }
  return text;
}

}  // namespace plindor::config
