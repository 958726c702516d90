/*
 * Builds the JSON that the console loads for its selectors and game tables, and switches the game
 * data folder. BootConfig joins environment settings, channel and server options and the flag and
 * deploy lists into one object; the All functions turn the loaded gmdata tables into JSON anew at
 * each call. SetNewJsonPath is the one function here that asks for a change: it accepts a folder
 * only at or below JSON_PATH and hands the resolved path, the one it compared, to
 * gmdata::SetConfPath.
 */
#include "plindor/gm/console/console_settings.hpp"

#include "plindor/config/env.hpp"
#include "plindor/consts/consts.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/core/server_option.hpp"

#include <boost/json/value_from.hpp>

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace plindor::gm_services {

namespace {

// The label is sent under both label and name, so an entry has the same three keys as
// forms::Option.
boost::json::object Opt(boost::json::value value, std::string_view label) {
  return {{"value", std::move(value)}, {"label", label}, {"name", label}};
}

// Keeps a list that is not there (null) apart from one that is there and empty (an empty array).
template <class T>
boost::json::value OptionalList(const std::optional<std::vector<T>>& list) {
  if (!list) return nullptr;
  return boost::json::value_from(*list);
}

// The whole text must be a number: 12 gives 12, while 12a, an empty text and a value beyond 64
// bits all give 0.
std::int64_t ReadInteger(const std::string& text) {
  std::int64_t n = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return ec == std::errc() && p == text.data() + text.size() ? n : 0;
}

template <class Ints>
boost::json::array IntList(const Ints& v) {
  boost::json::array a;
  for (auto x : v) a.push_back(x);
  return a;
}

template <class Rows>
boost::json::array PairList(const Rows& rows) {
  boost::json::array a;
  for (const auto& row : rows) a.push_back(IntList(row));
  return a;
}

}  // namespace

boost::json::object DeployServGroupOption() {
  boost::json::object out;
  for (std::string_view type : consts::DeployTypeSlice) {
    boost::json::array list{Opt("all", "全选")};
    auto add = [&](const auto& services) {
      for (std::string_view s : services) list.push_back(Opt(boost::json::string(s), s));
    };
    // Every type other than login gets the same group, so a type added to DeployTypeSlice lands
    // there without a change here.
    if (type == "login") add(consts::DeployServLoginGroup);
    else add(consts::DeployServMorvaGroup);
    out[type] = std::move(list);
  }
  return out;
}

boost::json::object BootConfig() {
  // One call supplies the full, simple and JSON server lists, so the three parts of the answer
  // come from the same result.
  auto servers = service::ServerOption.ConfigOption();
  auto channels = service::Channel.Option();
  auto channel_tree = service::Channel.TreeOption();
  // The console starts from this answer whatever its selectors hold, so a selector whose table
  // could not be read is answered empty and said at error level (a read always gives a head).
  if (channels.empty() || channel_tree.empty())
    log::Error("boot config: channel_option and channel_tree_option answered empty, the channel table could not be read");
  if (!servers.list)
    log::Error("boot config: server_option and server_simple_option answered null, server_option could not be read");
  // The entry for all carries the text -1, while the flags themselves are sent as numbers; the
  // deploy types below use null for it.
  boost::json::array flags{Opt("-1", "全部")};
  for (std::int32_t flag : consts::UserFlags) flags.push_back(Opt(flag, consts::NameOf(consts::UserFlagMap, flag)));
  boost::json::array deploy_types{Opt(nullptr, "全部")};
  for (std::string_view type : consts::DeployTypeSlice) deploy_types.push_back(Opt(boost::json::string(type), type));
  // Stays null when ChapterOption is not set; one that is set but empty gives an empty array.
  boost::json::value chapters = nullptr;
  if (gmdata::ChapterOption) {
    boost::json::array a;
    for (const auto& c : *gmdata::ChapterOption) a.push_back(boost::json::object{{"label", c.Label}, {"value", c.Value}});
    chapters = std::move(a);
  }
  return {
      {"mode", config::Getenv("ADMIN_MODE")},
      {"admin_template", config::Getenv("ADMIN_TEMPLATE")},
      {"socket_url", config::Getenv("ADMIN_SOCKET_URL")},
      {"json_version", config::Getenv("JSON_VERSION")},
      {"admin_web_title", config::Getenv("ADMIN_WEB_TITLE")},
      {"amount_multiple", ReadInteger(config::Getenv("AMOUNT_MULTIPLE"))},
      {"channel_option", boost::json::value_from(channels)},
      {"channel_tree_option", boost::json::value_from(channel_tree)},
      {"server_option", OptionalList(servers.list)},
      {"server_simple_option", OptionalList(servers.simple)},
      {"server_json_option", boost::json::value_from(servers.json)},
      {"flag_option", std::move(flags)},
      {"deploy_type_option", std::move(deploy_types)},
      {"deploy_serv_group_option", DeployServGroupOption()},
      {"chapter_option", std::move(chapters)},
  };
}

boost::json::object AllMaterials() {
  boost::json::object out;
  for (const auto& m : *gmdata::MaterialsDict()) {
    auto& list = out[std::to_string(m.Type)];
    // operator[] adds a null entry for a type seen for the first time, which has to become an
    // array before as_array is called on it.
    if (!list.is_array()) list = boost::json::array();
    list.as_array().push_back(boost::json::object{{"ItemId", m.ID}, {"ItemType", m.Type}, {"ItemName", m.Name}});
  }
  return out;
}

boost::json::object AllEquipments() {
  boost::json::object list;
  for (const auto& e : gmdata::EquipmentDict) {
    // Keyed by LevelId, so a later entry with the same LevelId replaces the earlier one.
    list[std::to_string(e.LevelId)] = boost::json::object{
        {"bodyId", e.BodyId}, {"id", e.Id}, {"level_id", e.LevelId}, {"name", e.Name}, {"star", e.Star},
        {"deco_material", PairList(e.DecoMaterial)}, {"equiplev", e.Equiplev}};
  }
  return {{"list", std::move(list)}};
}

boost::json::value AllTalents() {
  if (!gmdata::Talents) return nullptr;
  boost::json::array a;
  for (const auto& t : *gmdata::Talents)
    a.push_back(boost::json::object{
        {"talent_id", t.ID}, {"talent_name", t.Name}, {"max_level", t.MaxLevel}, {"base_value", t.BaseValue}});
  return a;
}

boost::json::value AllGoods() {
  if (!gmdata::GoodsInfo) return nullptr;
  boost::json::array a;
  for (const auto& g : *gmdata::GoodsInfo)
    a.push_back(boost::json::object{{"goods_id", g.Id}, {"cd", g.Cd}, {"price", g.Price}});
  return a;
}

boost::json::value AllChapters() {
  const auto chapters = gmdata::Chapters.Get();
  // An empty table is answered as null here, while AllTalents and AllGoods give null only for a
  // table that is not set.
  if (chapters->empty()) return nullptr;
  boost::json::array a;
  for (const auto& c : *chapters) {
    boost::json::array limits;
    for (const auto& row : c.CombatEffeLimit) {
      boost::json::array r;
      for (double d : row) r.push_back(d);
      limits.push_back(std::move(r));
    }
    // The chapter key carries RoomCount; the chapter's id is sent as ID.
    a.push_back(boost::json::object{{"ID", c.ID},
                                    {"type", c.Type},
                                    {"difficulty", c.Difficulty},
                                    {"name", c.Name},
                                    {"chapter", c.RoomCount},
                                    {"combatEffe", c.CombatEffe},
                                    {"combatEffeLimit", std::move(limits)},
                                    {"dailyNumber", c.DailyNumber},
                                    {"adRefreshSkillTimes", c.AdRefreshSkillTimes},
                                    {"goldRatio", c.GoldRatio},
                                    {"endText", c.EndText},
                                    {"OP", c.OP},
                                    {"SoundID", c.SoundID},
                                    {"unlockSkills", IntList(c.UnlockSkills)},
                                    {"EquipNumLimit", c.EquipNumLimit},
                                    {"ReentryLimit", c.ReentryLimit}});
  }
  return a;
}

Result<void> SetNewJsonPath(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::string root_setting = config::Getenv("JSON_PATH");
  // canonical needs an existing path and reports a missing one through ec.
  fs::path root = root_setting.empty() ? fs::path() : fs::canonical(root_setting, ec);
  // An empty root has no components, so the comparison below would match at once and let every
  // folder in; it has to be refused before that.
  if (root_setting.empty() || ec) return Fail("路径不在配置目录内");
  // Links resolved as far as the path exists, so that a folder outside the root is refused the
  // same way whether it exists or not; only a folder inside may answer why it cannot be used.
  fs::path target = fs::weakly_canonical(folder, ec);
  if (ec || folder.empty()) return Fail("路径不在配置目录内");
  // Compared by whole path components, so "/data/json2" is not taken as below "/data/json".
  auto [r, t] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  // r at its end means that every component of root was matched. With root /data/json, the folder
  // /data/json/v2 and the root itself pass, while /data/json/../x resolves to /data/x and stops at
  // json.
  if (r != root.end()) return Fail("路径不在配置目录内");
  return gmdata::SetConfPath(target.string());
}

}  // namespace plindor::gm_services
