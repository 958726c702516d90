/*
 * Makes a self-signed CA with OpenSSL and three certificates signed by its key: a server one for
 * loopback, a server one for another host name and a client one, each with its own P-256 key.
 * MakeTestCa builds the CA first, because the others take their issuer name and key identifier
 * from it. The order is the same for all: NewCert fills the fixed fields, AddExt adds extensions,
 * X509_sign comes last. A failure that is checked ends the process through Die.
 */
#include "tests/support/tls_ca.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>

namespace testsupport {

namespace {

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "MakeTestCa: %s failed\n", what);
  std::abort();
}

EVP_PKEY* NewKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) Die("EVP_EC_gen");
  return key;
}

void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context lets "hash" read the subject's key and "keyid" read the issuer's identifier, which
  // is why the CA gets its own identifier before any leaf is made.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext || !X509_add_ext(cert, ext, -1)) Die("X509_add_ext");
  // X509_add_ext stored a copy, so this one is freed here.
  X509_EXTENSION_free(ext);
}

X509* NewCert(EVP_PKEY* key, const char* common_name, long serial) {
  X509* cert = X509_new();
  // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from an hour ago, which allows for a clock slightly behind, until seven days ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name),
                             -1, -1, 0);
  return cert;
}

void WriteCert(const std::string& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f || !PEM_write_X509(f, cert)) Die("writing a certificate");
  std::fclose(f);
}

void WriteKey(const std::string& path, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f || !PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr)) Die("writing a key");
  std::fclose(f);
}

}  // namespace

TestCa MakeTestCa(const std::string& dir) {
  EVP_PKEY* ca_key = NewKey();
  X509* ca = NewCert(ca_key, "plindor test CA", 1);
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  AddExt(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  AddExt(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExt(ca, ca, NID_subject_key_identifier, "hash");
  // The signature covers the extensions, so nothing may be added after it.
  if (!X509_sign(ca, ca_key, EVP_sha256())) Die("signing the CA");

  EVP_PKEY* key = NewKey();
  X509* cert = NewCert(key, "127.0.0.1", 2);
  X509_set_issuer_name(cert, X509_get_subject_name(ca));
  AddExt(cert, ca, NID_basic_constraints, "critical,CA:FALSE");
  AddExt(cert, ca, NID_ext_key_usage, "serverAuth");
  AddExt(cert, ca, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  AddExt(cert, ca, NID_authority_key_identifier, "keyid:always");
  if (!X509_sign(cert, ca_key, EVP_sha256())) Die("signing the server certificate");

  TestCa out{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key", dir + "/other.pem", dir + "/other.key",
             dir + "/client.pem", dir + "/client.key"};
  WriteCert(out.ca_file, ca);
  WriteCert(out.cert_file, cert);
  WriteKey(out.key_file, key);
  auto leaf = [&](const char* cn, const char* usage, const char* san, long serial, const std::string& cert_path,
                  const std::string& key_path) {
    EVP_PKEY* k = NewKey();
    X509* c = NewCert(k, cn, serial);
    X509_set_issuer_name(c, X509_get_subject_name(ca));
    AddExt(c, ca, NID_basic_constraints, "critical,CA:FALSE");
    AddExt(c, ca, NID_ext_key_usage, usage);
    // The client certificate has no address to match and passes null.
    if (san) AddExt(c, ca, NID_subject_alt_name, san);
    AddExt(c, ca, NID_authority_key_identifier, "keyid:always");
    if (!X509_sign(c, ca_key, EVP_sha256())) Die("signing a leaf certificate");
    WriteCert(cert_path, c);
    WriteKey(key_path, k);
    X509_free(c);
    EVP_PKEY_free(k);
  };
  leaf("elsewhere.invalid", "serverAuth", "DNS:elsewhere.invalid", 3, out.other_cert_file, out.other_key_file);
  leaf("plindor test client", "clientAuth", nullptr, 4, out.client_cert_file, out.client_key_file);
  X509_free(cert);
  EVP_PKEY_free(key);
  X509_free(ca);
  EVP_PKEY_free(ca_key);
  return out;
}

}  // namespace testsupport
