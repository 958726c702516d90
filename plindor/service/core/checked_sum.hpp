// Figures added up and averaged in memory, checked as the sums the database computes are: a total
// or an average that does not fit its field is an error naming the figure, never a wrapped number.
// Pure functions of their arguments.
#pragma once

#include "plindor/platform/error.hpp"

#include <fmt/format.h>

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace plindor::service {

// sum += add; an error naming the figure (`what` formatted with `args`, only on failure), with
// `sum` left as it was, when the total does not fit T.
template <std::integral T, std::integral U, class... A>
Result<void> AddChecked(T& sum, U add, fmt::format_string<A...> what, A&&... args) {
  T total;
  if (__builtin_add_overflow(sum, add, &total))
    return Fail(fmt::format("the sum of {} does not fit a {}-bit integer", fmt::format(what, std::forward<A>(args)...),
                            8 * sizeof(T)));
  sum = total;
  return {};
}

// One figure of a row and the running sum it goes into.
struct Addend {
  std::int64_t* sum;
  std::int64_t add;
  std::string_view what;
};
// Adds each in turn; the first that does not fit is the error, naming it and `where`.
Result<void> AddAll(std::initializer_list<Addend> figures, std::string_view where);

// figure × 100 ÷ by in whole hundredths, truncated toward zero; a divisor below 1 counts as 1.
// An error naming `what` when the quotient does not fit a 64-bit integer.
Result<std::int64_t> Hundredths(__int128 figure, __int128 by, std::string_view what);

// The value as a signed 64-bit figure; an error naming `what` when it is beyond one.
Result<std::int64_t> AsInt64(__int128 value, std::string_view what);

}  // namespace plindor::service
