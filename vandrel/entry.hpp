// The exporter's run: log set-up, options, folders, downloads, extraction steps, final flush,
// and the exit status (0; 1 for a fault, a fatal line or a file left unwritten; 2 for a
// malformed command line). Runs once per process.
#pragma once

namespace vandrel {

int Main(int argc, char** argv);

}  // namespace vandrel
