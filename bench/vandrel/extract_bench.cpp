// Times the extraction steps over a large generated design set (a pre-filled download folder,
// no downloads, rows the converters accept) and a plain Boost.JSON read-parse-serialize-write of
// the same files: the whole run (copy-dominated), and the converting steps, timed within that
// run (so that they never take longer than it), beside Boost.JSON of the tables they read (each
// table once, however many steps read it), which is the figure: the median over the rounds of
// each round's ratio, aim <= 1.3. Times are the whole process's processor time (the log's flush
// task included); the tasks run in turn within a round, so that other load on the machine weighs
// little and alike on all.
// Every output is checked. Before the rounds, the design set (with a few tables replaced by the
// small ones of fixtures/in/) is converted once untimed: that output must hold exactly the files
// the steps write, none empty, each copy the size of its source, each converted file entries and
// a size in range of the tables it is made from, and the files of the fixtures' tables exactly
// the files derived by hand in fixtures/out/. Every round's output must then be that untimed
// output byte for byte, and the exporter's error and warning lines are counted (there must be
// none). The aim is met only when every round passed, and is not judged on a busy machine
// (bench/common/load.hpp: in any second of the 5 s before the rounds or of them, other work past
// a quarter of the processors or past half of those the run left free, or samples that can't see
// all of it).
// Usage: bench_vandrel_extract [megabytes, 40] [rounds, 5] [folder]: with a folder, the untimed
// conversion is copied there too, to be compared with another build's.
#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/common/load.hpp"
#include "tests/support/vandrel/design_set.hpp"
#include "vandrel/exportjson/settings.hpp"
#include "vandrel/exportjson/steps.hpp"
#include "vandrel/quorvel/log/log.hpp"

namespace fs = std::filesystem;
namespace xj = vandrel::exportjson;

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Files of the download folder (all, or the named ones): read, parse, serialize, write. Returns
// the files written.
std::size_t Baseline(const fs::path& from, const fs::path& to, const std::vector<std::string>& only = {}) {
  std::size_t written = 0;
  for (const auto& e : fs::directory_iterator(from)) {
    if (!only.empty() && std::find(only.begin(), only.end(), e.path().filename().string()) == only.end()) continue;
    std::string text = Slurp(e.path());
    std::string out;
    if (e.path().extension() == ".json") {
      boost::system::error_code ec;
      auto v = boost::json::parse(text, ec);
      out = ec ? text : boost::json::serialize(v);
    } else {
      out = text;
    }
    written += static_cast<bool>(std::ofstream(to / e.path().filename(), std::ios::binary) << out);
  }
  return written;
}

// The two parts of a round that the figure compares, each a function of its own so that an
// instruction count can read them apart (valgrind --tool=callgrind --collect-atstart=no
// --toggle-collect='*ConvertingStep*' --toggle-collect='*BaselineTables*').
[[gnu::noinline]] void ConvertingStep(xj::Extraction& x, std::size_t k) { xj::RunStep(x, k); }

[[gnu::noinline]] std::size_t BaselineTables(const fs::path& from, const fs::path& to,
                                             const std::vector<std::string>& tables) {
  return Baseline(from, to, tables);
}

double ProcessSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Counts the exporter's error and warning lines and keeps the first few.
class Complaints : public vandrel::logger::Hook {
 public:
  std::vector<vandrel::logger::Level> Levels() const override {
    using L = vandrel::logger::Level;
    return {L::kPanic, L::kFatal, L::kError, L::kWarning};
  }
  std::optional<std::string> Fire(const vandrel::logger::Entry& e) override {
    std::lock_guard lock(mu_);
    ++count_;
    if (first_.size() < 5) first_.push_back(e.message);
    return std::nullopt;
  }
  std::size_t Take() {
    std::lock_guard lock(mu_);
    for (const auto& m : first_) std::fprintf(stderr, "  logged: %s\n", m.c_str());
    first_.clear();
    return std::exchange(count_, 0);
  }

 private:
  std::mutex mu_;
  std::size_t count_ = 0;
  std::vector<std::string> first_;
};

// The entries of a JSON table: an array's elements or an object's members; 0 for anything else.
std::size_t Entries(const std::string& text) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(text, ec);
  if (ec) return 0;
  if (v.is_array()) return v.get_array().size();
  if (v.is_object()) return v.get_object().size();
  return 0;
}

// A converter's file beside the tables its step reads: their entries and bytes.
struct Converted {
  std::string name;
  std::size_t entries = 0;
  std::uintmax_t bytes = 0;
};

// The files the chosen steps must write, and for a copy no converter writes over the size of its
// source; each converter's file with the tables it is made from.
struct Expected {
  std::set<std::string> files;
  std::vector<std::pair<std::string, std::uintmax_t>> copies;
  std::vector<Converted> converted;
};

std::set<std::string> ConverterWrites() {
  std::set<std::string> names;
  for (const auto& s : xj::Steps())
    if (s.kind != xj::StepKind::kCopy && s.built())
      for (auto n : s.writes)
        if (!n.empty()) names.insert(std::string(n));
  return names;
}

Expected ExpectedWrites(const fs::path& in, bool with_copies) {
  const std::set<std::string> converted = ConverterWrites();
  Expected e{converted, {}, {}};
  for (const auto& s : xj::Steps()) {
    if (s.kind == xj::StepKind::kCopy || !s.built()) continue;
    Converted from;
    for (auto r : s.reads)
      if (!r.empty() && fs::exists(in / r)) {
        from.entries += Entries(Slurp(in / r));
        from.bytes += fs::file_size(in / r);
      }
    for (auto w : s.writes)
      if (!w.empty()) {
        from.name = std::string(w);
        e.converted.push_back(from);
      }
  }
  if (!with_copies) return e;
  for (const auto& s : xj::Steps()) {
    if (s.kind != xj::StepKind::kCopy) continue;
    std::string name(s.name);
    e.files.insert(name);
    if (!converted.contains(name)) e.copies.emplace_back(name, fs::file_size(in / name));
  }
  return e;
}

// A converter's file against the tables it is made from: the steps keep, group, filter or expand
// their rows (a shop row lists up to 8 goods; the gift lists become one object), but none
// writes a file without entries, more than 8 per entry it read, under 16 bytes or over 32 times
// the bytes it read.
constexpr std::size_t kMostEntriesPerRead = 8, kFewestBytes = 16, kMostBytesPerRead = 32;

template <class... Parts>
std::string Text(const Parts&... parts) {
  std::ostringstream s;
  (s << ... << parts);
  return s.str();
}

// Faults of the output folder against what the steps must write; empty when it holds exactly that.
std::vector<std::string> CheckWrites(const fs::path& out, const Expected& want, bool only_these) {
  std::vector<std::string> faults;
  std::set<std::string> have;
  for (const auto& e : fs::directory_iterator(out)) have.insert(e.path().filename().string());
  for (const auto& f : want.files) {
    if (!have.contains(f)) {
      faults.push_back(f + " not written");
      continue;
    }
    std::uintmax_t size = fs::file_size(out / f);
    std::string text = size <= 8 ? Slurp(out / f) : "";
    if (size == 0 || text == "null\n" || text == "[]\n" || text == "{}\n")
      faults.push_back(f + " written empty (" + std::to_string(size) + " bytes)");
  }
  if (only_these)
    for (const auto& f : have)
      if (!want.files.contains(f)) faults.push_back(f + " written by no step");
  for (const Converted& c : want.converted) {
    if (!have.contains(c.name)) continue;
    const std::string text = Slurp(out / c.name);
    const std::size_t entries = Entries(text);
    if (entries == 0 || entries > kMostEntriesPerRead * c.entries + 1)
      faults.push_back(Text(c.name, " holds ", entries, " entries, from tables of ", c.entries));
    if (text.size() < kFewestBytes || text.size() > kMostBytesPerRead * c.bytes + 64)
      faults.push_back(Text(c.name, " written with ", text.size(), " bytes, from tables of ", c.bytes));
  }
  for (const auto& [name, size] : want.copies)
    if (have.contains(name) && fs::file_size(out / name) != size)
      faults.push_back(name + " copied with " + std::to_string(fs::file_size(out / name)) + " bytes of " +
                       std::to_string(size));
  return faults;
}

// The files of a folder by name, each with its bytes.
using Folder = std::map<std::string, std::string>;

Folder ReadFolder(const fs::path& dir) {
  Folder files;
  for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename().string()] = Slurp(e.path());
  return files;
}

// A little of a text from `at`, its control characters as "\n" and the like.
std::string Excerpt(const std::string& text, std::size_t at) {
  std::string out;
  for (char c : text.substr(at, 60)) {
    if (c == '\n') out += "\\n";
    else out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  }
  return out;
}

// Where two texts first differ, with a little of each from there.
std::string FirstDifference(const std::string& have, const std::string& want) {
  std::size_t at = 0;
  while (at < have.size() && at < want.size() && have[at] == want[at]) ++at;
  const std::size_t from = at > 20 ? at - 20 : 0;
  return Text("at byte ", at, " of ", have.size(), " (", want.size(), " wanted): \"", Excerpt(have, from),
              "\" against \"", Excerpt(want, from), "\"");
}

// Faults of the output folder against the untimed conversion: the files named (all of the
// untimed output's, and no other file, when `only` is empty) byte for byte the same.
std::vector<std::string> AgainstReference(const fs::path& out, const Folder& reference, const std::set<std::string>& only) {
  std::vector<std::string> faults;
  std::set<std::string> seen;
  for (const auto& e : fs::directory_iterator(out)) {
    const std::string name = e.path().filename().string();
    if (!only.empty() && !only.contains(name)) continue;
    seen.insert(name);
    auto want = reference.find(name);
    if (want == reference.end()) {
      faults.push_back(name + " written, and not by the untimed conversion");
      continue;
    }
    if (const std::string have = Slurp(e.path()); have != want->second)
      faults.push_back(name + " differs from the untimed conversion " + FirstDifference(have, want->second));
  }
  for (const auto& [name, _] : reference)
    if ((only.empty() || only.contains(name)) && !seen.contains(name)) faults.push_back(name + " not written");
  return faults;
}

// Faults of the untimed conversion against the files derived by hand.
std::vector<std::string> AgainstHand(const Folder& reference, const Folder& by_hand) {
  std::vector<std::string> faults;
  for (const auto& [name, want] : by_hand) {
    auto have = reference.find(name);
    if (have == reference.end()) faults.push_back(name + " not written by the untimed conversion");
    else if (have->second != want)
      faults.push_back(name + " of the untimed conversion is not the one derived by hand " +
                       FirstDifference(have->second, want));
  }
  return faults;
}

struct Round {
  double a = 0, b = 0;        // the whole run, Boost.JSON of every file
  double steps = 0, tables = 0;  // the converting steps within that run, Boost.JSON of the tables they read
  std::size_t complaints = 0;
  std::vector<std::string> faults;
};

// Processor time of the whole run, of its converting steps (timed within it, so that they can't
// take longer than the run), and of Boost.JSON over every file and over the converted tables,
// round after round; before() and check() run outside the timing.
template <class Before, class Check>
std::vector<Round> Rounds(int rounds, Before&& before, const fs::path& in, const fs::path& baseline,
                          const std::vector<std::string>& tables, std::size_t& written, std::size_t& tables_written,
                          Check&& check, Complaints& complaints) {
  const auto& steps = xj::Steps();
  std::vector<Round> out;
  for (int i = 0; i < rounds; ++i) {
    before();
    complaints.Take();
    Round r;
    double start = ProcessSeconds();
    {
      // what xj::ExtractJson() does, each converting step timed
      xj::Extraction x(xj::Settings());
      for (std::size_t k = 0; k < steps.size(); ++k) {
        const bool converting = steps[k].kind != xj::StepKind::kCopy && steps[k].built();
        if (!converting) {
          xj::RunStep(x, k);
          continue;
        }
        const double at = ProcessSeconds();
        ConvertingStep(x, k);
        r.steps += ProcessSeconds() - at;
      }
    }
    double mid = ProcessSeconds();
    r.a = mid - start;
    r.complaints = complaints.Take();
    written = Baseline(in, baseline);
    double end = ProcessSeconds();
    r.b = end - mid;
    tables_written = BaselineTables(in, baseline, tables);
    r.tables = ProcessSeconds() - end;
    r.faults = check();
    out.push_back(std::move(r));
  }
  return out;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <class F>
double MedianOf(const std::vector<Round>& rounds, F part) {
  std::vector<double> v;
  for (const Round& r : rounds) v.push_back(part(r));
  return Median(v);
}

// Prints each round's error lines and faults; true when none had any.
bool Report(const char* what, const std::vector<Round>& rounds) {
  bool clean = true;
  std::printf("%s, error and warning lines per round:", what);
  for (const Round& r : rounds) std::printf(" %zu", r.complaints);
  std::printf("\n");
  for (std::size_t i = 0; i < rounds.size(); ++i) {
    clean = clean && rounds[i].complaints == 0 && rounds[i].faults.empty();
    for (const auto& f : rounds[i].faults) std::printf("  round %zu: %s\n", i + 1, f.c_str());
  }
  return clean;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 40;
  int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
  ::setenv("TZ", "Asia/Shanghai", 1);

  fs::path root = fs::temp_directory_path() / ("vandrel-bench-" + std::to_string(::getpid()));
  for (const char* d : {"work", "json", "serverjson", "log", "baseline"}) fs::create_directories(root / d);
  bench::WatchThisProcess((root / "load.txt").string());
  auto set = testsupport::vandrel::LargeDesignSet(megabytes << 20);
  std::size_t bytes = testsupport::vandrel::WriteDesignSet(set, (root / "json").string());
  const fs::path fixtures = VANDREL_BENCH_FIXTURES;
  for (const auto& e : fs::directory_iterator(fixtures / "in")) {
    bytes -= fs::exists(root / "json" / e.path().filename()) ? fs::file_size(root / "json" / e.path().filename()) : 0;
    fs::copy_file(e.path(), root / "json" / e.path().filename(), fs::copy_options::overwrite_existing);
    bytes += fs::file_size(e.path());
  }
  std::size_t in_files = static_cast<std::size_t>(std::distance(fs::directory_iterator(root / "json"), {}));

  fs::current_path(root / "work");
  auto complaints = std::make_shared<Complaints>();
  vandrel::log::OutHandler().AddHook(vandrel::log::NewLfsHook("../log/vandrel.log", std::chrono::hours(24), 12));
  vandrel::log::OutHandler().AddHook(complaints);
  xj::SetSettingsForTest({"v1.16", 1, (root / "json").string(), (root / "serverjson").string()});
  const fs::path in = root / "json", out = root / "serverjson", baseline = root / "baseline";

  const Expected all = ExpectedWrites(in, true);

  // The untimed conversion every round is compared with, itself checked by shape and, for the
  // fixtures' tables, against the files derived by hand.
  fs::create_directories(out);
  complaints->Take();
  xj::ExtractJson();
  const std::size_t reference_complaints = complaints->Take();
  const Folder reference = ReadFolder(out);
  if (argc > 3) {
    fs::create_directories(argv[3]);
    fs::copy(out, argv[3], fs::copy_options::overwrite_existing | fs::copy_options::recursive);
  }
  std::vector<std::string> reference_faults = CheckWrites(out, all, true);
  for (auto& f : AgainstHand(reference, ReadFolder(fixtures / "out"))) reference_faults.push_back(std::move(f));
  std::printf("untimed conversion: %zu files, %zu error and warning lines, %zu faults; %zu tables derived by hand\n",
              reference.size(), reference_complaints, reference_faults.size(),
              static_cast<std::size_t>(std::distance(fs::directory_iterator(fixtures / "out"), {})));
  for (const auto& f : reference_faults) std::printf("  untimed conversion: %s\n", f.c_str());
  const bool reference_clean = reference_complaints == 0 && reference_faults.empty();

  // the tables the converting steps read, each once however many steps read it
  const auto& steps = xj::Steps();
  std::vector<std::string> converted;
  std::size_t converted_bytes = 0;
  const Expected converting_writes = ExpectedWrites(in, false);
  for (const auto& s : steps) {
    if (s.kind == xj::StepKind::kCopy || !s.built()) continue;
    for (auto r : s.reads)
      if (!r.empty() && fs::exists(in / r) && std::find(converted.begin(), converted.end(), r) == converted.end()) {
        converted.emplace_back(r);
        converted_bytes += fs::file_size(in / r);
      }
  }

  std::size_t baseline_files = 0, baseline_tables = 0;
  const bench::RunClock clock;
  auto whole = Rounds(
      rounds, [&] { fs::remove_all(out), fs::create_directories(out); }, in, baseline, converted, baseline_files,
      baseline_tables,
      [&] {
        auto faults = AgainstReference(out, reference, {});
        if (baseline_files != in_files)
          faults.push_back("Boost.JSON wrote " + std::to_string(baseline_files) + " of " + std::to_string(in_files));
        if (baseline_tables != converted.size())
          faults.push_back("Boost.JSON wrote " + std::to_string(baseline_tables) + " of " +
                           std::to_string(converted.size()) + " converted tables");
        return faults;
      },
      *complaints);
  std::uintmax_t out_bytes = 0;
  for (const auto& e : fs::directory_iterator(out)) out_bytes += e.file_size();

  const bench::Stretch machine = clock.Judge();
  std::printf("design set: %zu files, %.1f MB; the whole run writes %zu files, %.1f MB\n", in_files,
              static_cast<double>(bytes) / (1 << 20), all.files.size(), static_cast<double>(out_bytes) / (1 << 20));
  auto a = [](const Round& r) { return r.a; };
  auto b = [](const Round& r) { return r.b; };
  auto steps_time = [](const Round& r) { return r.steps; };
  auto tables_time = [](const Round& r) { return r.tables; };
  auto ratio = [](const Round& r) { return r.steps / r.tables; };
  bool clean = Report("whole run", whole) && reference_clean;
  std::printf("whole run (259 steps, built ones run), median of %d: %.3f s, Boost.JSON read+parse+serialize+write "
              "%.3f s, ratio %.2f\n",
              rounds, MedianOf(whole, a), MedianOf(whole, b),
              MedianOf(whole, [](const Round& r) { return r.a / r.b; }));
  std::printf("converting steps within the whole run (%zu tables, %.1f MB, writing %zu files), median of %d: %.3f s, "
              "Boost.JSON of the same tables %.3f s\n",
              converted.size(), static_cast<double>(converted_bytes) / (1 << 20), converting_writes.files.size(),
              rounds, MedianOf(whole, steps_time), MedianOf(whole, tables_time));
  std::printf("ratio per round:");
  for (const Round& r : whole) std::printf(" %.2f", ratio(r));
  const double median = MedianOf(whole, ratio);
  std::printf("\n%s\n", machine.line.c_str());
  std::printf("ratio converting steps / Boost.JSON, median of %d: %.2f (aim <= 1.3: %s)\n", rounds, median,
              !clean          ? "not judged, an output failed its check"
              : machine.busy  ? "not judged: machine busy"
              : median <= 1.3 ? "met"
                              : "NOT met");
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(root);
  std::fflush(stdout);
  std::_Exit(clean ? 0 : 1);  // the log's flush task runs until the process ends
}
