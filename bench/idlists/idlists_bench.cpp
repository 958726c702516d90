// Id lists of any length. The abnormal-order export of one game server (the service behind
// GET /api/gm/abnormalOrderList?is_export=1, one operator) over 262 144 orders of 5 000 players,
// and over those of the newest half day (a third of them), each on a fresh process of this program:
// each run's time against its aim (at most 10 s for the whole) and its peak resident size above that
// process's start, whose aim is that the whole costs no more than 32 MB above the third (the rows are
// streamed, not held). Every workbook is read back whole, after its peak is read: one row per order,
// newest first (ties by id), each with its player's nickname; a run whose workbook fails the check
// is not judged. Then the SQL log's rendering of IN lists of 4 096
// to 262 144 values: time per value, whose aim is linear (a quadrupled list at most 6 times the
// time). Nothing is judged on a busy machine (bench/common/load.hpp).
#include "bench/common/fresh_process.hpp"
#include "bench/common/load.hpp"
#include "bench/common/xlsx_sheet.hpp"
#include "bench/orm/local_mysql.hpp"
#include "plindor/config/db.hpp"
#include "plindor/forms/payment.hpp"
#include "plindor/platform/orm/sql_log.hpp"
#include "plindor/schema/apply.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/payments/order.hpp"
#include "plindor/utility/serializer.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace plindor;
constexpr long kOrders = 262'144;
constexpr long kPlayers = 5'000;
constexpr long kFirstPlayer = 100'001;
constexpr long kSpanSeconds = 2 * 86'400;  // the orders' creation times: the two days before now

// Why the workbook is not the export of `want` orders; empty when it is.
std::string CheckWorkbook(const std::string& path, long want) {
  std::ifstream in(path, std::ios::binary);
  std::string zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto sheet = bench::SheetXml(zip, "xl/worksheets/sheet1.xml");
  if (!sheet) return "no readable sheet";
  long rows = 0;
  std::string last_time;
  long last_id = 0;
  for (std::size_t at = sheet->find("<row "); at != std::string::npos; at = sheet->find("<row ", at + 1)) {
    std::size_t end = sheet->find("</row>", at);
    std::string_view row = std::string_view(*sheet).substr(at, end - at);
    if (rows++ == 0) {
      if (bench::CellText(row, 'A') != "序号") return "no title row";
      continue;
    }
    const std::string id = bench::CellText(row, 'A'), player = bench::CellText(row, 'C'), time = bench::CellText(row, 'L');
    if (bench::CellText(row, 'D') != "nick-" + player) return "row " + std::to_string(rows) + ": nickname of " + player;
    if (!bench::CellText(row, 'F').starts_with("B")) return "row " + std::to_string(rows) + ": no order number";
    const long n = std::atol(id.c_str());
    if (rows > 2 && (time > last_time || (time == last_time && n >= last_id)))
      return "row " + std::to_string(rows) + ": out of order";
    last_time = time;
    last_id = n;
  }
  if (rows - 1 != want) return std::to_string(rows - 1) + " orders, not " + std::to_string(want);
  return {};
}

// One export in this process: its time, its peak above the start, then the workbook's check.
bench::FreshRun Export(const std::optional<std::vector<std::int64_t>>& window, long want) {
  forms::AbnormalOrderListReq req;
  req.ServerId = 1;
  req.IsExport = 1;
  if (window) req.CreatedAt = *window;
  if (auto refused = req.Check()) return {0, 0, "form refused"};
  std::optional<service::ListOrExport> answer;
  bench::FreshRun r = bench::Measure([&] { answer = service::Order.AbnormalList(req); });
  if (!std::holds_alternative<service::ExcelDownload>(*answer)) {
    r.wrong = "no workbook: " + utility::ToJson(std::get<utility::Response>(*answer));
    return r;
  }
  r.wrong = CheckWorkbook(std::get<service::ExcelDownload>(*answer).file.path(), want);
  return r;
}

// The child: `--run <dsn> <window's first ms, or -> <its last ms> <orders wanted> <result file>`.
int Child(char** argv) {
  auto h = orm::Open(argv[2]);
  if (!h) return 1;
  config::Databases d;
  d.db = d.admin = d.login = *h;
  d.games[1] = *h;
  config::InstallDatabases(std::move(d));
  std::optional<std::vector<std::int64_t>> window;
  if (std::string(argv[3]) != "-") window = std::vector<std::int64_t>{std::atoll(argv[3]), std::atoll(argv[4])};
  bench::WriteFreshRun(argv[6], Export(window, std::atol(argv[5])));
  config::InstallDatabases({});
  return 0;
}

// The export over `window` (none: every order) on a fresh process of this program.
bench::FreshRun OnFreshProcess(const std::string& dsn, const std::optional<std::vector<std::int64_t>>& window,
                               long want) {
  return bench::OnFreshProcess({dsn, window ? std::to_string((*window)[0]) : "-",
                                window ? std::to_string((*window)[1]) : "-", std::to_string(want)});
}

// Microseconds to render an IN list of n values for the SQL log, and whether it came out whole.
std::pair<double, bool> Render(std::size_t n) {
  std::string sql = "SELECT * FROM `wxpay_order` WHERE `wxpay_order`.`playerid` IN (";
  std::vector<orm::Value> args;
  for (std::size_t i = 0; i < n; ++i) {
    sql += i ? ",?" : "?";
    args.emplace_back(static_cast<std::int64_t>(kFirstPlayer + static_cast<long>(i)));
  }
  sql += ")";
  double best = 1e18;
  bool whole = true;
  for (int round = 0; round < 5; ++round) {
    auto start = std::chrono::steady_clock::now();
    std::string text = orm::RenderForLog(sql, args);
    best = std::min(best, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    whole = whole && text.ends_with(std::to_string(kFirstPlayer + static_cast<long>(n) - 1) + ")");
  }
  return {best, whole};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--run") return Child(argv);
  const std::string load_file = "/tmp/bench-idlists-load-" + std::to_string(::getpid()) + ".txt";
  bench::WatchThisProcess(load_file, bench::kLocalMysqlPort);
  bench::ScratchDatabase scratch;
  auto h = orm::Open(scratch.dsn());
  if (!h) {
    std::fprintf(stderr, "open: %s\n", h.error().message.c_str());
    return 1;
  }
  orm::DB db(*h);
  for (const std::string& ddl : schema::SchemaFor(query::kGame)) (void)db.Exec(ddl);
  auto seeded = db.Exec(fmt::format(
      "INSERT INTO player_attr (playerid, accId, line, nickName, openId) SELECT {0} - 1 + seq, 1, 1, "
      "CONCAT('nick-', {0} - 1 + seq), '' FROM seq_1_to_{1}",
      kFirstPlayer, kPlayers));
  if (seeded)
    seeded = db.Exec(fmt::format(
        "INSERT INTO wxpay_order (playerid, platform, goodsId, orderId, state, create_time, method, price) "
        "SELECT {0} + seq % {1}, 1 + seq % 2, 7, CONCAT('B', seq), 2, NOW() - INTERVAL (seq % {2}) SECOND, 2, 600 "
        "FROM seq_1_to_{3}",
        kFirstPlayer, kPlayers, kSpanSeconds, kOrders));
  if (!seeded) {
    std::fprintf(stderr, "seed: %s\n", seeded.error().message.c_str());
    return 1;
  }
  // The newest half day: a third of the orders (the first 89 344 seconds hold two each).
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  std::vector<std::int64_t> recent_window{now_ms - kSpanSeconds / 4 * 1000 + 1000, now_ms + 60'000};
  std::vector<std::int64_t> recent_count;
  (void)db.Raw(fmt::format("SELECT COUNT(*) FROM wxpay_order WHERE create_time >= FROM_UNIXTIME({})",
                           recent_window[0] / 1000))
      .Scan(recent_count);
  const long recent_orders = recent_count.empty() ? -1 : static_cast<long>(recent_count[0]);

  const bench::RunClock clock;
  const bench::FreshRun recent = OnFreshProcess(scratch.dsn(), recent_window, recent_orders);
  const bench::FreshRun whole = OnFreshProcess(scratch.dsn(), std::nullopt, kOrders);
  std::vector<std::pair<std::size_t, std::pair<double, bool>>> renders;
  for (std::size_t n : {4096u, 16384u, 65536u, 262144u}) renders.emplace_back(n, Render(n));
  const bench::Stretch machine = clock.Judge();

  std::printf("%s\n", machine.line.c_str());
  const bool wrong = !recent.wrong.empty() || !whole.wrong.empty();
  auto verdict = [&](bool met) { return wrong ? "not judged, a workbook failed" : machine.busy ? "not judged: machine busy" : met ? "met" : "NOT met"; };
  std::printf("abnormal-order export, %ld orders, fresh process: %.2f s, peak +%.0f MB above its start%s\n", recent_orders, recent.seconds,
              recent.peak_mb, recent.wrong.empty() ? "" : (", WRONG: " + recent.wrong).c_str());
  std::printf("abnormal-order export, %ld orders of %ld players, fresh process: %.2f s (aim <= 10 s: %s), peak +%.0f MB above its start%s\n", kOrders,
              kPlayers, whole.seconds, verdict(whole.seconds <= 10), whole.peak_mb,
              whole.wrong.empty() ? "" : (", WRONG: " + whole.wrong).c_str());
  std::printf("peak memory, three times the rows: %+.0f MB (aim <= 32 MB: %s)\n", whole.peak_mb - recent.peak_mb,
              verdict(whole.peak_mb - recent.peak_mb <= 32));
  bool linear = true, rendered = true;
  for (std::size_t i = 0; i < renders.size(); ++i) {
    const auto& [n, r] = renders[i];
    rendered = rendered && r.second;
    std::printf("SQL log, IN list of %zu values: %.0f us (%.3f us a value)", n, r.first, r.first / static_cast<double>(n));
    if (i > 0) {
      double ratio = r.first / renders[i - 1].second.first;
      linear = linear && ratio <= 6;
      std::printf(", x%.1f for four times the values", ratio);
    }
    std::printf("\n");
  }
  std::printf("SQL log rendering linear (aim: at most x6 per quadrupling): %s\n",
              !rendered ? "not judged, a rendering was cut" : machine.busy ? "not judged: machine busy" : linear ? "met" : "NOT met");
  std::remove(load_file.c_str());
  return wrong || !rendered;
}
