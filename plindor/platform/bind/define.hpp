// Definitions behind PLINDOR_FORM and PLINDOR_JSON: one line per declared type in the source file
// of its feature, where the heavy binding and writing templates are instantiated once.
#pragma once

#include "plindor/platform/bind/read.hpp"
#include "plindor/platform/bind/write.hpp"

#include <boost/json/value_from.hpp>

#include <type_traits>
#include <utility>

#define PLINDOR_JSON_IMPL(Type)                                                              \
  static_assert(std::is_same_v<Type::BindSelf, Type>, #Type " lacks its own PLINDOR_FIELDS"); \
  void tag_invoke(::boost::json::value_from_tag, ::boost::json::value& out, const Type& v) { \
    out = ::plindor::bind::ToJsonValue(v, out.storage());                                    \
  }                                                                                          \
  void tag_invoke(::boost::json::value_from_tag, ::boost::json::value& out, Type&& v) {      \
    out = ::plindor::bind::ToJsonValue(std::move(v), out.storage());                         \
  }

#define PLINDOR_FORM_IMPL(Type)                                                             \
  PLINDOR_JSON_IMPL(Type)                                                                   \
  std::optional<::plindor::bind::BindError> BindForm(const ::plindor::bind::Input& in,    \
                                                      ::plindor::bind::Way way, Type& form) { \
    return ::plindor::bind::BindInto(in, way, form);                                        \
  }
