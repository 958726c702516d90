#include "plindor/utility/jwt.hpp"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>
#include <openssl/sha.h>

#include <array>

namespace plindor::utility {

namespace {

using Digest = std::array<unsigned char, 32>;

// One MAC context per thread, keyed once: fetching the algorithm and keying it cost several times
// more than the MAC of a token, and the key is the same for every token.
class HmacContext {
 public:
  HmacContext() : mac_(EVP_MAC_fetch(nullptr, "HMAC", nullptr)), ctx_(mac_ ? EVP_MAC_CTX_new(mac_) : nullptr) {}
  ~HmacContext() {
    EVP_MAC_CTX_free(ctx_);
    EVP_MAC_free(mac_);
    OPENSSL_cleanse(key_.data(), key_.size());
  }
  HmacContext(const HmacContext&) = delete;
  HmacContext& operator=(const HmacContext&) = delete;

  std::optional<Digest> Sign(std::string_view key, std::string_view data) {
    if (!ctx_) return std::nullopt;
    bool rekey = !keyed_ || key != key_;
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
    static const unsigned char kEmpty = 0;
    const auto* k = key.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(key.data());
    // Without a key the context starts again on the key it has.
    keyed_ = rekey ? EVP_MAC_init(ctx_, k, key.size(), params) == 1 : EVP_MAC_init(ctx_, nullptr, 0, nullptr) == 1;
    if (!keyed_) return std::nullopt;
    if (rekey) {
      OPENSSL_cleanse(key_.data(), key_.size());
      key_.assign(key);
    }
    Digest out{};
    std::size_t len = 0;
    if (EVP_MAC_update(ctx_, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1 ||
        EVP_MAC_final(ctx_, out.data(), &len, out.size()) != 1 || len != out.size())
      return std::nullopt;
    return out;
  }

 private:
  EVP_MAC* mac_;
  EVP_MAC_CTX* ctx_;
  std::string key_;  // the key the context holds
  bool keyed_ = false;
};

std::optional<Digest> Hmac(std::string_view key, std::string_view data) {
  thread_local HmacContext context;
  return context.Sign(key, data);
}

// `bytes`: the thread's room for the decoded segment, which the parse copies out of.
Result<boost::json::object> DecodeObject(std::string_view segment, const char* what, std::string& bytes,
                                         boost::json::storage_ptr storage) {
  if (!Base64UrlDecodeTo(segment, bytes))
    return Fail(std::string("token is malformed: could not base64 decode ") + what);
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(bytes, ec, std::move(storage));
  if (ec) return Fail(std::string("token is malformed: could not JSON decode ") + what + ": " + ec.message());
  if (!v.is_object()) return Fail(std::string("token is malformed: ") + what + " is not a JSON object");
  return std::move(v.as_object());
}

}  // namespace

// {"alg":"HS256","typ":"JWT"} in base64url (jwt_test checks it), as a literal, so the header bytes
// are always the same and the masking of secrets can keep a view of it that outlives every thread
// that still logs while the process ends.
std::string_view SignedHeaderSegment() { return "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9"; }

Result<std::string> SignHS256(std::string_view claims_json, std::string_view key) {
  std::string signing = std::string(SignedHeaderSegment()) + "." + Base64UrlEncode(claims_json);
  auto mac = Hmac(key, signing);
  if (!mac) return Fail("HMAC-SHA256 signing failed");
  return signing + "." +
         Base64UrlEncode(std::string_view(reinterpret_cast<const char*>(mac->data()), mac->size()));
}

Result<boost::json::object> VerifyHS256(std::string_view token, std::string_view key,
                                        boost::json::storage_ptr storage) {
  std::size_t first = token.find('.');
  std::size_t second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
    return Fail("token is malformed: token contains an invalid number of segments");

  // A segment's bytes, kept between tokens; a very long one's room is not kept.
  thread_local std::string room;
  struct Trim {
    std::string& r;
    ~Trim() {
      if (r.capacity() > 4096) std::string().swap(r);
    }
  } trim{room};
  // The header is read here only: its parse stays in a buffer on the stack.
  unsigned char header_buffer[512];
  boost::json::monotonic_resource header_memory(header_buffer, sizeof header_buffer);
  auto header = DecodeObject(token.substr(0, first), "header", room, &header_memory);
  if (!header) return std::unexpected(header.error());
  auto claims = DecodeObject(token.substr(first + 1, second - first - 1), "claims", room, std::move(storage));
  if (!claims) return std::unexpected(claims.error());

  const boost::json::value* alg = header->if_contains("alg");
  if (!alg || !alg->is_string() || alg->as_string() != "HS256")
    return Fail("token signature is invalid: signing method is not HS256");

  if (!Base64UrlDecodeTo(token.substr(second + 1), room))
    return Fail("token is malformed: could not base64 decode signature");
  auto mac = Hmac(key, token.substr(0, second));
  if (!mac) return Fail("HMAC-SHA256 verification failed");
  if (room.size() != mac->size() || CRYPTO_memcmp(room.data(), mac->data(), mac->size()) != 0)
    return Fail("token signature is invalid: signature is invalid");
  return std::move(*claims);
}

bool SignsClaims(std::string_view claims, std::string_view signature, std::string_view key) {
  thread_local std::string signing, room;
  signing.assign(SignedHeaderSegment());
  signing += '.';
  signing.append(claims);
  auto mac = Hmac(key, signing);
  const bool decoded = Base64UrlDecodeTo(signature, room);
  // A long claims text's room is not kept.
  if (signing.capacity() > 4096) std::string().swap(signing);
  if (!mac || !decoded || room.size() != mac->size()) return false;
  return CRYPTO_memcmp(room.data(), mac->data(), mac->size()) == 0;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  // Comparing digests keeps the lengths out of the timing too.
  Digest da{}, db{};
  SHA256(reinterpret_cast<const unsigned char*>(a.data()), a.size(), da.data());
  SHA256(reinterpret_cast<const unsigned char*>(b.data()), b.size(), db.data());
  return CRYPTO_memcmp(da.data(), db.data(), da.size()) == 0 && a == b;
}

}  // namespace plindor::utility
