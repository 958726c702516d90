// The stack of the place that raised an exception. Every throw in the process passes through a
// hook that records the thrower's frames (the last few throws of each thread), so a handler far
// up the chain can log where its fault came from. A throw costs one walk of the stack; code that
// does not throw pays nothing. Thread-safe: each thread keeps its own records.
#pragma once

#include <string>

namespace plindor::trace {

// Called inside a catch block: the formatted stack (trace::Format) of the exception being
// handled, as recorded when it was thrown on this thread; for a thrown value that is no
// std::exception, of this thread's latest throw. Empty when nothing was recorded.
std::string CurrentExceptionStack();

}  // namespace plindor::trace
