// A listening TCP socket on 127.0.0.1 at a free port, for the test doubles. Aborts naming `who`
// when the port can't be had.
#pragma once

namespace testsupport {

// The listening socket; its port goes to `port`.
int ListenOnLoopback(const char* who, int& port);

}  // namespace testsupport
