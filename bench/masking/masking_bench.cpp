// The masking of tokens (platform/token_shape.hpp) over texts of 64 KiB to 4 MiB, each of a kind
// that a record or a log line may carry: a JSON answer, a percent-encoded query, near-tokens that
// each cost a signature check, chains of escapes, base64 blobs full of the marks of an encoded
// token. Each holds live tokens in known number; every masked text is checked (each token masked,
// no signature left, nothing else masked) before its time counts. The aim is one linear pass: a
// text four times as long takes at most 6 times the time. Nothing is judged on a busy machine
// (bench/common/load.hpp).
#include "bench/common/load.hpp"
#include "plindor/platform/token_shape.hpp"
#include "plindor/utility/token.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace plindor;

std::string Base64Blob(std::size_t n) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned x = 12345;
  while (out.size() < n) {
    x = x * 1103515245 + 12345;
    out += kAlphabet[(x >> 16) & 63];
    if (out.size() % 97 == 0) out += "ZXlKleUV5S";
  }
  return out;
}

struct Kind {
  const char* name;
  // One unit of the text (repeated to the size) and whether a token closes each unit.
  std::function<std::string(const std::string& token)> unit;
};

std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace

int main() {
  const std::string load_file = "/tmp/bench-masking-load-" + std::to_string(::getpid()) + ".txt";
  bench::WatchThisProcess(load_file);
  utility::RecognizeOwnTokens();
  utility::UserClaims claims{.ID = 7, .UserName = "ops"};
  const std::string token = *utility::GenerateToken(claims, "", 1'700'000'000);
  const std::string signature = token.substr(token.rfind('.') + 1);
  const std::string headerless = token.substr(token.find('.') + 1);
  const std::string claims_segment = headerless.substr(0, headerless.find('.'));
  auto dots = [](std::string t, std::string_view dot) {
    std::string out;
    for (char c : t) c == '.' ? out.append(dot) : out.append(1, c);
    return out;
  };

  const std::vector<Kind> kinds = {
      {"JSON answer",
       [&](const std::string& t) {
         std::string u = R"({"code":0,"data":[)";
         for (int i = 0; i < 40; ++i)
           u += R"({"id":)" + std::to_string(i) + R"(,"ver":"1.2.3","ip":"10.1.2.3","url":"https://a.example/b.png","note":"价格：100元，共3.5件"},)";
         return u + R"({"t":")" + t + R"("}]})";
       }},
      {"percent-encoded query",
       [&](const std::string& t) {
         std::string u;
         for (int i = 0; i < 60; ++i) u += "a%3Db%26c%252Ed%2Fe%20f&";
         return u + "next=" + dots(t, "%25252E") + "&";
       }},
      {"near-tokens",
       [&](const std::string&) {
         std::string u;
         for (int i = 0; i < 20; ++i) u += "eyJeyJ." + claims_segment + " x" + claims_segment + "." + claims_segment + " ";
         return u + "x_" + headerless + " ";
       }},
      {"escape chains",
       [&](const std::string& t) {
         std::string u;
         for (int i = 0; i < 200; ++i) u += "%25%25&amp;&amp;\\\\\\u00";
         return u + " " + dots(t, "&amp;#46;") + " ";
       }},
      {"base64 blobs", [&](const std::string& t) { return Base64Blob(4000) + " " + t + " "; }},
  };

  const bench::RunClock clock;
  bool checked = true, linear = true;
  std::vector<std::string> lines;
  for (const Kind& kind : kinds) {
    const std::string unit = kind.unit(token);
    double previous = 0;
    for (std::size_t size : {64u << 10, 256u << 10, 1u << 20, 4u << 20}) {
      std::string text;
      std::size_t tokens = 0;
      while (text.size() < size) {
        text += unit;
        ++tokens;
      }
      double best = 1e18;
      for (int round = 0; round < 5; ++round) {
        std::string storage;
        auto start = std::chrono::steady_clock::now();
        std::string_view masked = MaskTokens(text, storage);
        best = std::min(best, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        const bool right = Count(masked, kSecretPlaceholder) == tokens && masked.find(signature) == std::string_view::npos;
        if (!right) std::printf("%s, %zu bytes: WRONG, %zu of %zu tokens masked\n", kind.name, text.size(),
                                Count(masked, kSecretPlaceholder), tokens);
        checked = checked && right;
      }
      char line[256];
      int n = std::snprintf(line, sizeof line, "%s, %zu KiB, %zu tokens: %.0f us (%.2f us a KiB)", kind.name, text.size() >> 10,
                            tokens, best, best / static_cast<double>(text.size() >> 10));
      if (previous > 0) {
        linear = linear && best <= 6 * previous;
        std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), ", x%.1f for four times the text", best / previous);
      }
      lines.emplace_back(line);
      previous = best;
    }
  }
  const bench::Stretch machine = clock.Judge();
  std::printf("%s\n", machine.line.c_str());
  for (const std::string& l : lines) std::printf("%s\n", l.c_str());
  std::printf("masking linear (aim: at most x6 per quadrupling): %s\n",
              !checked ? "not judged, a masked text was wrong" : machine.busy ? "not judged: machine busy" : linear ? "met" : "NOT met");
  std::remove(load_file.c_str());
  return checked ? 0 : 1;
}
