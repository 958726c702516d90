// Loadout templates (retrofit groups) and their items, kept in the back-end database with soft
// delete, and the grant of a whole template to one player as one material grant to the player's
// game server. Stateless; the one instance `Retrofit` is shared by every request task.
#pragma once

#include "plindor/forms/player.hpp"
#include "plindor/platform/orm/context.hpp"
#include "plindor/utility/serializer.hpp"

#include <cstdint>
#include <string>

namespace plindor::service {

class sRetrofit {
 public:
  // Waits up to 10 s for the game server's reply, which goes on to the consoles.
  utility::Response AddPlayer(const orm::Context& ctx, const forms::RetrofitGroupAddPlayerReq& req) const;
  // The templates in use, newest first, at most 200.
  utility::Response GroupOptions(const orm::Context& ctx) const;
  utility::Response GroupList(const orm::Context& ctx, std::int64_t page, std::int64_t page_size) const;
  // id 0 or less creates; otherwise the non-empty values are written.
  utility::Response GroupEdit(const orm::Context& ctx, std::int64_t id, const std::string& name,
                              const std::string& remark, std::int64_t sort, std::int32_t status) const;
  utility::Response GroupDelete(const orm::Context& ctx, std::int64_t id) const;
  // group_id above 0 keeps that template's items.
  utility::Response List(const orm::Context& ctx, std::int64_t page, std::int64_t page_size,
                         std::int64_t group_id) const;
  // Equipment must be of level 1 and within the grant's count, judged by the row as it ends up:
  // an edit holds the row from that judgement to its write, so concurrent edits cannot combine
  // into a row that neither would have been allowed to write. A row that another session holds
  // past the lock wait answers 50001 "该记录正在别处修改，请稍后重试" and stays as it was.
  utility::Response Edit(const orm::Context& ctx, const forms::RetrofitEditReq& req) const;
  utility::Response Delete(const orm::Context& ctx, std::int64_t id) const;
};

extern const sRetrofit Retrofit;

}  // namespace plindor::service
