// The reader-writer lock of the in-memory stores of this package: the player cache and the
// notice map share it. Held for no database query and no GM request.
#pragma once

#include <shared_mutex>

namespace plindor::data {

std::shared_mutex& Lock();

}  // namespace plindor::data
