// Acquisition channels: the statistics page with logins and new players per channel, renaming a
// channel, the two channel selectors of the console, and the channel filter that every list and
// report filtered by channel uses. Stateless; the one instance `Channel` is shared by every task.
#pragma once

#include "plindor/forms/core.hpp"
#include "plindor/forms/shared.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/service/core/channel_filter.hpp"
#include "plindor/utility/serializer.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace plindor::service {

class sChannel {
 public:
  utility::Response Stat(const forms::ChannelStatReq& req) const;
  utility::Response Edit(const forms::ChannelStatEditReq& req) const;
  // The flat selector: "全部渠道" first, then every channel as "name(id)". Empty when the
  // channels cannot be read.
  std::vector<forms::Option> Option() const;
  // The five group nodes, WeChat channels under "2", Douyin channels under "3".
  std::vector<forms::TreeOption> TreeOption() const;

  // The channel ids of a group key; any other value gives every channel. A failed read of the
  // channels is the error, never an empty group.
  Result<std::vector<std::string>> GetIdsByType(std::string_view value) const;
  // Those ids joined by ",", for display only.
  Result<std::string> GetIdsByTypeToString(std::string_view value) const;
  // "0" to "3".
  bool IsMasterChannel(std::string_view value) const;

  // The filter of a selector value (reads the channels for a group key, and fails with that read:
  // a report filtered by a group it could not read has no rows to show).
  Result<ChannelFilter> Filter(std::string_view value) const;
};

extern sChannel Channel;

}  // namespace plindor::service
