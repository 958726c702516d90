/*
 * Accepts a day text when utility::ParseDateLocal can read it; the parsed date is discarded.
 */
#include "plindor/forms/blocks.hpp"

#include "plindor/utility/date.hpp"

namespace plindor::forms {

bool ReadsAsDay(std::string_view text) { return utility::ParseDateLocal(text).has_value(); }

}  // namespace plindor::forms
