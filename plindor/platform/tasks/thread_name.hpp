// The name a thread shows in `top -H`, a profile and /proc/<pid>/task/*/comm, after what it does.
// A thread starts with the name of the thread that started it, so every thread of ours names
// itself first thing. Both calls are about the calling thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plindor::tasks {

// What Linux keeps of a thread's name.
inline constexpr std::size_t kThreadNameLimit = 15;

// A longer name is cut to its first kThreadNameLimit bytes rather than left unset.
void NameThisThread(std::string_view name);
std::string ThisThreadName();

}  // namespace plindor::tasks
