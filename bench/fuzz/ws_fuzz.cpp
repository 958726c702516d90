// A websocket upgrade to a running engine, then arbitrary bytes as the client's frames (runs
// expanded, see fuzz::Expand). The first byte picks the handler: one that reads and writes
// blocking on its worker, or one on the Async forms with an idle cut, as the console hub serves.
// The client waits for the handshake's answer before it sends frames, as a client must, then
// closes its sending side and reads until the engine closes.
#include "engine_fixture.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnginePort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool async = data[0] & 1;
  std::string handshake = std::string("GET /ws") + (async ? "?async=1" : "") +
                          " HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  fuzz::Client client;
  client.Send(handshake);
  if (!client.ReadHead()) {
    std::fprintf(stderr, "fuzz: the upgrade was not answered\n");
    std::abort();
  }
  client.Send(fuzz::Expand(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1)));
  std::string answer = client.Finish();
  fuzz::CheckLog();
  if (!answer.starts_with("HTTP/1.1 101 ")) {
    std::fprintf(stderr, "fuzz: the upgrade was refused: %.80s\n", answer.c_str());
    std::abort();
  }
  return 0;
}
