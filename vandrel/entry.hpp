// The exporter's run: options, log set-up, folders, downloads, extraction steps, final flush,
// and the exit status (0 after the steps, whatever failed among them, and after the usage that
// -h asks for; 1 for a fault, a fatal line, a missing log folder or folders that cannot be made;
// 2 for a malformed command line, a stray argument included). Runs once per process.
#pragma once

namespace vandrel {

int Main(int argc, char** argv);

}  // namespace vandrel
