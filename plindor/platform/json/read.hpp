// The one reader of JSON text a client sends (request bodies, websocket frames): a document bounded
// in nesting and in memory, so that a small text full of tiny values cannot become a large one.
// Pure function of its text; thread-safe.
#pragma once

#include <boost/json/value.hpp>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace plindor::json {

inline constexpr int kMaxDepth = 16;  // forms and frames nest a few levels

// The memory a parse may take, its document and the parser's working stack together: 1 MiB plus
// four times the text's size.
std::size_t MemoryCap(std::size_t text_size);

struct ReadFailure {
  enum class Kind { Empty, Malformed, TooLarge };  // TooLarge: past the memory cap or kMaxDepth
  Kind kind;
  std::string message;
};

// One JSON value; blanks around it are allowed, anything else after it is malformed.
std::expected<boost::json::value, ReadFailure> ReadBounded(std::string_view text);

}  // namespace plindor::json
