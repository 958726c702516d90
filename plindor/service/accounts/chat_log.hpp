// Customer-service conversations: the players who wrote in a time range, each with the time of
// their latest message, and one player's conversation in time order, both paged. Reads
// customer_service_chat_log of the back-end database and keeps no state; the one instance
// `ChatLog` is shared by every request.
#pragma once

#include "plindor/utility/serializer.hpp"

#include <cstdint>
#include <string>

namespace plindor::service {

class sChatLog {
 public:
  // from/to: Unix seconds, both included. player_name, text and open_id filter when not empty,
  // acc_id when not 0; text matches anywhere in the message.
  utility::Response ChatLogPlayerList(std::int64_t page, std::int64_t page_size, std::int64_t from, std::int64_t to,
                                      std::int64_t acc_id, const std::string& player_name, const std::string& text,
                                      const std::string& open_id) const;
  utility::Response ChatLogInfo(std::int64_t page, std::int64_t page_size, const std::string& open_id,
                                std::int64_t from, std::int64_t to) const;
};

extern sChatLog ChatLog;

}  // namespace plindor::service
