#include "plindor/server/start.hpp"

int main() {
  plindor::server::Start();
  return 0;
}
