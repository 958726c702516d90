/*
 * Loads design tables from the JSON files of one folder and answers look-ups in them. SetConfPath
 * checks the folder and calls LoadMorvaJson, which reads item.json first and gives up without it,
 * then refills the other lists one by one, each succeeding or failing on its own. A file is
 * decoded into a local value before its list is replaced, so a failed decode leaves the list
 * alone. Look-ups walk the current list and return copies. The functions at the end cut the parts
 * out of composed equipment and treasure ids.
 */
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
#include <set>

namespace plindor::gmdata {

std::mutex& DesignListsLock() {
  static std::mutex lock;
  return lock;
}

// A load replaces each of these lists as a whole. Readers call Get() once and walk the list it
// returned, so a reload in between does not change the records under them.
DesignList<std::vector<Chapter>> Chapters;
DesignList<std::map<std::string, ShopGoods>> AllShopGoods;
DesignList<std::vector<Role>> Roles;
DesignList<std::vector<KingSeasonDan>> KingSeasonDans;
DesignList<std::vector<NoviceTaskItem>> NoviceTaskList;
DesignList<std::vector<NoviceTaskAwardItem>> NoviceActivityAward;
DesignList<std::vector<Treasure>> Treasures;

std::optional<std::vector<ChapterOptionItem>> ChapterOption;
std::optional<std::vector<GoodsItem>> GoodsInfo;
std::optional<std::vector<Talent>> Talents;
std::vector<Equipment> EquipmentDict;
std::vector<Good> Goods;
std::vector<Server> Servers;

namespace {

std::mutex load_lock;  // one load at a time, the files read outside the lists' lock
DesignList<MaterialList> materials;
DesignList<LimitGiftItems> limit_gifts;

// The columns of a role record of "Role.json" that a Role holds.
struct RoleRecord {
  std::int64_t ID = 0;
  std::string Name;
  // Becomes Role::Type in DecodeRoles, the value GetRoleNameByType looks for; Star becomes
  // Evolution.
  std::int64_t Role = 0;
  int Star = 0;
  std::int64_t Level = 0;
  std::vector<int> Skill;

  PLINDOR_FIELDS(RoleRecord, PLINDOR_KEY(ID, "ID"), PLINDOR_KEY(Name, "Name"), PLINDOR_KEY(Role, "Role"),
                 PLINDOR_KEY(Star, "Star"), PLINDOR_KEY(Level, "Level"), PLINDOR_KEY(Skill, "Skill"))
};

// The columns of a level record of "treasureAttr.json" that a Treasure holds.
struct TreasureRecord {
  std::int64_t Number = 0;
  int Quality = 0;
  std::string Name;

  PLINDOR_FIELDS(TreasureRecord, PLINDOR_KEY(Number, "Number"), PLINDOR_KEY(Quality, "Quality"),
                 PLINDOR_KEY(Name, "Name"))
};

Result<void> ReadInt(const boost::json::value& v, int& out, std::string_view key) {
  if (v.is_null()) return {};
  // Only a JSON integer within the range of int passes: 5.0, "5" and 3000000000 are errors. The
  // null handled above leaves `out` at the value it had.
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
    // Added before the null check, so a null element still takes its place in the list, as a
    // default Material.
    Material& m = out.emplace_back();
    if (e.is_null()) continue;
    if (!e.is_object()) return Fail("json: cannot unmarshal non-object into Go value of type gmdata.Material");
    for (const auto& kv : e.get_object()) {
      std::string_view key(kv.key().data(), kv.key().size());
      // Keys match in any letter case and other keys are skipped. If an object holds both "Uid"
      // and "UID", the later one in the file wins.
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
  // The errno travels as the error's code, by which Refill tells a missing file from one that
  // cannot be read.
  if (fd < 0) return Fail(fmt::format("open {}: {}", path, std::strerror(errno)), errno);
  std::string text;
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, since close may overwrite errno.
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

// A design file decoded by `decode` (a JSON document into the list or the error's text); the
// error names the path, and a file that is not there has the code ENOENT.
template <class C, class Decode>
Result<C> LoadDesignFile(const std::string& folder, std::string_view file, Decode decode) {
  const std::string path = folder + "/" + std::string(file);
  auto text = ReadDesignFile(path);
  if (!text) return std::unexpected(text.error());
  boost::system::error_code ec;
  boost::json::value doc = boost::json::parse(*text, ec);
  if (ec) return Fail(fmt::format("{}: invalid JSON: {}", path, ec.message()));
  C out;
  if (auto err = decode(doc, out)) return Fail(fmt::format("{}: {}", path, *err));
  return out;
}

// An array of records, as the binder reads one.
template <class C>
std::optional<std::string> DecodeRows(const boost::json::value& doc, C& out) {
  if (auto err = bind::detail::FromJson(doc, out, "rows")) return err->message;
  return std::nullopt;
}

// An object of records under text keys, in file order; null members are no record.
template <class Row, class Add>
std::optional<std::string> DecodeKeyed(const boost::json::value& doc, Add add) {
  // A document that is just null counts as one without records, so the list ends up empty rather
  // than kept.
  if (doc.is_null()) return std::nullopt;
  if (!doc.is_object()) return std::string("not an object of records");
  for (const auto& kv : doc.get_object()) {
    if (kv.value().is_null()) continue;
    std::string_view key(kv.key().data(), kv.key().size());
    Row row;
    if (auto err = bind::detail::FromJson(kv.value(), row, key)) return err->message;
    add(key, std::move(row));
  }
  return std::nullopt;
}

// A list's file and its two lines. Each list has formats of its own, so that under the log's bound
// per form one list's lines never crowd out another's.
struct ListFile {
  std::string_view file;
  fmt::format_string<const std::string&> missing;    // warning: the list is emptied
  fmt::format_string<const std::string&> unloaded;   // error: the list is kept
};

// Replaces `list` with its file of the folder: a missing file empties it with a warning, one that
// does not load keeps it with an error line, whose text is added to `kept`.
template <class C, class Decode>
void Refill(DesignList<C>& list, const std::string& folder, const ListFile& f, Decode decode,
            std::vector<std::string>& kept) {
  auto loaded = LoadDesignFile<C>(folder, f.file, decode);
  if (loaded) return list.Set(std::make_shared<const C>(std::move(*loaded)));
  const std::string& why = loaded.error().message;
  // Only a file that could not be found empties the list. Bad JSON, a record of the wrong shape or
  // a file without read permission all go on to the error line below, and the old contents stay in
  // use.
  if (loaded.error().code == ENOENT) {
    log::Warn(f.missing, why);
    return list.reset();
  }
  log::Error(f.unloaded, why);
  kept.push_back(fmt::format(f.unloaded, why));
}

std::optional<std::string> DecodeLimitGifts(const boost::json::value& doc, LimitGiftItems& packs) {
  if (auto err = DecodeRows(doc, packs)) return err;
  // The values as one text for display: 6 and 30 give "6,30".
  for (LimitGiftItem& p : packs) p.ValueStr = fmt::format("{}", fmt::join(p.Value, ","));
  return std::nullopt;
}

// Puts the highest Count first, the order GetDanByScore needs. Equal Counts stay in file order, so
// the one written first is the one found.
std::optional<std::string> DecodeDans(const boost::json::value& doc, std::vector<KingSeasonDan>& dans) {
  if (auto err = DecodeRows(doc, dans)) return err;
  // The look-up bisects from the highest bound down, whatever order the designers wrote.
  std::stable_sort(dans.begin(), dans.end(), [](const KingSeasonDan& a, const KingSeasonDan& b) { return a.Count > b.Count; });
  return std::nullopt;
}

std::optional<std::string> DecodeRoles(const boost::json::value& doc, std::vector<Role>& roles) {
  return DecodeKeyed<RoleRecord>(doc, [&](std::string_view, RoleRecord r) {
    roles.push_back({.Id = r.ID, .Name = std::move(r.Name), .Type = r.Role, .Level = r.Level, .Evolution = r.Star,
                     .Skill = std::move(r.Skill)});
  });
}

std::optional<std::string> DecodeTreasures(const boost::json::value& doc, std::vector<Treasure>& treasures) {
  // The file has a record per level, so a Number repeats; the first record of each gives the name
  // and quality. Numbers 0, 12, 12, 15 leave two treasures, 12 and 15.
  std::set<std::int64_t> kinds;
  return DecodeKeyed<TreasureRecord>(doc, [&](std::string_view, TreasureRecord r) {
    // A treasure id without its kind digits reads as kind 0: no design treasure may answer it.
    if (r.Number < 1 || !kinds.insert(r.Number).second) return;
    treasures.push_back({.Id = r.Number, .Quality = r.Quality, .Name = std::move(r.Name)});
  });
}

std::optional<std::string> DecodeShopGoods(const boost::json::value& doc, std::map<std::string, ShopGoods>& goods) {
  return DecodeKeyed<ShopGoods>(doc, [&](std::string_view key, ShopGoods g) { goods[std::string(key)] = std::move(g); });
}

}  // namespace

std::shared_ptr<const MaterialList> MaterialsDict() { return materials.Get(); }

std::shared_ptr<const LimitGiftItems> LimitGiftList() { return limit_gifts.Get(); }

void SetLimitGiftList(LimitGiftItems packs) { limit_gifts = std::move(packs); }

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
  return LoadDesignFile<LimitGiftItems>(folder, "LimitGift.json", DecodeLimitGifts);
}

Result<std::vector<std::string>> LoadMorvaJson(const std::string& folder) {
  // Held for the whole load, so two loads of different folders cannot leave a mixture of their
  // lists.
  std::lock_guard loading(load_lock);
  log::Info("当前加载的json配置路径为：{}", folder);
  auto items = LoadItemData(folder, "item.json");
  // Returns before any list has changed, so a folder without a usable item.json leaves all the old
  // contents in place.
  if (!items) return std::unexpected(items.error());
  materials = std::move(*items);
  std::vector<std::string> kept;
  Refill(limit_gifts, folder,
         {"LimitGift.json", "限时礼包列表未加载，限时礼包报表为空: {}", "限时礼包列表未更新，沿用已加载的列表: {}"},
         DecodeLimitGifts, kept);
  Refill(Chapters, folder, {"chapter.json", "章节列表未加载，章节报表为空: {}", "章节列表未更新，沿用已加载的列表: {}"},
         DecodeRows<std::vector<Chapter>>, kept);
  Refill(NoviceTaskList, folder,
         {"SevenDaysActivityTaskList.json", "七日任务列表未加载，七日任务报表为空: {}",
          "七日任务列表未更新，沿用已加载的列表: {}"},
         DecodeRows<std::vector<NoviceTaskItem>>, kept);
  Refill(NoviceActivityAward, folder,
         {"SevenDaysActivityReward.json", "七日奖励列表未加载，七日奖励报表为空: {}",
          "七日奖励列表未更新，沿用已加载的列表: {}"},
         DecodeRows<std::vector<NoviceTaskAwardItem>>, kept);
  Refill(KingSeasonDans, folder,
         {"KingSeasonDan.json", "段位列表未加载，段位报表为空: {}", "段位列表未更新，沿用已加载的列表: {}"}, DecodeDans, kept);
  Refill(AllShopGoods, folder,
         {"webproduct.json", "商城商品列表未加载，商品价格为空: {}", "商城商品列表未更新，沿用已加载的列表: {}"},
         DecodeShopGoods, kept);
  Refill(Roles, folder, {"Role.json", "角色列表未加载，角色名称为空: {}", "角色列表未更新，沿用已加载的列表: {}"},
         DecodeRoles, kept);
  Refill(Treasures, folder,
         {"treasureAttr.json", "宝物列表未加载，宝物报表为空: {}", "宝物列表未更新，沿用已加载的列表: {}"},
         DecodeTreasures, kept);
  // The error lines of the lists that kept old contents; empty when each list was replaced or
  // emptied.
  return kept;
}

Result<void> SetConfPath(const std::string& folder) {
  auto dir = utility::PathExists(folder);
  if (!dir) return std::unexpected(dir.error());
  if (!*dir) return Fail("路径未找到");
  auto loaded = LoadMorvaJson(folder);
  if (!loaded) return Fail(loaded.error().message, kItemLoadFailed);
  // The items switched, so this is the folder now, whatever lists kept their old contents.
  // Owner-only when new; an existing file keeps its mode.
  int fd = ::open("json_path.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    (void)!::write(fd, folder.data(), folder.size());
    ::close(fd);
  }
  // An error only in part: the items and the lists that loaded are already switched. Callers must
  // tell kListsKept from kItemLoadFailed, after which nothing has changed.
  if (!loaded->empty()) return Fail(fmt::format("{}", fmt::join(*loaded, "；")), kListsKept);
  return {};
}

std::string DesignFolder(const std::string& json_path, const std::string& json_version) {
  std::string joined;
  for (const std::string* part : {&json_path, &json_version}) {
    if (part->empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += *part;
  }
  // Two empty parts give an empty text, not ".", so that no folder stays distinct from the current
  // one.
  if (joined.empty()) return joined;
  // Works on the text alone, without looking at the disk: "conf/" and "v2" join to "conf//v2" and
  // become "conf/v2", and "a/../b" becomes "b". The loop below drops trailing slashes but leaves
  // the root "/" whole.
  std::string clean = std::filesystem::path(joined).lexically_normal().generic_string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean.empty() ? "." : clean;
}

std::map<std::string, Chapter> GetChaptersMap() {
  std::map<std::string, Chapter> out;
  const auto chapters = Chapters.Get();
  // Chapter 3 of difficulty 1 gets the key "3_1"; of two records with the same pair, the later one
  // stays.
  for (const Chapter& c : *chapters) out[fmt::format("{}_{}", c.ID, c.Difficulty)] = c;
  return out;
}

std::optional<Chapter> GetChapterById(std::int32_t id) {
  const auto chapters = Chapters.Get();
  // Difficulty is not looked at: where an id occurs once per difficulty, the first record in the
  // list answers.
  for (const Chapter& c : *chapters)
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
  const auto all = AllShopGoods.Get();
  // Keyed by the record's own Id, not the file's key. If two records share an Id, the one whose
  // key sorts later as text wins, and "9" sorts after "10".
  for (const auto& [key, goods] : *all) out[goods.Id] = goods;
  return out;
}

std::optional<ShopGoods> GetShopGood(std::int64_t id) {
  // Searches by the file's key, unlike GetShopGoods: the key must be the plain decimal text, so
  // one written "012" does not answer 12.
  const auto goods = AllShopGoods.Get();
  // The file keys its goods by their ids.
  auto it = goods->find(std::to_string(id));
  if (it == goods->end()) return std::nullopt;
  return it->second;
}

std::string GetServerName(int server, const std::string& fallback) {
  std::string name = fallback;
  // Runs through to the end, so the last server with this id gives the name; `fallback` stays when
  // there is none.
  for (const Server& s : Servers)
    if (s.ServerId == server) name = s.ServerName;
  return name;
}

std::string GetRoleNameByType(std::int64_t type) {
  const auto roles = Roles.Get();
  for (const Role& r : *roles)
    if (r.Type == type) return r.Name;
  return {};
}

std::optional<KingSeasonDan> GetDanByScore(std::int64_t score) {
  // `held` keeps the list alive while `dans` and `at` refer into it.
  const auto held = KingSeasonDans.Get();
  const auto& dans = *held;
  // Finds the first dan whose Count is not above the score. With Counts 300, 200, 100, a score of
  // 250 passes over 300 and gives 200, a score of 100 gives 100, and 50 reaches the end and gives
  // nothing. This holds only for a list sorted from high to low.
  auto at = std::partition_point(dans.begin(), dans.end(), [&](const KingSeasonDan& d) { return d.Count > score; });
  if (at == dans.end()) return std::nullopt;
  return *at;
}

// The field is widened to 64 bits for the comparison, so a large id is not cut down to match a
// narrower field by chance.
template <class T, class Id>
static std::optional<T> FirstWithId(const std::vector<T>& list, Id T::*field, std::int64_t id) {
  for (const T& e : list)
    if (static_cast<std::int64_t>(e.*field) == id) return e;
  return std::nullopt;
}

std::optional<LimitGiftItem> GetLimitGift(const LimitGiftItems& packs, std::int32_t id) {
  auto it = std::find_if(packs.begin(), packs.end(), [&](const LimitGiftItem& p) { return p.Id == id; });
  if (it == packs.end()) return std::nullopt;
  return *it;
}
std::optional<LimitGiftItem> GetLimitGift(std::int32_t id) { return GetLimitGift(*LimitGiftList(), id); }
std::optional<NoviceTaskItem> GetNoviceTask(const std::vector<NoviceTaskItem>& tasks, std::int64_t id) {
  return FirstWithId(tasks, &NoviceTaskItem::ID, id);
}
std::optional<NoviceTaskAwardItem> GetNoviceAward(const std::vector<NoviceTaskAwardItem>& awards, std::int64_t id) {
  return FirstWithId(awards, &NoviceTaskAwardItem::ID, id);
}
// The temporary pointer from Get() lives until the end of the full expression, so the list
// outlasts the search, and the result is a copy. Callers with many look-ups can hold one list and
// use the overload that takes it.
std::optional<NoviceTaskItem> GetNoviceTask(std::int64_t id) { return GetNoviceTask(*NoviceTaskList.Get(), id); }
std::optional<NoviceTaskAwardItem> GetNoviceAward(std::int64_t id) { return GetNoviceAward(*NoviceActivityAward.Get(), id); }

// Integer division drops the last three digits: 12345 and 12000 both give 12001.
std::int64_t GetEquipmentStartID(std::int64_t id) { return id / 1000 * 1000 + 1; }

std::int64_t GetTreasureId(std::int64_t tid) {
  std::string s = std::to_string(tid);
  // The kind is the third and fourth digit of an id of at least 11 digits: 10120305007 gives 12.
  // Shorter ids have no kind and give 0.
  if (s.size() <= 10) return 0;
  std::int64_t out = 0;
  auto [end, ec] = std::from_chars(s.data() + 2, s.data() + 4, out);
  if (ec != std::errc() || end != s.data() + 4) return 0;
  return out;
}

std::int64_t GetTreasureStar(std::int64_t tid) {
  // Padded to 11 digits, so positions 6 and 7 exist even for a short id: 10120305007 gives "05"
  // and so 5, and 5007 becomes "00000005007", which also gives 5. A pair of 10 or more is no star
  // and gives -1.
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
  const auto treasures = Treasures.Get();
  for (const Treasure& t : *treasures)
    if (t.Id == kind) return t.Name;
  return {};
}

// An id too short for a kind asks for kind 0, which DecodeTreasures does not admit, so the name
// comes back empty.
std::string GetTreasureByTID(std::int64_t tid) { return GetTreasureName(GetTreasureId(tid)); }

}  // namespace plindor::gmdata
