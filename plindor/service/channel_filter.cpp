/*
 * Turns a channel choice into a condition on whichever column the caller passes, or into its ids
 * as comma-separated text.
 */
#include "plindor/service/channel_filter.hpp"

namespace plindor::service {

bool IsChannelGroup(std::string_view value) { return value == "1" || value == "2" || value == "3"; }

std::optional<orm::Cond> ChannelFilter::On(const orm::Field& column) const {
  orm::StringColumn<orm::Field> c(&column.meta(), column.QualifierName());
  switch (kind) {
    // No value means no restriction; the other kinds give a condition even when ids is empty.
    case Kind::None: return std::nullopt;
    case Kind::Group: return c.In(ids);
    case Kind::One: return c.Eq(ids.empty() ? std::string() : ids.front());
  }
  return std::nullopt;
}

std::string ChannelFilter::Joined() const {
  std::string out;
  for (const std::string& id : ids) {
    if (!out.empty()) out += ',';
    out += id;
  }
  return out;
}

}  // namespace plindor::service
