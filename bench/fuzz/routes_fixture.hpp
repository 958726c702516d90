// The back end as served, in this process: the engine NewEngine builds (the real route table, its
// middleware and forms, the operation record), with the options the served binary gives it, on
// the local servers of scripts/services (MariaDB at 127.0.0.1:33061, Redis, NATS, etcd). What it
// makes there carries a random id of the run (a database holding every declared table, two
// streams, a folder) and is removed at exit; its two Redis databases (empty ones it claims, or
// PLINDOR_FUZZ_REDIS_DB and PLINDOR_FUZZ_LOG_REDIS_DB) are emptied then. It has administrators of
// each kind and a login token for each (the one with one permission, "gm", logs in with the
// password "gm-pw"); every 500 inputs the accounts are put back and the tokens issued anew, since
// inputs log out, change passwords and disable accounts. A fault on any of its threads ends the process, which
// libFuzzer reports with the input. Used by one thread.
#pragma once

#include <string>
#include <string_view>

namespace fuzz {

// Starts the back end on first use; its port. Ends the process, saying why, when the local
// servers can't be reached.
int BackendPort();

// The input with its runs expanded (fuzz::Expand) and each marker 0xFE c put in place of a
// credential: c = 'r' the token of a superuser, 'g' of an administrator whose role holds one
// permission, 'v' of one whose role holds none, 'd' of a disabled account, 'e' of a session
// that was ended, 'm' the shared machine token. Other bytes after 0xFE are kept. `anonymous` is
// set false when a marker was replaced.
std::string WithCredentials(std::string_view input, bool& anonymous);

// Ends the process when the back end logged an error since the last look. An anonymous client
// never causes one (its faults are warnings at most); for a logged-in one only a line that tells
// of a fault of the back end's own (a handler that threw, a panic) counts.
void CheckBackendLog(bool anonymous);

}  // namespace fuzz
