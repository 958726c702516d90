#include <cstdio>
#include <cstdlib>

#include "vandrel/entry.hpp"

int main(int argc, char** argv) {
  int status = vandrel::Main(argc, argv);
  std::fflush(nullptr);
  // the log's flush task runs until the process ends
  std::_Exit(status);
}
