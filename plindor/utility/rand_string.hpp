// Random capital-letter texts for temporary file names. Not for secrets: the generator is seeded
// from the clock. Thread-safe (each call makes its own generator).
#pragma once

#include <string>

namespace plindor::utility {

// n letters, each uniform over "A".."Z"; empty for n <= 0.
std::string RandString(int n);

}  // namespace plindor::utility
