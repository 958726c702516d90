#include "plindor/gmdata/gmdata.hpp"

#include "plindor/platform/bind/read.hpp"
#include "plindor/platform/bind/text.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/narrow.hpp"
#include "plindor/utility/path.hpp"

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <limits>
#include <mutex>

namespace plindor::gmdata {

std::optional<std::vector<Chapter>> Chapters;
std::optional<std::vector<ChapterOptionItem>> ChapterOption;
std::optional<std::vector<GoodsItem>> GoodsInfo;
std::optional<std::vector<Talent>> Talents;
std::vector<Equipment> EquipmentDict;
std::vector<Good> Goods;
std::map<std::string, ShopGoods> AllShopGoods;
std::vector<Server> Servers;
std::optional<std::vector<Role>> Roles;
std::optional<std::vector<KingSeasonDan>> KingSeasonDans;
std::optional<std::vector<NoviceTaskItem>> NoviceTaskList;
std::optional<std::vector<NoviceTaskAwardItem>> NoviceActivityAward;
std::optional<std::vector<Treasure>> Treasures;

namespace {

std::mutex lock;       // the lists' pointers
std::mutex load_lock;  // one load at a time, the files read outside `lock`
std::shared_ptr<const MaterialList> materials = std::make_shared<const MaterialList>();
std::shared_ptr<const LimitGiftItems> limit_gifts = std::make_shared<const LimitGiftItems>();

Result<void> ReadInt(const boost::json::value& v, int& out, std::string_view key) {
  if (v.is_null()) return {};
  if (auto n = v.is_int64() ? Narrow<int>(v.get_int64()) : std::nullopt) {
    out = *n;
    return {};
  }
  return Fail(fmt::format("json: cannot unmarshal {} into Go struct field Material.{} of type int",
                          json::Serialize(v), key));
}

Result<MaterialList> DecodeItems(std::string_view text) {
  boost::system::error_code ec;
  boost::json::value doc = boost::json::parse(text, ec);
  if (ec) return Fail("invalid JSON: " + ec.message());
  if (doc.is_null()) return MaterialList{};
  if (!doc.is_array()) return Fail("json: cannot unmarshal non-array into Go value of type []gmdata.Material");
  MaterialList out;
  out.reserve(doc.get_array().size());
  for (const boost::json::value& e : doc.get_array()) {
    Material& m = out.emplace_back();
    if (e.is_null()) continue;
    if (!e.is_object()) return Fail("json: cannot unmarshal non-object into Go value of type gmdata.Material");
    for (const auto& kv : e.get_object()) {
      std::string_view key(kv.key().data(), kv.key().size());
      if (bind::EqualFold(key, "Uid")) {
        if (auto r = ReadInt(kv.value(), m.ID, "Uid"); !r) return std::unexpected(r.error());
      } else if (bind::EqualFold(key, "Type")) {
        if (auto r = ReadInt(kv.value(), m.Type, "Type"); !r) return std::unexpected(r.error());
      } else if (bind::EqualFold(key, "Name")) {
        if (kv.value().is_string()) m.Name.assign(kv.value().get_string());
        else if (!kv.value().is_null()) return Fail("json: cannot unmarshal non-string into Go struct field Material.Name of type string");
      }
    }
  }
  return out;
}

// The whole text of a design file; the error names the path and the cause.
Result<std::string> ReadDesignFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(fmt::format("open {}: {}", path, std::strerror(errno)), errno);
  std::string text;
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return Fail(fmt::format("read {}: {}", path, std::strerror(err)), err);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

std::shared_ptr<const MaterialList> MaterialsDict() {
  std::lock_guard guard(lock);
  return materials;
}

std::shared_ptr<const LimitGiftItems> LimitGiftList() {
  std::lock_guard guard(lock);
  return limit_gifts;
}

void SetLimitGiftList(LimitGiftItems packs) {
  auto next = std::make_shared<const LimitGiftItems>(std::move(packs));
  std::lock_guard guard(lock);
  limit_gifts = std::move(next);
}

Result<MaterialList> LoadItemData(const std::string& folder, const std::string& file) {
  if (file.empty()) return Fail("file cannot be blank");
  const std::string path = folder + "/" + file;
  auto text = ReadDesignFile(path);
  if (!text) return std::unexpected(text.error());
  auto items = DecodeItems(*text);
  if (!items) return Fail(fmt::format("{}: {}", path, items.error().message));
  return items;
}

Result<LimitGiftItems> LoadLimitGifts(const std::string& folder) {
  const std::string path = folder + "/LimitGift.json";
  auto text = ReadDesignFile(path);
  if (!text) return std::unexpected(text.error());
  boost::system::error_code ec;
  boost::json::value doc = boost::json::parse(*text, ec);
  if (ec) return Fail(fmt::format("{}: invalid JSON: {}", path, ec.message()));
  LimitGiftItems packs;
  if (auto err = bind::detail::FromJson(doc, packs, "LimitGift.json")) return Fail(fmt::format("{}: {}", path, err->message));
  for (LimitGiftItem& p : packs) p.ValueStr = fmt::format("{}", fmt::join(p.Value, ","));
  return packs;
}

Result<void> LoadMorvaJson(const std::string& folder) {
  std::lock_guard loading(load_lock);
  log::Info("当前加载的json配置路径为：{}", folder);
  auto items = LoadItemData(folder, "item.json");
  if (!items) return std::unexpected(items.error());
  auto packs = LoadLimitGifts(folder);
  if (!packs) log::Warn("限时礼包列表未加载，限时礼包报表为空: {}", packs.error().message);
  auto next_items = std::make_shared<const MaterialList>(std::move(*items));
  auto next_packs = std::make_shared<const LimitGiftItems>(packs ? std::move(*packs) : LimitGiftItems{});
  std::lock_guard guard(lock);
  materials = std::move(next_items);
  limit_gifts = std::move(next_packs);
  return {};
}

Result<void> SetConfPath(const std::string& folder) {
  auto dir = utility::PathExists(folder);
  if (!dir) return std::unexpected(dir.error());
  if (!*dir) return Fail("路径未找到");
  if (auto loaded = LoadMorvaJson(folder); !loaded) return Fail(loaded.error().message, kItemLoadFailed);
  // Owner-only when new; an existing file keeps its mode.
  int fd = ::open("json_path.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    (void)!::write(fd, folder.data(), folder.size());
    ::close(fd);
  }
  return {};
}

std::string DesignFolder(const std::string& json_path, const std::string& json_version) {
  std::string joined;
  for (const std::string* part : {&json_path, &json_version}) {
    if (part->empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += *part;
  }
  if (joined.empty()) return joined;
  std::string clean = std::filesystem::path(joined).lexically_normal().generic_string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean.empty() ? "." : clean;
}

std::map<std::string, Chapter> GetChaptersMap() {
  std::map<std::string, Chapter> out;
  if (!Chapters) return out;
  for (const Chapter& c : *Chapters) out[fmt::format("{}_{}", c.ID, c.Difficulty)] = c;
  return out;
}

std::optional<Chapter> GetChapterById(std::int32_t id) {
  if (!Chapters) return std::nullopt;
  for (const Chapter& c : *Chapters)
    if (c.ID == id) return c;
  return std::nullopt;
}

std::string GetDifficultName(std::int64_t difficulty) {
  switch (difficulty) {
    case 1: return "困难";
    case 2: return "噩梦";
    default: return "普通";
  }
}

std::string GetGoodLabel(std::int32_t id) {
  for (const Good& g : Goods)
    if (g.Value == id) return fmt::format("{}({})", g.Label, id);
  return fmt::format("未关联商品信息({})", id);
}

std::map<std::int64_t, ShopGoods> GetShopGoods() {
  std::map<std::int64_t, ShopGoods> out;
  for (const auto& [key, goods] : AllShopGoods) out[goods.Id] = goods;
  return out;
}

std::string GetServerName(int server, const std::string& fallback) {
  std::string name = fallback;
  for (const Server& s : Servers)
    if (s.ServerId == server) name = s.ServerName;
  return name;
}

std::string GetRoleNameByType(std::int64_t type) {
  if (!Roles) return {};
  for (const Role& r : *Roles)
    if (r.Type == type) return r.Name;
  return {};
}

std::optional<KingSeasonDan> GetDanByScore(std::int64_t score) {
  if (!KingSeasonDans) return std::nullopt;
  const auto& dans = *KingSeasonDans;
  auto at = std::partition_point(dans.begin(), dans.end(), [&](const KingSeasonDan& d) { return d.Count > score; });
  if (at == dans.end()) return std::nullopt;
  return *at;
}

template <class T, class Id>
static std::optional<T> FirstWithId(const std::optional<std::vector<T>>& list, Id T::*field, std::int64_t id) {
  if (!list) return std::nullopt;
  for (const T& e : *list)
    if (static_cast<std::int64_t>(e.*field) == id) return e;
  return std::nullopt;
}

std::optional<LimitGiftItem> GetLimitGift(const LimitGiftItems& packs, std::int32_t id) {
  auto it = std::find_if(packs.begin(), packs.end(), [&](const LimitGiftItem& p) { return p.Id == id; });
  if (it == packs.end()) return std::nullopt;
  return *it;
}
std::optional<LimitGiftItem> GetLimitGift(std::int32_t id) { return GetLimitGift(*LimitGiftList(), id); }
std::optional<NoviceTaskItem> GetNoviceTask(std::int64_t id) { return FirstWithId(NoviceTaskList, &NoviceTaskItem::ID, id); }
std::optional<NoviceTaskAwardItem> GetNoviceAward(std::int64_t id) {
  return FirstWithId(NoviceActivityAward, &NoviceTaskAwardItem::ID, id);
}

std::int64_t GetEquipmentStartID(std::int64_t id) { return id / 1000 * 1000 + 1; }

std::int64_t GetTreasureId(std::int64_t tid) {
  std::string s = std::to_string(tid);
  if (s.size() <= 10) return 0;
  std::int64_t out = 0;
  auto [end, ec] = std::from_chars(s.data() + 2, s.data() + 4, out);
  if (ec != std::errc() || end != s.data() + 4) return 0;
  return out;
}

std::int64_t GetTreasureStar(std::int64_t tid) {
  std::string s = fmt::format("{:011d}", tid);
  std::int64_t star = 0;
  auto [end, ec] = std::from_chars(s.data() + 6, s.data() + 8, star);
  if (ec != std::errc() || end != s.data() + 8) {
    std::puts("输入的数字格式不正确");
    return -1;
  }
  return star < 10 ? star : -1;
}

std::int64_t GetTreasureLevel(std::int64_t tid) { return tid % 1000; }

std::string GetTreasureName(std::int64_t kind) {
  if (!Treasures) return {};
  for (const Treasure& t : *Treasures)
    if (t.Id == kind) return t.Name;
  return {};
}

std::string GetTreasureByTID(std::int64_t tid) { return GetTreasureName(GetTreasureId(tid)); }

}  // namespace plindor::gmdata
