// Binding an HTTP request into a request form, the three ways a route may ask for: Bind (the
// query for a GET, else the JSON body or the form fields by content type), BindQuery and BindJSON.
// The Context belongs to its request's task; these only read it.
#pragma once

#include "plindor/platform/bind/error.hpp"
#include "plindor/platform/bind/form.hpp"
#include "plindor/platform/http/context.hpp"

#include <optional>

namespace plindor::forms {

inline bind::Input InputOf(const http::Context& c) {
  return {c.Method(), c.Req().raw_query, c.Header("Content-Type"), c.Body()};
}

template <class Form>
[[nodiscard]] std::optional<bind::BindError> Bind(const http::Context& c, Form& form) {
  return BindForm(InputOf(c), bind::Way::Request, form);
}

template <class Form>
[[nodiscard]] std::optional<bind::BindError> BindQuery(const http::Context& c, Form& form) {
  return BindForm(InputOf(c), bind::Way::Query, form);
}

template <class Form>
[[nodiscard]] std::optional<bind::BindError> BindJSON(const http::Context& c, Form& form) {
  return BindForm(InputOf(c), bind::Way::Json, form);
}

// The routes that carry on with whatever bound (a failed rule, a malformed body: the fields read
// so far are used) still refuse a value that was sent and does not read as its field's type:
// read as zero it would widen the answer, an unreadable server id meaning every server. A body
// too large to read is refused too: nothing of it was read.
inline std::optional<bind::BindError> UnreadValue(std::optional<bind::BindError> e) {
  if (e && e->key.empty() && e->kind != bind::BindError::Kind::TooLarge) return std::nullopt;
  return e;
}

template <class Form>
[[nodiscard]] std::optional<bind::BindError> BindLoosely(const http::Context& c, Form& form) {
  return UnreadValue(Bind(c, form));
}

template <class Form>
[[nodiscard]] std::optional<bind::BindError> BindQueryLoosely(const http::Context& c, Form& form) {
  return UnreadValue(BindQuery(c, form));
}

template <class Form>
[[nodiscard]] std::optional<bind::BindError> BindJSONLoosely(const http::Context& c, Form& form) {
  return UnreadValue(BindJSON(c, form));
}

}  // namespace plindor::forms
