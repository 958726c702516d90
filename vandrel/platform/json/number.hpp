// Exact conversions of JSON number literals, shared by the reader and the writer. Pure
// functions; thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

namespace vandrel::json {

// False when the literal is no integer or does not fit the type.
bool LiteralToInt64(std::string_view lit, std::int64_t& out);
bool LiteralToUint64(std::string_view lit, std::uint64_t& out);
// The nearest double; false when the literal is too large for one. Too small reads as 0 or a
// subnormal, as the reader takes it.
bool LiteralToDouble(std::string_view lit, double& out);

}  // namespace vandrel::json
