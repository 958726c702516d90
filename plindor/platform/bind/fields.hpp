// The one declaration of a request form or answer type: each field's declared name, member,
// JSON key, form key and rules. Binding, JSON writing and validation are derived from it.
// Only constexpr data and three small macros live here, so every handler can include it cheaply.
#pragma once

#include <string_view>
#include <tuple>

namespace plindor::bind {

// The syntax of a text field that stands for another type (a day): a value sent that `reads`
// refuses is refused like a number that does not parse. An empty text is never checked.
struct Syntax {
  std::string_view what;  // "a date", as the error names it
  bool (*reads)(std::string_view text);
};

// Validation tags and writing options of one field.
struct Opts {
  bool required = false;    // rule "required": not the zero value
  int min = -1;             // rule "min": a text of at least this many Unicode characters
  int max = -1;             // rule "max": a text of at most this many Unicode characters
  bool omitempty = false;   // left out of the JSON when it holds the zero value
  bool null_empty = false;  // an empty list is written as null
  bool no_column = false;   // an answer field that no table column fills
  const Syntax* syntax = nullptr;  // a text field's own syntax
};

inline constexpr Opts kRequired{.required = true};
inline constexpr Opts kOmitEmpty{.omitempty = true};
inline constexpr Opts kNullWhenEmpty{.null_empty = true};
inline constexpr Opts kNoColumn{.no_column = true};
constexpr Opts RequiredLength(int min, int max) { return {.required = true, .min = min, .max = max}; }

template <class C, class M>
struct Field {
  std::string_view name;  // the declared name, as the message dictionary knows it
  M C::*member;
  std::string_view json;
  std::string_view form;
  Opts opts;
};

// A base record whose fields are read and written as if they were the form's own.
template <class B>
struct Base {};

template <class C, class M>
constexpr Field<C, M> MakeField(std::string_view name, M C::*m, std::string_view key, Opts o = {}) {
  return {name, m, key, key, o};
}
template <class C, class M>
constexpr Field<C, M> MakeField(std::string_view name, M C::*m, std::string_view json,
                                std::string_view form, Opts o = {}) {
  return {name, m, json, form, o};
}

}  // namespace plindor::bind

// Inside the struct, after its members: PLINDOR_FIELDS(Type, PLINDOR_KEY(...), ...).
// BindFields is a template so that the list is only compiled where a form is bound or written,
// not in every file that includes the form.
#define PLINDOR_FIELDS(Type, ...)                                 \
  using BindSelf = Type;                                          \
  static constexpr std::string_view BindName = #Type;             \
  template <class BindSelfT = Type>                               \
  static constexpr auto BindFields() {                            \
    return ::std::tuple(__VA_ARGS__);                             \
  }

// PLINDOR_KEY(Member, "key" [, opts]) for one key on both sides;
// PLINDOR_KEY(Member, "json_key", "form_key" [, opts]) when they differ.
#define PLINDOR_KEY(member, ...) ::plindor::bind::MakeField(#member, &BindSelfT::member, __VA_ARGS__)

#define PLINDOR_BASE(BaseType) ::plindor::bind::Base<BaseType>{}
