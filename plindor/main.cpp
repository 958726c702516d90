/*
 * Runs the server; the process exits with 0 if Main returns.
 */
#include "plindor/server/start.hpp"

int main() { plindor::server::Main(); }
