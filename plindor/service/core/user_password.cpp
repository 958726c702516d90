#include "plindor/service/core/user_password.hpp"

#include "plindor/config/env.hpp"
#include "plindor/config/setting_seconds.hpp"
#include "plindor/platform/narrow.hpp"
#include "plindor/platform/processors.hpp"
#include "plindor/platform/tasks/admission.hpp"

#include <crypt.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <memory>

namespace plindor::service {

namespace {

Result<void> Hashable(std::string_view password) {
  if (password.size() > kMaxPasswordBytes) {
    return Fail("bcrypt: password length exceeds " + std::to_string(kMaxPasswordBytes) + " bytes");
  }
  if (password.find('\0') != std::string_view::npos) return Fail("bcrypt: password holds a NUL byte");
  return {};
}

bool IsBcrypt(std::string_view digest) {
  return digest.size() == 60 && digest[0] == '$' && digest[1] == '2' &&
         (digest[2] == 'a' || digest[2] == 'b' || digest[2] == 'y') && digest[3] == '$';
}

// crypt_rn over a heap work area (it is 32 KiB, too big for a worker's stack).
Result<std::string> Crypt(const std::string& phrase, const std::string& setting) {
  auto data = std::make_unique<crypt_data>();
  const char* out = crypt_rn(phrase.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  std::string result = out ? std::string(out) : std::string();
  OPENSSL_cleanse(data.get(), sizeof(crypt_data));
  if (result.empty() || result[0] == '*') return Fail("bcrypt: hashing failed");
  return result;
}

}  // namespace

Result<std::string> MakePasswordDigest(std::string_view password, int cost) {
  if (auto ok = Hashable(password); !ok) return std::unexpected(ok.error());
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // No random bytes given: libxcrypt draws them from the operating system.
  if (!crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost), nullptr, 0, setting, sizeof setting)) {
    return Fail("bcrypt: cannot make a salt of cost " + std::to_string(cost));
  }
  return Crypt(std::string(password), setting);
}

bool CheckPasswordDigest(std::string_view password, std::string_view digest) {
  if (!Hashable(password) || !IsBcrypt(digest)) return false;
  auto made = Crypt(std::string(password), std::string(digest));
  return made && made->size() == digest.size() && CRYPTO_memcmp(made->data(), digest.data(), digest.size()) == 0;
}

unsigned PasswordThreads(std::string_view setting, unsigned processors) {
  // Half: logins of many consoles at once (after a restart) are checked at once, and the other
  // half of the processors serves the rest.
  const unsigned fallback = std::max(1u, processors / 2);
  const auto n = config::SettingCount("ADMIN_PASSWORD_THREADS", setting, fallback, kMostPasswordThreads);
  return Narrow<unsigned>(n).value_or(fallback);  // within 1 to kMostPasswordThreads
}

tasks::RankedPool& PasswordHashes() {
  static auto* pool = [] {
    const unsigned threads = PasswordThreads(config::Getenv("ADMIN_PASSWORD_THREADS"), UsableProcessors());
    // A login's chain runs on these threads, a heavy one: the pools let as many more wait.
    static tasks::ChainThreadsScope counted({.ranked = threads});
    return new tasks::RankedPool(threads, std::size_t{8} * threads, "password-hash");
  }();  // never destroyed: a request may still wait on it at exit
  return *pool;
}

std::optional<bool> CheckPasswordOnPool(std::string_view password, std::string_view digest, std::uint64_t rank) {
  // A login's chain runs on the pool's threads, having taken its place in the queue already.
  if (PasswordHashes().OnPoolThread()) return CheckPasswordDigest(password, digest);
  bool match = false;
  if (!PasswordHashes().Run(rank, [&] { match = CheckPasswordDigest(password, digest); })) return std::nullopt;
  return match;
}

std::optional<Result<std::string>> MakeDigestOnPool(std::string_view password) {
  Result<std::string> digest = Fail("bcrypt: not run");
  if (!PasswordHashes().Run(0, [&] { digest = MakePasswordDigest(password); })) return std::nullopt;
  return digest;
}

}  // namespace plindor::service
