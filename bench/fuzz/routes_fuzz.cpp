// Arbitrary bytes as what one client sends to the back end as served: the real route table with
// its middleware (tokens, the permission check, the operation record), its forms and a database
// on the local MariaDB. Runs are expanded as in http_fuzz, and the markers of
// fuzz::WithCredentials become login tokens of administrators of each kind, or the machine
// token, so that an input is served logged in or not. The client reads the answers to its
// requests, then closes its sending side and reads until the back end closes. Whatever the
// bytes, every answer begins with an HTTP status line, the back end survives, and an anonymous
// client causes no error in its log.
#include "engine_fixture.hpp"
#include "routes_fixture.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::BackendPort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bool anonymous = true;
  std::string request =
      fuzz::WithCredentials(std::string_view(reinterpret_cast<const char*>(data), size), anonymous);
  std::string answer = fuzz::Exchange(request, fuzz::BackendPort());
  if (!answer.empty() && !answer.starts_with("HTTP/1.1 ") && !answer.starts_with("HTTP/1.0 ")) {
    std::fprintf(stderr, "fuzz: an answer that is no HTTP status line: %.80s\n", answer.c_str());
    std::abort();
  }
  fuzz::CheckBackendLog(anonymous);
  return 0;
}
