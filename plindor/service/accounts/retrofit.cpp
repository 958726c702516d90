/*
 * Keeps loadout templates and their items in two back-end tables and turns a template into one
 * message for a player's game server. List requests share one paging helper, and writes go through
 * helpers that turn a database result into a response. The level and piece-count rules are judged
 * when an item is stored, the piece count once more at the grant. A grant does its reading and
 * checking first and sends last, so a refusal on the way leaves the player untouched.
 */
#include "plindor/service/accounts/retrofit.hpp"

#include "plindor/config/db.hpp"
#include "plindor/forms/bounds.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/gm/player_actions.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/schema/model/retrofit.hpp"
#include "plindor/schema/model/retrofit_group.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/user_envelope.hpp"
#include "plindor/utility/character/character.hpp"
#include "plindor/utility/player/player.hpp"

#include <boost/json/value_from.hpp>
#include <fmt/format.h>

#include <map>
#include <optional>
#include <vector>

namespace plindor::service {

const sRetrofit Retrofit;

namespace {

constexpr std::int64_t kEquipmentType = 2;

// These types are sent as an id with a count, while type 2 is sent as repeated ids. AddPlayer
// passes over a type that is neither.
bool IsMaterialType(std::int64_t type) { return type == 1 || type == 3 || type == 4; }

// Only level-1 equipment may be stored: its id leaves remainder 1 when divided by 1000.
bool PassesLevelRule(std::int64_t type, std::int64_t mid) { return type != kEquipmentType || mid % 1000 == 1; }

std::string NumsTooLarge() { return fmt::format("nums超出范围：装备一次最多{}件", forms::kMaxRepeatedItems); }

// Why an item row with these values may not be stored, if it may not.
std::optional<utility::Response> ItemRefusal(std::int64_t type, std::int64_t mid, std::int64_t nums) {
  // Equipment id 5001 passes, since 5001 % 1000 is 1; 5002 leaves 2 and is refused. Other types
  // pass whatever their id.
  if (!PassesLevelRule(type, mid)) return utility::Err(utility::kCodeBadInput, "目前只能添加1级装备");
  // Each piece of equipment is one entry of the grant's message.
  if (type == kEquipmentType && nums > forms::kMaxRepeatedItems)
    return utility::Err(utility::kCodeBadInput, NumsTooLarge());
  return std::nullopt;
}

query::Query Backend(const orm::Context& ctx) { return query::Use(orm::DB(config::DB()).WithContext(ctx)); }

utility::Response RetrofitBadInput(std::string msg, const Error& e) {
  return utility::Err(utility::kCodeBadInput, std::move(msg), e);
}

// One page of the statement's live rows of table t, newest first.
template <class Table, class Statement>
utility::Response RetrofitPage(const Table& t, const Statement& rows, std::int64_t page, std::int64_t page_size) {
  auto checked = forms::CalculatePage(page, page_size, "pageSize");
  if (!checked) return utility::Err(utility::kCodeBadInput, checked.error().message);
  const forms::Paging& paging = *checked;
  auto ordered = rows.Order(t.ID.Desc());
  auto listed = forms::CountThenPage(ordered, paging);
  // The count is judged first. With a count of 0 the row result is not looked at and the list
  // keeps its default value.
  if (!listed.count) return RetrofitBadInput("查询出错 count", listed.count.error());
  auto res = forms::ListHead<forms::UserAccountListRes>(paging, *listed.count);
  if (*listed.count > 0) {
    if (!listed.rows) return RetrofitBadInput("查询出错 lists", listed.rows.error());
    boost::json::array list;
    for (const auto& r : *listed.rows) list.push_back(orm::ToJson(r));
    res.List = std::move(list);
  }
  return Ok("OK", boost::json::value_from(std::move(res)));
}

// A failed write; a row that another session holds past the lock wait is said so.
utility::Response RetrofitWriteFailed(const Error& e) {
  if (orm::IsLockWaitTimeout(e)) return utility::Err(utility::kCodeWriteFailed, "该记录正在别处修改，请稍后重试", e);
  return WriteFailed(e);
}

// A write that reports no error but leaves the id at 0 is answered as a failed creation.
utility::Response Created(const Result<void>& written, std::uint64_t id) {
  if (!written) return RetrofitWriteFailed(written.error());
  if (id == 0) return utility::Err(utility::kCodeBadInput, "创建失败，请稍后重试！");
  return Ok();
}

utility::Response Written(const Result<std::int64_t>& written) {
  if (!written) return RetrofitWriteFailed(written.error());
  return Ok();
}

// Marks the live row deleted; an id without a live row changes nothing.
template <class Table>
utility::Response MarkDeleted(const Table& t, std::int64_t id) {
  if (id <= 0) return utility::Err(utility::kCodeBadInput, "ID不能空，删除失败！");
  return Written(t.Where(t.ID.Eq(id)).Delete());
}

}  // namespace

// Resolves the player to an account and a line, loads the template with its items, and packs them
// into a single message. Each failed step answers at once with its own text.
utility::Response sRetrofit::AddPlayer(const orm::Context& ctx, const forms::RetrofitGroupAddPlayerReq& req) const {
  if (req.UserId < 1) return utility::Err(utility::kCodeBadInput, "用户ID不能为空！");
  auto attr = player::GetAttrByUserId(req.UserId);
  if (!attr) return RetrofitBadInput("查询出错 GetDBByUserId", attr.error());
  auto account = gm_services::AccountInShard(attr->AccID);
  if (!account) return RetrofitBadInput(account.error().message, account.error());

  auto q = Backend(ctx);
  auto g = q.RetrofitGroup();
  auto group = g.Where(g.ID.Eq(req.Id), g.Status.Eq(1)).First();
  if (!group) return RetrofitBadInput("查询出错 First", group.error());
  auto r = q.Retrofit();
  auto items = r.Where(r.GroupID.Eq(req.Id), r.Status.Eq(1)).Find();  // the group's own id
  if (!items) return RetrofitBadInput("查询出错 First2", items.error());
  if (items->empty()) return utility::Err(utility::kCodeBadInput, "该模板下没有可用的配装！");

  // Rows written before the bound, or straight into the table, are judged here too.
  std::int64_t pieces = 0;
  // Comparing with what is left of the bound keeps the sum from overflowing on a huge stored
  // count. With a bound of 100 and 60 pieces counted, a row of 50 is refused, because 50 > 40.
  // This runs before the expansion below, so the vector cannot outgrow the bound.
  for (const model::Retrofit& item : *items) {
    if (item.Type != kEquipmentType || item.Nums <= 0) continue;
    if (item.Nums > forms::kMaxRepeatedItems - pieces) return utility::Err(utility::kCodeBadInput, NumsTooLarge());
    pieces += item.Nums;
  }

  std::map<std::int64_t, std::int64_t> materials;
  std::vector<std::int64_t> equipments;
  equipments.reserve(static_cast<std::size_t>(pieces));
  for (const model::Retrofit& item : *items) {
    if (IsMaterialType(item.Type)) {
      materials[item.Mid] = item.Nums;  // a later row of the same item wins
    } else if (item.Type == kEquipmentType) {
      // Id 5001 with Nums 3 becomes 5001, 5001, 5001. A count of 0 or less adds nothing, which
      // matches the rows skipped by the count above.
      for (std::int64_t n = 0; n < item.Nums; ++n) equipments.push_back(item.Mid);
    }
  }
  // The items may be of unhandled types or equipment without pieces; then no message goes out.
  if (materials.empty() && equipments.empty()) return Ok();

  nats::GmAddMaterial msg;
  msg.msgId = character::GenerateMsgId();
  msg.userId = req.UserId;
  if (!materials.empty()) msg.materials = std::move(materials);
  if (!equipments.empty()) msg.equipments = std::move(equipments);
  msg.clientPlat = gm_services::ClientPlat(account->Openid);
  auto sent = gm_services::SendMaterialGrant(attr->Line, msg,
                                             fmt::format("GM为玩家[{}]添加配装[{}]", req.UserId, group->Name));
  if (!sent) return RetrofitBadInput(sent.error().message, sent.error());
  return Ok();
}

utility::Response sRetrofit::GroupOptions(const orm::Context& ctx) const {
  auto g = Backend(ctx).RetrofitGroup();
  auto rows = g.Where(g.Status.Eq(1)).Order(g.ID.Desc()).Limit(200).Find();
  if (!rows) return RetrofitBadInput("查询出错 lists", rows.error());
  boost::json::array options;
  for (const model::RetrofitGroup& row : *rows)
    options.push_back(boost::json::value_from(forms::OptionInt64{.Value = row.ID, .Label = row.Name}));
  return Ok("OK", std::move(options));
}

utility::Response sRetrofit::GroupList(const orm::Context& ctx, std::int64_t page, std::int64_t page_size) const {
  auto g = Backend(ctx).RetrofitGroup();
  return RetrofitPage(g, g, page, page_size);
}

utility::Response sRetrofit::GroupEdit(const orm::Context& ctx, std::int64_t id, const std::string& name,
                                       const std::string& remark, std::int64_t sort, std::int32_t status) const {
  auto g = Backend(ctx).RetrofitGroup();
  model::RetrofitGroup row;
  row.Name = name;
  row.Remark = remark;
  row.Sort = sort;
  row.Status = status;
  if (id <= 0) {
    // The insert is a statement of its own because row.ID is read after it: within one call, the
    // argument row.ID could be evaluated before Create had run.
    auto created = g.Create(row);
    return Created(created, row.ID);
  }
  return Written(g.Where(g.ID.Eq(id)).Updates(row));
}

utility::Response sRetrofit::GroupDelete(const orm::Context& ctx, std::int64_t id) const {
  return MarkDeleted(Backend(ctx).RetrofitGroup(), id);
}

utility::Response sRetrofit::List(const orm::Context& ctx, std::int64_t page, std::int64_t page_size,
                                  std::int64_t group_id) const {
  auto r = Backend(ctx).Retrofit();
  // A group_id of 0 or less sets no condition, so the items of all templates are paged.
  return group_id > 0 ? RetrofitPage(r, r.Where(r.GroupID.Eq(group_id)), page, page_size) : RetrofitPage(r, r, page, page_size);
}

utility::Response sRetrofit::Edit(const orm::Context& ctx, const forms::RetrofitEditReq& req) const {
  model::Retrofit row;
  row.GroupID = req.GroupId;
  row.Name = req.Name;
  row.Type = req.Type;
  row.Mid = req.Mid;
  row.Nums = req.Nums;
  row.Status = req.Status;
  if (req.Id <= 0) {
    // With no stored row to fall back on, 0 is judged as it stands: type 2 with id 0 is refused,
    // since 0 % 1000 is not 1.
    if (auto refused = ItemRefusal(req.Type, req.Mid, req.Nums)) return *refused;
    auto r = Backend(ctx).Retrofit();
    auto created = r.Create(row);
    return Created(created, row.ID);
  }

  // An edit that leaves the type, the id or the count unchanged (0) is judged with the stored
  // value: the row as it will be after the edit must pass. The row stays locked from that read
  // to the write, so an edit of another field that runs meanwhile is judged with this one's result.
  std::optional<utility::Response> answer;
  // Inside, answer is set when the reply is already known; the error returned with it ends the
  // transaction before the write.
  auto done = Backend(ctx).Transaction([&](query::Query& tx) -> Result<void> {
    auto r = tx.Retrofit();
    std::int64_t type = req.Type;
    std::int64_t mid = req.Mid;
    std::int64_t nums = req.Nums;
    auto stored = r.Clauses(orm::Locking{}).Where(r.ID.Eq(req.Id)).Take();
    if (stored) {
      // With type 2 and id 5001 stored, a request of type 0 and id 5002 is judged as type 2, id
      // 5002, and refused. The filled-in values serve this check alone; the update is given the
      // request's own row.
      if (type == 0) type = stored->Type;
      if (mid == 0) mid = stored->Mid;
      if (nums == 0) nums = stored->Nums;
    } else if (orm::IsLockWaitTimeout(stored.error())) {
      answer = RetrofitWriteFailed(stored.error());  // the edit's write could not start
      return std::unexpected(stored.error());
    } else if (!orm::IsRecordNotFound(stored.error())) {
      // Other read errors end the edit here. A row that is not found falls through and is judged
      // by the request's own values.
      answer = RetrofitBadInput("查询出错", stored.error());
      return std::unexpected(stored.error());
    }
    // The condition assigns as well as tests: a refusal is kept for the reply.
    if ((answer = ItemRefusal(type, mid, nums))) return Fail(answer->msg);
    auto written = r.Where(r.ID.Eq(req.Id)).Updates(row);
    if (!written) return std::unexpected(written.error());
    return {};
  });
  // The prepared reply is tested first, because done holds an error in those cases too and would
  // replace it with the text for a failed write.
  if (answer) return *answer;
  if (!done) return RetrofitWriteFailed(done.error());
  return Ok();
}

utility::Response sRetrofit::Delete(const orm::Context& ctx, std::int64_t id) const {
  return MarkDeleted(Backend(ctx).Retrofit(), id);
}

}  // namespace plindor::service
