// The first steps of every administrator, role and menu handler: bind the request into its form
// and run the form's own check, answering the error answer when either fails; and the loose
// binding of the GM handlers. Per request.
#pragma once

#include "plindor/api/core/error_response.hpp"
#include "plindor/forms/checker.hpp"
#include "plindor/forms/http_bind.hpp"
#include "plindor/utility/serializer.hpp"

#include <optional>
#include <string_view>

namespace plindor::api {

// False when the request has been answered.
template <class Form>
bool BindChecked(http::Context& c, Form& form) {
  if (auto e = forms::Bind(c, form)) {
    utility::Render(c, ErrorResponse(*e));
    return false;
  }
  if constexpr (forms::Checker<Form>) {
    if (auto e = form.Check()) {
      utility::Render(c, ErrorResponse(*e));
      return false;
    }
  }
  return true;
}

// The GM handlers that run with whatever bound: a field that did not bind stays zero, but a
// value sent that does not read is answered through `refuse` (nothing to run with then).
template <class Form>
std::optional<Form> BindLoosely(http::Context& c, void (*refuse)(http::Context&, std::string_view)) {
  Form form;
  if (auto e = forms::BindLoosely(c, form)) {
    refuse(c, e->message);
    return std::nullopt;
  }
  return form;
}

}  // namespace plindor::api
