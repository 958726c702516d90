/*
 * Serves the channel statistics page, the renaming and the selectors from the channel table, and
 * turns a selector value into a channel filter. The two selectors read the whole table through
 * AllChannels and come back empty when that read fails, while Stat pages the table itself and adds
 * log figures to each listed channel. Filter and GetIdsByTypeToString resolve a group key through
 * GetIdsByType and hand its error on. The types behind a group are chosen there and again in
 * TreeOption, so a new type has to be added in both places.
 */
#include "plindor/service/core/channel.hpp"

#include "plindor/config/db.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/platform/bind/define.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/schema/model/adv_origin_log.hpp"
#include "plindor/schema/model/channel.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/user_envelope.hpp"

#include <boost/json/value_from.hpp>

#include <fmt/format.h>

namespace plindor::service {

sChannel Channel;

namespace {

// Values of the channel's Type column: 1 backs the selector key "2", 4 backs "3", and key "1"
// takes both. A channel of another type is in none of these groups and under no tree node, but the
// flat selector still lists it.
constexpr std::int32_t kWechatType = 1;
constexpr std::int32_t kDouyinType = 4;

// A row of the statistics page.
struct ChannelStatRow {
  std::uint64_t ID = 0;
  std::string ChannelId;
  std::string Name;
  std::int64_t TotalLogin = 0;
  std::int64_t TotalNewUser = 0;
  // EventAt of the channel's last log row; stays 0 when it has none.
  std::int32_t LastAt = 0;
  PLINDOR_FIELDS(ChannelStatRow, PLINDOR_KEY(ID, "id"), PLINDOR_KEY(ChannelId, "channel_id"),
                 PLINDOR_KEY(Name, "name"), PLINDOR_KEY(TotalLogin, "totalLogin"),
                 PLINDOR_KEY(TotalNewUser, "totalNewUser"), PLINDOR_KEY(LastAt, "lastAt"))
};
PLINDOR_JSON(ChannelStatRow)
PLINDOR_JSON_IMPL(ChannelStatRow)

Result<std::vector<model::Channel>> AllChannels() {
  auto q = query::Use(config::DB());
  return q.Channel().Find();
}

}  // namespace

// Each listed channel other than "1" costs up to three more statements (two counts and a last
// row), so the work grows with the page size.
utility::Response sChannel::Stat(const forms::ChannelStatReq& req) const {
  auto checked = forms::CalculatePage(req.Page, req.PerPage, "pageSize");
  if (!checked) return utility::Err(utility::kCodeBadInput, checked.error().message);
  const forms::Paging& paging = *checked;
  auto q = query::Use(config::DB());
  auto t = q.Channel();
  auto listed = forms::CountThenPage(t.Order(t.ID), paging);
  // Tested before the rows because ListHead needs the total; a failed row read matters only once
  // the total is above zero.
  if (!listed.count) return utility::Err(utility::kCodeBadInput, "查询出错 count", listed.count.error());
  auto res = forms::ListHead(paging, *listed.count);
  if (*listed.count > 0) {
    if (!listed.rows) return utility::Err(utility::kCodeBadInput, "查询出错 lists", listed.rows.error());
    boost::json::array list;
    for (const model::Channel& c : *listed.rows) {
      ChannelStatRow row{.ID = c.ID, .ChannelId = c.ChannelID, .Name = c.Name};
      // "1" is the key of every advertising channel, not a channel of its own.
      if (c.ChannelID != "1") {
        auto logs = q.AdvOriginLog();
        auto of_channel = logs.Where(logs.Traceid.Eq(c.ChannelID));
        auto logins = of_channel.Count();
        if (!logins) return utility::Err(utility::kCodeBadInput, "查询出错 Count2", logins.error());
        // The extra condition goes into a statement of its own, so Last below still looks at all
        // the channel's log rows, not just those of new players.
        auto fresh = of_channel.Where(logs.NewUser.Eq(1)).Count();
        if (!fresh) return utility::Err(utility::kCodeBadInput, "查询出错 NewUser", fresh.error());
        row.TotalLogin = *logins;
        row.TotalNewUser = *fresh;
        auto last = of_channel.Last();
        // A channel without log rows is normal and keeps LastAt at 0; any other error fails the
        // whole page.
        if (last) row.LastAt = last->EventAt;
        else if (!orm::IsRecordNotFound(last.error())) return utility::Err(utility::kCodeBadInput, "查询出错 Last", last.error());
      }
      list.push_back(boost::json::value_from(row));
    }
    // A page past the end has a total but no rows; List then stays as ListHead left it.
    if (!list.empty()) res.List = std::move(list);
  }
  return Ok("OK", boost::json::value_from(std::move(res)));
}

utility::Response sChannel::Edit(const forms::ChannelStatEditReq& req) const {
  auto q = query::Use(config::DB());
  auto t = q.Channel();
  if (auto updated = t.Where(t.ID.Eq(req.Id)).Update(t.Name, orm::Value(req.Name)); !updated) {
    return utility::Err(utility::kCodeBadInput, "更新出错", updated.error());
  }
  return Ok();
}

std::vector<forms::Option> sChannel::Option() const {
  auto rows = AllChannels();
  if (!rows) {
    log::Warn("查询出错 lists err:{}", rows.error().message);
    return {};
  }
  std::vector<forms::Option> out;
  // The empty value is the one Filter turns into no condition, so this entry selects every
  // channel.
  out.push_back({.Value = boost::json::string(""), .Label = "全部渠道", .Name = "全部渠道"});
  for (const model::Channel& c : *rows) {
    out.push_back({.Value = boost::json::string(c.ChannelID), .Label = fmt::format("{}({})", c.Name, c.ChannelID),
                   .Name = c.Name});
  }
  return out;
}

std::vector<forms::TreeOption> sChannel::TreeOption() const {
  auto rows = AllChannels();
  if (!rows) {
    log::Warn("查询出错 lists err:{}", rows.error().message);
    return {};
  }
  auto node = [](const char* key, const char* label) {
    return forms::TreeOption{.Key = boost::json::string(key), .Label = label};
  };
  // The order matters: the loop below adds children by position, out[3] for "2" and out[4] for
  // "3".
  std::vector<forms::TreeOption> out{node("", "全部渠道"), node("0", "自然玩家"), node("1", "全部广告渠道"),
                                     node("2", "微信渠道"), node("3", "抖音渠道")};
  for (const model::Channel& c : *rows) {
    forms::TreeOption child{.Key = boost::json::string(c.ChannelID), .Label = c.ChannelID};
    if (c.Type == kWechatType) out[3].Children.push_back(std::move(child));
    else if (c.Type == kDouyinType) out[4].Children.push_back(std::move(child));
  }
  return out;
}

Result<std::vector<std::string>> sChannel::GetIdsByType(std::string_view value) const {
  auto q = query::Use(config::DB());
  auto t = q.Channel();
  // Keys outside "1" to "3", "0" and the empty value among them, fall through to the unfiltered
  // read.
  auto rows = [&] {
    if (value == "1") return t.Where(t.Type.In({kWechatType, kDouyinType})).Find();
    if (value == "2") return t.Where(t.Type.Eq(kWechatType)).Find();
    if (value == "3") return t.Where(t.Type.Eq(kDouyinType)).Find();
    return t.Find();
  }();
  if (!rows) {
    log::Warn("service.GetIdsByType err:{}", rows.error().message);
    return std::unexpected(rows.error());
  }
  std::vector<std::string> ids;
  ids.reserve(rows->size());
  for (const model::Channel& c : *rows) ids.push_back(c.ChannelID);
  return ids;
}

Result<std::string> sChannel::GetIdsByTypeToString(std::string_view value) const {
  auto ids = GetIdsByType(value);
  if (!ids) return std::unexpected(ids.error());
  return ChannelFilter{.kind = ChannelFilter::Kind::Group, .ids = std::move(*ids)}.Joined();
}

// Wider than IsChannelGroup, which leaves out "0".
bool sChannel::IsMasterChannel(std::string_view value) const {
  return value.size() == 1 && value[0] >= '0' && value[0] <= '3';
}

// "2" gives a Group with the ids of the type 1 channels, while "0" or "abc" gives One holding just
// that text. A group without channels stays a Group with no ids, so it doesn't turn into None and
// let every row through.
Result<ChannelFilter> sChannel::Filter(std::string_view value) const {
  if (value.empty()) return ChannelFilter{};
  if (IsChannelGroup(value)) {
    auto ids = GetIdsByType(value);
    if (!ids) return std::unexpected(ids.error());
    return ChannelFilter{.kind = ChannelFilter::Kind::Group, .ids = std::move(*ids)};
  }
  return ChannelFilter{.kind = ChannelFilter::Kind::One, .ids = {std::string(value)}};
}

}  // namespace plindor::service
