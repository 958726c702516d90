/*
 * Turns the downloaded server rows into server records, one for one and in row order, with opening
 * times parsed as local date-times.
 */
#include "vandrel/exportjson/server_config.hpp"

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/exportjson/loaders.hpp"
#include "vandrel/platform/timefmt/timefmt.hpp"
#include "vandrel/quorvel/morva/model/model.hpp"

namespace vandrel::exportjson {

void LoadServerConfig() {
  std::string input = DownloadedFile("Server_WX.json");
  json::Slice<midServerConfig> rows;
  loadFile(input, rows);
  json::Slice<model::ServerConfig> out;  // no records: written as null
  for (const auto& r : rows) {
    model::ServerConfig& c = out.emplace_back();
    // An empty opening time keeps the record's default, while one that does not parse is logged
    // and set to kZeroTimeUnix; either way the server stays in the list.
    if (!r.OpenTime.empty()) {
      auto t = timefmt::ParseLocalDateTime(r.OpenTime);
      if (t) {
        c.OpenTime = *t;
      } else {
        log::Errorf("{} Decoder error, {}", input, t.error());
        c.OpenTime = timefmt::kZeroTimeUnix;
      }
    }
    c.ServerId = r.ServerId;
    c.Page = r.Page;
    c.MaxPlayerNumber = r.MaxPlayerNumber;
  }
  WriteServerJson(ServerJsonFile("ServerConfig.json"), out);
}

}  // namespace vandrel::exportjson
