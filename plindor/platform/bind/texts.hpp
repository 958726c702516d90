// The texts of the binder's refusals, so that the system answers them in its console's language
// while the binder knows no dictionary: the configuration fills the table once at start-up, and
// what it leaves unset keeps the built-in English text. Safe to read and replace from any thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plindor::bind {

struct Texts {
  // Templates: {key} is the request's key, {type} the type it must read as, {got} the JSON kind
  // that came, {field} and {rule} a form field and the rule it failed, {form} the form's name and
  // {fields} its failed fields' texts joined by rules_separator.
  std::string not_type = "key \"{key}\": not {type}";
  std::string out_of_range = "key \"{key}\": out of range for {type}";
  std::string not_utf8 = "key \"{key}\": text is not valid UTF-8";
  std::string wrong_json = "key \"{key}\": wants {type}, got {got}";
  std::string rule_failed = "field {field} fails rule {rule}";
  std::string rules_failed = "{form}: {fields}";
  std::string rules_separator = "; ";
  std::string no_boundary = "multipart body without a boundary";
  std::string bad_escape = "invalid escape in form or query text";
  std::string bad_multipart = "malformed multipart body";
  // The shown name of a type or JSON kind by the binder's own name ("a 64-bit integer", "a date",
  // "null", ...); a name without an entry is shown as it is.
  std::map<std::string, std::string, std::less<>> types;
  // The shown names of declared fields ("UserName") and the shown texts of rules ("required").
  std::map<std::string, std::string, std::less<>> fields;
  std::map<std::string, std::string, std::less<>> rules;

  std::string_view Type(std::string_view name) const;
  std::string_view Field(std::string_view name) const;
  std::string_view Rule(std::string_view name) const;
};

// Replaces the table; a template left empty keeps its built-in text.
void SetTexts(Texts texts);
std::shared_ptr<const Texts> CurrentTexts();

// The template with each "{name}" replaced by its value; any other brace is kept as it is.
std::string Fill(std::string_view text, const std::vector<std::pair<std::string_view, std::string_view>>& values);

}  // namespace plindor::bind
