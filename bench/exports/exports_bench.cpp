// The Excel exports of 262 144 rows, in the back end's own code, one operator each: the chat-report
// export (GET /api/chat/reportList?is_export=1; one report in 4 096 has its reporter's server looked
// up), the order-list export (GET /api/gm/orderList?is_export=1, sheets of 500 orders with their
// players' nicknames) and the abnormal-order export of one game server
// (GET /api/gm/abnormalOrderList?is_export=1).
// Each export runs on a fresh process of this program, so that its peak memory is measured above
// that process's own start and not above an earlier export's heap: the time, and the peak resident
// size above the start, whose aim for the chat reports is at most 200 MB (rows streamed, not held).
// Every workbook is read back whole, after its peak is read: one row per record in the list's order
// with the record's cells; a run whose workbook fails the check is not judged. Nothing is judged
// on a busy machine (bench/common/load.hpp).
#include "bench/common/fresh_process.hpp"
#include "bench/common/load.hpp"
#include "bench/common/xlsx_sheet.hpp"
#include "bench/orm/local_mysql.hpp"
#include "plindor/config/db.hpp"
#include "plindor/forms/payment.hpp"
#include "plindor/forms/player.hpp"
#include "plindor/schema/apply.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/accounts/chat_report.hpp"
#include "plindor/service/payments/order.hpp"
#include "plindor/utility/serializer.hpp"

#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace plindor;
constexpr long kRows = 262'144;
constexpr long kPlayers = 5'000;
constexpr long kFirstPlayer = 100'001;
constexpr long kLookedUpEvery = 4'096;  // reports whose reporter's server is 0

struct Kind {
  const char* name;
  double peak_aim_mb;  // 0: none
};
constexpr Kind kKinds[] = {{"chat-report", 200}, {"order-list", 0}, {"abnormal-order", 0}};

using Run = bench::FreshRun;  // `wrong` empty: the workbook holds every record

// Why the workbook's sheets ("Sheet1", "Sheet2", ...) are not `want` data rows in all, each sheet
// under the title `title` and each row passing `row_ok` (its number from 1 over all the sheets, and
// its XML); empty when they are.
std::string CheckWorkbook(const std::string& path, long want, const std::string& title,
                          const std::function<std::string(long, std::string_view)>& row_ok) {
  std::ifstream in(path, std::ios::binary);
  std::string zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  long rows = 0;
  int sheets = 0;
  for (std::optional<std::string> sheet; (sheet = bench::SheetXml(zip, fmt::format("xl/worksheets/sheet{}.xml", sheets + 1)));) {
    ++sheets;
    bool head = true;
    for (std::size_t at = sheet->find("<row "); at != std::string::npos; at = sheet->find("<row ", at + 1)) {
      std::string_view row = std::string_view(*sheet).substr(at, sheet->find("</row>", at) - at);
      if (std::exchange(head, false)) {
        if (bench::CellText(row, 'A') != title) return fmt::format("sheet {}: no title row", sheets);
        continue;
      }
      if (std::string why = row_ok(++rows, row); !why.empty()) return "row " + std::to_string(rows) + ": " + why;
    }
  }
  if (sheets == 0) return "no readable sheet";
  if (rows != want) return std::to_string(rows) + " rows, not " + std::to_string(want);
  return {};
}

// Newest report first: row n is report kRows + 1 - n, its names and its servers' names.
std::string ChatReportRow(long n, std::string_view row) {
  const long id = kRows + 1 - n;
  if (bench::CellText(row, 'A') != std::to_string(id)) return "report " + bench::CellText(row, 'A') + ", not " + std::to_string(id);
  if (bench::CellText(row, 'C') != "举报人" + std::to_string(id)) return "reporter's name";
  const std::string server = id % kLookedUpEvery == 0 || id % 2 ? "一服" : "二服";
  if (bench::CellText(row, 'D') != server) return "reporter's server " + bench::CellText(row, 'D');
  if (bench::CellText(row, 'J').empty() || bench::CellText(row, 'N').size() != 19) return "channel or time";
  return {};
}

// Newest order first: row n is order n, created n seconds ago; its nickname and numbers.
std::string OrderListRow(long n, std::string_view row) {
  if (bench::CellText(row, 'A') != std::to_string(n)) return "order " + bench::CellText(row, 'A') + ", not " + std::to_string(n);
  if (bench::CellText(row, 'D') != "nick-" + bench::CellText(row, 'C')) return "nickname of " + bench::CellText(row, 'C');
  if (bench::CellText(row, 'F') != "S" + std::to_string(n)) return "order number";
  return {};
}

std::string AbnormalOrderRow(long, std::string_view row) {
  if (bench::CellText(row, 'D') != "nick-" + bench::CellText(row, 'C')) return "nickname of " + bench::CellText(row, 'C');
  if (!bench::CellText(row, 'F').starts_with("B")) return "no order number";
  return {};
}

// One export in this process: its time, its peak above the process's start, the check.
Run RunExport(const std::string& kind) {
  std::function<service::ListOrExport()> call;
  std::function<std::string(long, std::string_view)> row_ok;
  std::string title;
  if (kind == "chat-report") {
    call = [] {
      forms::ChatReportListReq req;
      req.IsExport = 1;
      return service::ChatReport.List(req);
    };
    row_ok = ChatReportRow;
    title = "ID";
  } else if (kind == "order-list") {
    call = [] {
      forms::OrderListReq req;
      req.IsExport = 1;
      (void)req.Check();
      return service::Order.List(req);
    };
    row_ok = OrderListRow;
    title = "序号";
  } else {
    call = [] {
      forms::AbnormalOrderListReq req;
      req.ServerId = 1;
      req.IsExport = 1;
      (void)req.Check();
      return service::Order.AbnormalList(req);
    };
    row_ok = AbnormalOrderRow;
    title = "序号";
  }
  service::ListOrExport answer;
  Run r = bench::Measure([&] { answer = call(); });
  if (!std::holds_alternative<service::ExcelDownload>(answer)) {
    r.wrong = "no workbook: " + utility::ToJson(std::get<utility::Response>(answer));
    return r;
  }
  r.wrong = CheckWorkbook(std::get<service::ExcelDownload>(answer).file.path(), kRows, title, row_ok);
  return r;
}

void InstallScratch(const orm::HandlePtr& h) {
  config::Databases d;
  d.db = d.admin = d.login = h;
  d.games[1] = h;
  config::InstallDatabases(std::move(d));
}

// The child: `--run <kind> <dsn> <result file>`.
int Child(char** argv) {
  auto h = orm::Open(argv[3]);
  if (!h) return 1;
  InstallScratch(*h);
  bench::WriteFreshRun(argv[4], RunExport(argv[2]));
  config::InstallDatabases({});
  return 0;
}

bool Seed(orm::DB& db) {
  for (const std::string& ddl : schema::SchemaFor(query::kGame)) (void)db.Exec(ddl);
  for (const std::string& ddl : schema::SchemaFor(query::kBackend)) (void)db.Exec(ddl);
  const std::vector<std::string> seeds{
      "CREATE TABLE IF NOT EXISTS server_option (id BIGINT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(128), "
      "server_id INT, db_id INT)",
      "INSERT INTO server_option (name, server_id, db_id) VALUES ('一服', 1, 1), ('二服', 2, 1)",
      fmt::format("INSERT INTO player_attr (playerid, accId, line, nickName, openId) SELECT {0} - 1 + seq, 1, 1, "
                  "CONCAT('nick-', {0} - 1 + seq), '' FROM seq_1_to_{1}",
                  kFirstPlayer, kPlayers),
      fmt::format("INSERT INTO chat_report_log (id, player_id, player_name, server_id, clan_chat_id, clan_player_id, "
                  "clan_player_name, clan_server_id, clan_content, clan_chat_channel, league_code, clan_time, "
                  "create_time) SELECT seq, {0} + seq % {1}, CONCAT('举报人', seq), IF(seq % {2} = 0, 0, 2 - seq % 2), "
                  "CONCAT('m', seq), {0} + seq * 7 % {1}, CONCAT('被举报人', seq), 1 + seq % 2, REPEAT('内容', 20), "
                  "1 + seq % 4, 'L', 1709345405000 + seq * 1000, 1709345406000 + seq * 1000 FROM seq_1_to_{3}",
                  kFirstPlayer, kPlayers, kLookedUpEvery, kRows),
      fmt::format("INSERT INTO orders (id, platform, relat_id, payment_type, player_id, server_id, goods_id, order_sn, "
                  "out_trade_no, money, is_new, status, date, pay_at, created_at, channel_id, user_created_at, flag) "
                  "SELECT seq, 1 + seq % 2, seq, 1, {0} + seq % {1}, 1, 7, CONCAT('S', seq), CONCAT('T', seq), 6, 0, 2, "
                  "CURDATE(), NOW() - INTERVAL seq SECOND, NOW() - INTERVAL seq SECOND, '0', 0, 0 FROM seq_1_to_{2}",
                  kFirstPlayer, kPlayers, kRows),
      fmt::format("INSERT INTO wxpay_order (playerid, platform, goodsId, orderId, state, create_time, method, price) "
                  "SELECT {0} + seq % {1}, 1 + seq % 2, 7, CONCAT('B', seq), 2, NOW() - INTERVAL (seq % 86400) SECOND, "
                  "2, 600 FROM seq_1_to_{2}",
                  kFirstPlayer, kPlayers, kRows),
  };
  for (const std::string& sql : seeds) {
    if (auto r = db.Exec(sql); !r) {
      std::fprintf(stderr, "seed: %s\n", r.error().message.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--run") return Child(argv);
  const std::string load_file = "/tmp/bench-exports-load-" + std::to_string(::getpid()) + ".txt";
  bench::WatchThisProcess(load_file, bench::kLocalMysqlPort);
  bench::ScratchDatabase scratch;
  auto h = orm::Open(scratch.dsn());
  if (!h) {
    std::fprintf(stderr, "open: %s\n", h.error().message.c_str());
    return 1;
  }
  orm::DB db(*h);
  if (!Seed(db)) return 1;

  bool wrong = false;
  for (const Kind& kind : kKinds) {
    const bench::RunClock clock;
    const Run r = bench::OnFreshProcess({kind.name, scratch.dsn()});
    const bench::Stretch machine = clock.Judge();
    wrong = wrong || !r.wrong.empty();
    std::printf("%s\n", machine.line.c_str());
    std::string verdict;
    if (kind.peak_aim_mb > 0) {
      const char* met = !r.wrong.empty() ? "not judged, the workbook failed"
                        : machine.busy   ? "not judged: machine busy"
                        : r.peak_mb <= kind.peak_aim_mb ? "met"
                                                        : "NOT met";
      verdict = fmt::format(" (aim <= {:.0f} MB: {})", kind.peak_aim_mb, met);
    }
    std::printf("%s export, %ld rows, fresh process: %.2f s, peak +%.0f MB above its start%s%s\n", kind.name, kRows,
                r.seconds, r.peak_mb, verdict.c_str(), r.wrong.empty() ? "" : (", WRONG: " + r.wrong).c_str());
  }
  std::remove(load_file.c_str());
  return wrong;
}
