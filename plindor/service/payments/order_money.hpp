// Money of the order reports, summed exactly: SUM over the DECIMAL amounts read as whole fen, so
// that differences of sums carry no binary rounding, and turned into yuan only for the answer.
// Pure apart from the statement it runs; any request thread.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/db.hpp"

#include <cstdint>
#include <string_view>

namespace plindor::service {

// "12.30", "-0.5", "7" -> fen; NULL (the empty text) is 0. More than two decimals that are not
// zeros, or anything else, is an error.
Result<std::int64_t> ParseFen(std::string_view decimal);

// SUM(`money_column`) over the statement, in fen.
Result<std::int64_t> SumFen(const orm::DB& statement, const orm::Field& money_column);

// The yuan amount as the nearest double, which prints as its shortest two-decimal form.
inline double Yuan(std::int64_t fen) { return static_cast<double>(fen) / 100.0; }

}  // namespace plindor::service
