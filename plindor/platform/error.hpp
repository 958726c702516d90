// Errors as values: every operation that can fail returns Result<T>. An Error carries the text an
// operator can act on and, where a peer gave one, its numeric code (a MariaDB error number, say).
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace plindor {

struct Error {
  std::string message;
  int code = 0;

  Error() = default;
  explicit Error(std::string msg, int c = 0) : message(std::move(msg)), code(c) {}
  const std::string& what() const { return message; }
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string message, int code = 0) {
  return std::unexpected<Error>(Error(std::move(message), code));
}

}  // namespace plindor
