/*
 * Checks the fixed tables that drive an export: the ordered list of steps and the list of files to
 * download. The step tests count kinds, pin some places and collect the names that steps read and
 * write. The download tests compare those names with the local names of the downloads, then check
 * the address and server list name for each mode. The tests run no step and download nothing, so a
 * changed table shows up as a changed count or name.
 */
#include <gtest/gtest.h>

#include <set>

#include "vandrel/exportjson/download.hpp"
#include "vandrel/exportjson/steps.hpp"

namespace vandrel::exportjson {
namespace {

// Drops the empty names and merges repeated ones. The set holds views and not copies, so it must
// not outlive the text behind the names.
std::set<std::string_view> NameSet(const Names& n) {
  std::set<std::string_view> out;
  for (auto s : n)
    if (!s.empty()) out.insert(s);
  return out;
}

// The three counts add up to 259, the place of the last anchor. The anchors catch a step that
// moved while the counts stayed the same.
TEST(Steps, KindsAndPlaces) {
  int copies = 0, converters = 0, lookups = 0;
  for (const auto& s : Steps()) {
    copies += s.kind == StepKind::kCopy;
    converters += s.kind == StepKind::kConvert;
    lookups += s.kind == StepKind::kLookup;
  }
  EXPECT_EQ(copies, 173);
  EXPECT_EQ(converters, 82);
  EXPECT_EQ(lookups, 4);

  struct Anchor {
    std::size_t place;
    StepKind kind;
    std::string_view name;
  } anchors[] = {
      {1, StepKind::kConvert, "ExportBaseData"},   {4, StepKind::kCopy, "RoleBreachMaterial.json"},
      {10, StepKind::kLookup, "GetDailyGiftType"}, {34, StepKind::kConvert, "ExtractShopGoods"},
      {37, StepKind::kCopy, "EquipBoxJackpot.json"}, {69, StepKind::kCopy, "item.json"},
      {133, StepKind::kCopy, "exskill.json"},       {134, StepKind::kConvert, "ExtractBossBase"},
      {187, StepKind::kConvert, "LoadServerConfig"}, {192, StepKind::kCopy, "AdvertisementBace.json"},
      {193, StepKind::kConvert, "ParseConfig"},     {243, StepKind::kConvert, "ExtractJsonVerson"},
      {244, StepKind::kCopy, "sensitiveword.txt"},  {259, StepKind::kCopy, "PicturePuzzleReward.json"},
  };
  for (const auto& a : anchors) {
    // Places count from 1, the list from 0.
    const Step& s = Steps()[a.place - 1];
    EXPECT_EQ(s.kind, a.kind) << a.place;
    EXPECT_EQ(s.name, a.name) << a.place;
  }
}

// Converters and lookups are taken together, and a file written by several of them counts once.
TEST(Steps, ACompleteRunWritesTheFilesOfTheList) {
  std::set<std::string_view> written, copied, converted;
  for (const auto& s : Steps()) {
    auto w = NameSet(s.writes);
    written.insert(w.begin(), w.end());
    if (s.kind == StepKind::kCopy) copied.insert(s.name);
    else converted.insert(w.begin(), w.end());
  }
  EXPECT_EQ(copied.size(), 173u);
  EXPECT_EQ(converted.size(), 68u);  // "AdvertisementBace.json" is copied first, then converted
  // 173 copied and 68 converted names share one, so 173 + 68 - 1 = 240.
  EXPECT_EQ(written.size(), 240u);
}

TEST(Steps, EveryDownloadedTableButThreeIsRead) {
  std::set<std::string_view> downloaded, read;
  // A download is known by its local name, or by its remote name when no local one is given; the
  // steps read it under that name.
  for (const auto& d : DownloadList()) downloaded.insert(d.local.empty() ? d.remote : d.local);
  // The list has 260 entries but 257 different local names, so some names occur more than once.
  EXPECT_EQ(downloaded.size(), 257u);
  for (const auto& s : Steps()) {
    auto r = NameSet(s.reads);
    read.insert(r.begin(), r.end());
  }
  std::set<std::string_view> unread;
  for (auto d : downloaded)
    if (!read.contains(d)) unread.insert(d);
  // Comparing the whole set fails both when another table goes unread and when one of these three
  // gains a reader.
  EXPECT_EQ(unread, (std::set<std::string_view>{"Sbox.json", "DivinationSingle.json", "TombSweepingDayGift.json"}));
  for (const auto& s : Steps()) {
    if (s.kind == StepKind::kCopy) {
      EXPECT_TRUE(downloaded.contains(s.name)) << s.name;
    }
  }
}

TEST(Downloads, ListAndServerList) {
  const auto& list = DownloadList();
  EXPECT_EQ(list.size(), 260u);
  EXPECT_EQ(list[0].remote, "Role.json");
  // kServerListAfter works as a count of entries: the one before that index is the last table
  // ahead of the point, the one at the index the first behind it.
  EXPECT_EQ(list[kServerListAfter - 1].remote, "Holiday10Rank.json");
  EXPECT_EQ(list[kServerListAfter].remote, "Item_Gift.json");
  EXPECT_EQ(list[259].remote, "sensitiveword.txt");
  std::set<std::pair<std::string_view, std::string_view>> renamed;
  for (const auto& d : list)
    if (!d.local.empty()) renamed.insert({d.remote, d.local});
  EXPECT_EQ(renamed, (std::set<std::pair<std::string_view, std::string_view>>{
                         {"Weapons.json", "weapons.json"},
                         {"Wear.json", "wear.json"},
                         {"EquipmentMaterials.json", "equipment_materials.json"}}));
}

// Modes 1 and 2 share the config server, and 3 to 6 use the mirror with a folder of their own. Any
// other mode tried gives an empty address but still the name Server_WX.json.
TEST(Downloads, UrlPerMode) {
  ::setenv(kConfigServerEnv, "http://config.test", 1);
  ::setenv(kMirrorServerEnv, "https://mirror.test", 1);
  struct Case {
    std::int64_t mode;
    std::string base;
    std::string_view server_list;
  } cases[] = {
      {1, "http://config.test/json/v1.17/server/", "Server_WX.json"},
      {2, "http://config.test/json/v1.17/server/", "Server_WX.json"},
      {3, "https://mirror.test/morva/json/wx/v1.17/server/", "Server_WX.json"},
      {4, "https://mirror.test/morva/json/tt/v1.17/server/", "Server_DY.json"},
      {5, "https://mirror.test/morva/json/mt/v1.17/server/", "Server_MT.json"},
      {6, "https://mirror.test/morva/json/tovtov/v1.17/server/", "Server_TovTov.json"},
      {0, "", "Server_WX.json"},
      {7, "", "Server_WX.json"},
      {-1, "", "Server_WX.json"},
  };
  for (const auto& c : cases) {
    // EXPECT and not ASSERT, because a failed ASSERT would leave the test before the variables are
    // unset, and they belong to the whole process.
    EXPECT_EQ(BaseUrl(c.mode, "v1.17"), c.base) << c.mode;
    EXPECT_EQ(ServerListRemoteName(c.mode), c.server_list) << c.mode;
  }
  ::unsetenv(kConfigServerEnv);
  ::unsetenv(kMirrorServerEnv);
}

}  // namespace
}  // namespace vandrel::exportjson
