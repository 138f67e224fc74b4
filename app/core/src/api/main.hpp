#pragma once
// The request task that the desktop program and the development server share:
// one JSON request in, one JSON reply or one error text out.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kestle::main {

struct Outcome {
  std::optional<nlohmann::json> reply;  // set when the command succeeded
  std::string error;                    // the author-facing text otherwise
  bool ok() const { return reply.has_value(); }
};

// Decodes `req`, dispatches it and maps every outcome (including unexpected
// exceptions) to a reply or an error text. Safe to call from many threads at once.
Outcome run_request(nlohmann::json req);

// The mapping run_request applies to its work: the value; a kestle::Error's text unchanged;
// any other failure as "the request could not be run: " and what it says.
Outcome answer(const std::function<nlohmann::json()>& work);

}  // namespace kestle::main
