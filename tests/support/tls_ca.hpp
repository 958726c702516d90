// A throw-away certificate authority for tests: a CA certificate and a server certificate for
// 127.0.0.1 and localhost signed by it, written as PEM files into a folder. Not shared state.
#pragma once

#include <string>

namespace testsupport {

struct TestCa {
  std::string ca_file;    // the CA certificate, for the client's trust list
  std::string cert_file;  // the server certificate
  std::string key_file;   // the server's private key
  std::string other_cert_file;  // signed by the CA for "elsewhere.invalid" only
  std::string other_key_file;
  std::string client_cert_file;  // a client certificate signed by the CA
  std::string client_key_file;
};

// Writes ca.pem, server.pem, server.key, other.pem, other.key, client.pem and client.key into dir; aborts the test program on failure.
TestCa MakeTestCa(const std::string& dir);

}  // namespace testsupport
