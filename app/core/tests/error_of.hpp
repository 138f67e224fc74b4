#pragma once
// The message of the kestle::Error a call throws, so that tests compare whole texts.
#include <string>

#include "base/error.hpp"

namespace kestle::testing {

// "(no error)" when the call returns.
template <class F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.text();
  }
  return "(no error)";
}

}  // namespace kestle::testing
