// The exporter's run: log set-up, options, folders, downloads, extraction steps, final flush,
// and the exit status (0 after the steps, whatever failed among them; 1 for a fault, a fatal
// line, a missing log folder or folders that cannot be made; 2 for a malformed command line).
// Runs once per process.
#pragma once

namespace vandrel {

int Main(int argc, char** argv);

}  // namespace vandrel
