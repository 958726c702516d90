// Compact JSON text of any value that Boost.JSON can convert, for logs and report keys.
// Thread-safe.
#pragma once

#include <boost/json/value_from.hpp>

#include <exception>
#include <string>

#include "plindor/platform/json/write.hpp"

namespace plindor::utility {

// The JSON text, or the text of the conversion error in its place.
template <class T>
std::string DumpToJSON(const T& value) {
  try {
    return json::Serialize(boost::json::value_from(value));
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace plindor::utility
