#include "tests/support/es_double.hpp"

#include <openssl/evp.h>

namespace testsupport {

namespace {

std::string Base64(const std::string& in) {
  std::string out(4 * ((in.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

const char* kInfo = R"({"name":"es-double","cluster_name":"test","version":{"number":"7.17.0"},"tagline":"You Know, for Search"})";

}  // namespace

EsDouble::EsDouble(std::string username, std::string password) : ca_(MakeTestCa(dir_.path())) {
  if (!username.empty()) expected_auth_ = "Basic " + Base64(username + ":" + password);
  server_ = std::make_unique<HttpDouble>([this](const RecordedRequest& r) { return Handle(r); },
                                         TlsFiles{ca_.cert_file, ca_.key_file});
}

void EsDouble::Answer(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(reply);
}

Reply EsDouble::Handle(const RecordedRequest& r) {
  if (!expected_auth_.empty() && r.Header("authorization") != expected_auth_)
    return Reply{401, "Unauthorized", {}, R"({"error":{"type":"security_exception"},"status":401})"};
  if (r.method == "GET" && r.path == "/") return Reply{200, "OK", {}, kInfo};
  std::lock_guard lock(mutex_);
  if (auto it = answers_.find(r.path); it != answers_.end()) return it->second;
  return Reply{404, "Not Found", {},
               R"({"error":{"type":"index_not_found_exception","reason":"no such index"},"status":404})"};
}

}  // namespace testsupport
