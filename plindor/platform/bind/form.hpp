// What a binder reads (a plain request: method, query string, content type, body) and the
// declarations that make a declared type bindable and writable as JSON. The definitions come
// from PLINDOR_FORM_IMPL / PLINDOR_JSON_IMPL (define.hpp) in one source file per feature.
// Plain values; safe to share.
#pragma once

#include "plindor/platform/bind/error.hpp"

#include <boost/json/fwd.hpp>

#include <optional>
#include <string_view>

namespace plindor::bind {

struct Input {
  std::string_view method;        // "GET", "POST", ...
  std::string_view query;         // the raw query string, without "?"
  std::string_view content_type;  // the Content-Type header as sent
  std::string_view body;
};

enum class Way {
  Request,  // GET: the query string; otherwise the JSON body or the form fields, by content type
  Query,    // the query string only, whatever the method
  Json,     // the JSON body only
};

}  // namespace plindor::bind

// After a request form's struct, in its namespace: BindForm and JSON writing for it.
#define PLINDOR_FORM(Type)                                                                    \
  std::optional<::plindor::bind::BindError> BindForm(const ::plindor::bind::Input& in,      \
                                                      ::plindor::bind::Way way, Type& form); \
  PLINDOR_JSON(Type)

// After an answer type's struct, in its namespace: boost::json::value_from works for it.
// From an rvalue, its JSON-value members (a page's rows) are moved in.
#define PLINDOR_JSON(Type)                                                                   \
  void tag_invoke(::boost::json::value_from_tag, ::boost::json::value& out, const Type& v); \
  void tag_invoke(::boost::json::value_from_tag, ::boost::json::value& out, Type&& v);
