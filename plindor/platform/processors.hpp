// How many processors this process may run on: its affinity mask (taskset, a container's CPU
// set), not the machine's count, so thread pools sized from it fit where the process is allowed
// to run. Read afresh on each call; safe from any thread.
#pragma once

namespace plindor {

// At least 1; the machine's count when the mask cannot be read.
unsigned UsableProcessors();

// The I/O threads of the HTTP engine when none are set: one and a half per usable processor. The
// engine and the database pools' bound of cheap chains both read it here, so they never differ.
unsigned DefaultIoThreads();
// The same for `processors` usable processors.
unsigned IoThreadsFor(unsigned processors);

}  // namespace plindor
