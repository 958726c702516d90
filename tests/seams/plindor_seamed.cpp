// The back end as the end-to-end tests of its checks run it: PLINDOR_TEST_PROBE_ROUTES (full
// paths, comma-separated, read from ".env" or the environment) puts the probe in place of those
// routes' handlers, and PLINDOR_TEST_UNNAMED_POST_ROUTE (environment) adds a POST route without an
// operation name; PLINDOR_TEST_FORM_KEYS (".env" or environment) names the file where every other
// route notes the keys its binder reads. Built with the tests only; the served plindor has none.
#include "plindor/config/env.hpp"
#include "plindor/server/engine.hpp"
#include "plindor/server/start.hpp"
#include "tests/seams/form_keys.hpp"
#include "tests/seams/test_probe.hpp"

#include <cstdlib>

int main() {
  using namespace plindor;
  server::EngineSeams seams;
  seams.replace = [](const std::string& path) -> http::Handler {
    std::string list = "," + config::Getenv("PLINDOR_TEST_PROBE_ROUTES") + ",";
    if (list.find("," + path + ",") != std::string::npos) return testseams::TestProbe;
    if (std::string keys = config::Getenv("PLINDOR_TEST_FORM_KEYS"); !keys.empty())
      return testseams::RecordFormKeys(path, keys);
    return {};
  };
  if (const char* extra = std::getenv("PLINDOR_TEST_UNNAMED_POST_ROUTE"); extra && *extra)
    seams.extra_routes.push_back({"POST", extra});
  server::SetEngineSeams(std::move(seams));
  server::Main();
}
