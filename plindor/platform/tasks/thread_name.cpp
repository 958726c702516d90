/*
 * Sets and reads the calling thread's name through the pthread calls.
 */
#include "plindor/platform/tasks/thread_name.hpp"

#include <pthread.h>

namespace plindor::tasks {

void NameThisThread(std::string_view name) {
  // The copy supplies the terminating null that a string_view may lack.
  std::string kept(name.substr(0, kThreadNameLimit));
  ::pthread_setname_np(::pthread_self(), kept.c_str());
}

std::string ThisThreadName() {
  char name[kThreadNameLimit + 1] = {};
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

}  // namespace plindor::tasks
