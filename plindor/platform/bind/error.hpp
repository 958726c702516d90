// What a failed request binding reports, so that the error answer can pick its texts:
// the fields that failed a rule (declared field name, rule name), a JSON value of the wrong
// type, or anything else (malformed body, unparsable value, a form's own check).
#pragma once

#include <string>
#include <vector>

namespace plindor::bind {

struct FieldError {
  std::string field;  // the field's declared name, e.g. "UserName" (not its JSON or form key)
  std::string rule;   // the rule's name, e.g. "required"
};

struct BindError {
  // TooLarge: the body is past what the binder reads (its document's memory or depth); nothing
  // of it was read, so even the routes that go on with whatever bound refuse it.
  enum class Kind { Fields, JsonType, TooLarge, Other };
  Kind kind = Kind::Other;
  std::vector<FieldError> fields;  // in the form's declaration order; set for Kind::Fields
  std::string message;             // the binder's or check's own description
  // The key whose value was sent but does not read as its field's type; empty for every other
  // failure (a rule, a malformed body, a form's own check).
  std::string key;
};

}  // namespace plindor::bind
