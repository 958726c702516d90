/*
 * Copies the endless base rows to the server file after setting two passport rates on each of
 * them. The rates come from the passport packs, so both tables are read before the rows are
 * finished.
 */
#include "vandrel/exportjson/endless_base.hpp"

#include "vandrel/exportjson/converting.hpp"
#include "vandrel/exportjson/endless_pass_gift.hpp"
#include "vandrel/exportjson/frame.hpp"
#include "vandrel/exportjson/loaders.hpp"

namespace vandrel::exportjson {

void LoadEndlessBase(const std::string& basePath, const std::string& passPath) {
  std::string base = fs::Base(basePath);
  json::Slice<MidEndlessBase> rows;
  ReadingTable(basePath);
  auto text = fs::ReadFile(basePath);
  if (!text) {
    // the mode cannot run without its settings
    log::Errorln("读取日志文件失败", text.error());
    log::Errorf("{} Decoder failed invalid argument", base);
    // Must not return, because the decoding below dereferences text.
    log::Fatalln("读取日志文件失败", text.error());
  }
  if (auto err = json::DecodeFirst(*text, rows))
    log::Errorf("{} Decoder failed {}", base, *err);
  else
    log::Infof("{} Decoder success", base);

  json::Slice<MidEndlessPassGift> packs;
  loadJsonFile(passPath, packs);
  double middle = 0, senior = 0;
  for (const auto& p : packs) {
    // Percent to fraction: 25 becomes 0.25. The cast comes before the division, which would
    // otherwise drop the fraction.
    double rate = static_cast<double>(p.GetPassportExpRate) / 100;
    // Each match overwrites the rate, so the last pack of either kind counts; without one the rate
    // stays 0.
    if (p.GetType == kSeniorPassGetType)
      senior = rate;
    else
      middle = rate;
  }

  json::Slice<model::EndlessBase> out;
  out.reserve(rows.size());
  for (auto& r : rows) {
    r.MidPassExpAddition = middle;
    r.SerPassExpAddition = senior;
    out.push_back(std::move(r));
  }
  WriteServerJson(ServerJsonFile(base), out,
                  {.encode_failure = "EndlessPass Encoder failed {1}", .success = "EndlessPass Encoder success"});
}

}  // namespace vandrel::exportjson
