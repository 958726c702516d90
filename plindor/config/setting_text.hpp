// How start-up lines name a setting and what it points at, so that an operator can tell which of
// several alike settings failed. Nothing here shows a password. Pure functions; safe anywhere.
#pragma once

#include <string>
#include <string_view>

namespace plindor::config {

// "KEY (shown)"; for an empty value "KEY (not set)", or "KEY (not set; default D)" when the
// connection falls back to D.
std::string SettingText(std::string_view key, std::string_view shown, std::string_view fallback = {});

// text without the credentials ("user:password@" after the scheme) of any of the URLs in urls,
// one URL or a comma-separated list, scheme optional. RemoveCredentials(urls, urls) is the list
// fit to show; a library error that quotes the address it was given is cleaned the same way.
std::string RemoveCredentials(std::string text, std::string_view urls);

}  // namespace plindor::config
