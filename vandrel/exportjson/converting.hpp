// What the extraction is converting at the moment, for the fatal path to name: the step (its
// place and operation), the table it read last and that table's file. Called on the export's
// single task; the log keeps the names under a lock of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vandrel::exportjson {

// Step number (from 1) and operation of the step that starts; it has read no table yet.
void BeginStep(std::size_t number, std::string_view op);
// The step reads path now.
void ReadingTable(const std::string& path);
// No step runs: the fatal path names nothing.
void EndStep();

}  // namespace vandrel::exportjson
