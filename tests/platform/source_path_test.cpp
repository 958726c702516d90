#include "plindor/platform/source_path.hpp"

#include <gtest/gtest.h>

namespace plindor {
namespace {

// A place reads the same whichever tree compiled it, so that a shared compiler cache changes no
// log line.
TEST(RepositoryPath, StartsAtTheRepositorysFolderWhicheverTreeCompiledIt) {
  const struct {
    std::string_view file, want;
  } cases[] = {
      {"/work/other/plindor/server/start.cpp", "plindor/server/start.cpp"},
      {"/work/other/tests/support/vandrel/design_set.cpp", "tests/support/vandrel/design_set.cpp"},
      {"/home/ops/plindor/plindor/server/start.cpp", "plindor/server/start.cpp"},
      {"../bench/fuzz/routes_fuzz.cpp", "bench/fuzz/routes_fuzz.cpp"},
      {"plindor/ws/hub.cpp", "plindor/ws/hub.cpp"},
      {"/usr/include/c++/12/thread", "/usr/include/c++/12/thread"},
      {"xplindor/a.cpp", "xplindor/a.cpp"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RepositoryPath(c.file), c.want) << c.file;
}

}  // namespace
}  // namespace plindor
