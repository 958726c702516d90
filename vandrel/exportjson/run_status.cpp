/*
 * Keeps a process-wide atomic count of failed writes that several threads can raise, read and set
 * back to zero.
 */
#include "vandrel/exportjson/run_status.hpp"

#include <atomic>

namespace vandrel::exportjson {

namespace {
std::atomic<int> failed_writes{0};
}

void NoteFailedWrite() { failed_writes.fetch_add(1); }
int FailedWrites() { return failed_writes.load(); }
void ResetFailedWrites() { failed_writes.store(0); }

}  // namespace vandrel::exportjson
