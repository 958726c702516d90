// Times the extraction steps over a large generated design set (a pre-filled download folder,
// no downloads) and a plain Boost.JSON read-parse-serialize-write of the same files: the whole
// run (copy-dominated), and the converting steps alone beside the tables they read (each table
// once, however many steps read it), which is the figure: the median over the rounds of each
// round's ratio, target <= 1.3. Times are the thread's processor time, the two tasks run in turn
// within a round, so that other load on the machine weighs little and alike on both.
// Usage: bench_vandrel_extract [megabytes] [rounds, 5]
#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/vandrel/design_set.hpp"
#include "vandrel/exportjson/settings.hpp"
#include "vandrel/exportjson/steps.hpp"
#include "vandrel/quorvel/log/log.hpp"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Files of the download folder (all, or the named ones): read, parse, serialize, write.
void Baseline(const fs::path& from, const fs::path& to, const std::vector<std::string>& only = {}) {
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
    std::ofstream(to / e.path().filename(), std::ios::binary) << out;
  }
}

double ThreadSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Round {
  double a = 0, b = 0;
};

// Processor time of each of two tasks, run in turn round after round.
template <class A, class B>
std::vector<Round> Rounds(int rounds, A&& a, B&& b) {
  std::vector<Round> out;
  for (int i = 0; i < rounds; ++i) {
    double start = ThreadSeconds();
    a();
    double mid = ThreadSeconds();
    b();
    out.push_back({mid - start, ThreadSeconds() - mid});
  }
  return out;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double MedianRatio(const std::vector<Round>& rounds) {
  std::vector<double> ratios;
  for (const Round& r : rounds) ratios.push_back(r.a / r.b);
  return Median(ratios);
}

template <class F>
double MedianOf(const std::vector<Round>& rounds, F part) {
  std::vector<double> v;
  for (const Round& r : rounds) v.push_back(part(r));
  return Median(v);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 40;
  int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
  ::setenv("TZ", "Asia/Shanghai", 1);

  fs::path root = fs::temp_directory_path() / ("vandrel-bench-" + std::to_string(::getpid()));
  for (const char* d : {"work", "json", "serverjson", "log", "baseline"}) fs::create_directories(root / d);
  auto set = testsupport::vandrel::LargeDesignSet(megabytes << 20);
  std::size_t bytes = testsupport::vandrel::WriteDesignSet(set, (root / "json").string());

  fs::current_path(root / "work");
  vandrel::log::OutHandler().AddHook(vandrel::log::NewLfsHook("../log/vandrel.log", std::chrono::hours(24), 12));
  vandrel::exportjson::SetSettingsForTest({"v1.16", 1, (root / "json").string(), (root / "serverjson").string()});

  auto whole = Rounds(
      rounds, [] { vandrel::exportjson::ExtractJson(); }, [&] { Baseline(root / "json", root / "baseline"); });

  // the converting steps alone, beside the same treatment of the tables they read
  const auto& steps = vandrel::exportjson::Steps();
  std::vector<std::string> converted;
  std::size_t converted_bytes = 0;
  for (const auto& s : steps) {
    if (s.kind == vandrel::exportjson::StepKind::kCopy || !s.built()) continue;
    for (auto r : s.reads)
      if (!r.empty() && fs::exists(root / "json" / r) &&
          std::find(converted.begin(), converted.end(), r) == converted.end()) {
        converted.emplace_back(r);
        converted_bytes += fs::file_size(root / "json" / r);
      }
  }
  auto converting = Rounds(
      rounds,
      [&] {
        vandrel::exportjson::Extraction x(vandrel::exportjson::Settings());
        for (std::size_t i = 0; i < steps.size(); ++i)
          if (steps[i].kind != vandrel::exportjson::StepKind::kCopy && steps[i].built())
            vandrel::exportjson::RunStep(x, i);
      },
      [&] { Baseline(root / "json", root / "baseline", converted); });

  std::printf("design set: %zu files, %.1f MB\n", set.size(), static_cast<double>(bytes) / (1 << 20));
  auto a = [](const Round& r) { return r.a; };
  auto b = [](const Round& r) { return r.b; };
  std::printf("whole run (259 steps, built ones run), median of %d: %.3f s, Boost.JSON read+parse+serialize+write "
              "%.3f s, ratio %.2f\n",
              rounds, MedianOf(whole, a), MedianOf(whole, b), MedianRatio(whole));
  std::printf("converting steps (%zu tables, %.1f MB), median of %d: %.3f s, Boost.JSON of the same tables %.3f s\n",
              converted.size(), static_cast<double>(converted_bytes) / (1 << 20), rounds, MedianOf(converting, a),
              MedianOf(converting, b));
  std::printf("ratio per round:");
  for (const Round& r : converting) std::printf(" %.2f", r.a / r.b);
  const double ratio = MedianRatio(converting);
  std::printf("\nratio converting steps / Boost.JSON, median of %d: %.2f (target <= 1.3: %s)\n", rounds, ratio,
              ratio <= 1.3 ? "met" : "missed");
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(root);
  std::fflush(stdout);
  std::_Exit(0);  // the log's flush task runs until the process ends
}
