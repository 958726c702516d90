// A form that validates and normalises itself after binding. Check runs at most once per request,
// after a successful binding, and returns the rule's message on failure; the error answer then
// gives it in "error" under the generic message. A form belongs to its request's task.
#pragma once

#include "plindor/platform/bind/error.hpp"

#include <concepts>
#include <optional>
#include <string>
#include <utility>

namespace plindor::forms {

template <class F>
concept Checker = requires(F& f) {
  { f.Check() } -> std::same_as<std::optional<bind::BindError>>;
};

inline bind::BindError CheckFailed(std::string message) {
  return {bind::BindError::Kind::Other, {}, std::move(message)};
}

}  // namespace plindor::forms
