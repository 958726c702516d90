// GM actions on one live player through the game servers: material, equipment and gift grants,
// the coin action, account deletion through the login server, and the password login of a test
// account. Each waits for its GM reply on the caller's task and hands it to the GM reply queue.
// Stateless; safe from any thread once the shared connections are open.
#pragma once

#include "plindor/forms/gm.hpp"
#include "plindor/platform/error.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::gm_services {

inline constexpr std::string_view errNoUser = "playerId不能为空";
inline constexpr std::string_view kOnlyLevelOneEquipment = "目前只能添加1级装备";
inline constexpr std::string_view kSendToWorld = "SendToWorld..";
inline constexpr std::string_view kReleaseRefused =
    "正式服环境不允许该操作，请将联系服务端将账号数据拷贝至测试服！";
inline constexpr std::string_view kNotDebugRefused = "仅测试服(ADMIN_MODE=debug)允许该操作！";
inline constexpr std::string_view kBadPasswordDigest = "OPEN_ACCOUNT_PASSWORD_MD5 必须是32位小写十六进制的MD5摘要！";
inline constexpr std::string_view kOpenAccountNotFound = "账号不存在！";
inline constexpr std::string_view kOpenAccountExists = "该玩家已存在账号！";

// `operator_id` is the acting administrator's id, 0 when none is known.
Result<void> AddMaterial(std::int64_t operator_id, std::int64_t user_id, std::int64_t item_id, std::int64_t count);
// `equipments`, when not empty, is sent as it is; otherwise `count` copies of `id`.
Result<void> AddEquipment(std::int64_t operator_id, std::int64_t user_id, std::int64_t id, std::int64_t count,
                          const std::string& name, const std::vector<std::int64_t>& equipments);
// A gift the game refuses (errCode other than 0) is an error naming the game's code.
Result<void> AddGift(const forms::AddGiftReq& req);
// Checks the player and the account, then refuses: coins are not sent to the game.
Result<void> AddCoin(std::int64_t operator_id, const forms::AddCoinReq& req);
// Asks the login server to delete the login account.
Result<void> DeleteAccount(std::int64_t acc_id);

struct OpenAccountError {
  Error error;
  bool write_failed = false;  // the update of the account row failed
};
// Test back ends only (ADMIN_MODE exactly "debug"): gives the account the name "u<acc_id>" and the
// password digest of OPEN_ACCOUNT_PASSWORD_MD5.
std::expected<void, OpenAccountError> OpenAccount(std::int64_t acc_id);

}  // namespace plindor::gm_services
