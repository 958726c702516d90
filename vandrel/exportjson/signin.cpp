/*
 * Converts the sign-in rows to a map from day number to both reward lists, checking the first list
 * on the way. A doubtful reward is logged and still written.
 */
#include "vandrel/exportjson/signin.hpp"

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/platform/textform/textform.hpp"

namespace vandrel::exportjson {

std::int64_t convertDay(std::string_view name) {
  static constexpr std::string_view kDays[] = {"第一天", "第二天", "第三天", "第四天", "第五天", "第六天", "第七天"};
  for (std::size_t i = 0; i < std::size(kDays); ++i)
    if (name == kDays[i]) return static_cast<std::int64_t>(i) + 1;
  log::Warnln("convertDay error: ", name);
  return 0;
}

void CheckSigninValid(const SignIn& s) {
  for (const auto& [kind, id, count] : s.Awards) {
    if (kind != 0 && kind != 1) log::Errorf("found error {}", textform::Text(s));
    if (id == 0 || count == 0) log::Errorf("found error {}", textform::Text(s));
  }
}

void ExtractSignin(const std::string& path) {
  json::Slice<MidSignin> rows;
  ReadTable(path, rows);
  auto days = json::Map<std::int64_t, SignIn>::Empty();
  for (const auto& r : rows) {
    std::int64_t day = convertDay(r.DayIndex);
    // Rows that name the same day share one entry and the later row replaces both lists; rows with
    // unknown day names all meet under day 0.
    SignIn& s = days[day];
    s = {r.Reward, r.Reward2};
    CheckSigninValid(s);
  }
  WriteServerJson(ServerJsonFile(fs::Base(path)), days);
}

}  // namespace vandrel::exportjson
