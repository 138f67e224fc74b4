/*
 * Answers every request with an error outcome. The command name, taken from an object's "cmd"
 * string or an array's first string, is reported as not available yet, and thrown exceptions
 * become messages.
 */
#include "main.hpp"

#include <exception>

#include "error.hpp"

namespace kestle::main {

Outcome run_request(nlohmann::json req) {
  try {
    std::string cmd;
    if (req.is_object() && req.contains("cmd") && req["cmd"].is_string()) {
      cmd = req["cmd"].get<std::string>();
    } else if (req.is_array() && !req.empty() && req[0].is_string()) {
      cmd = req[0].get<std::string>();
    }
    return Outcome{std::nullopt, cmd + " is not available yet"};
  } catch (const Error& e) {
    return Outcome{std::nullopt, e.what()};
  } catch (const std::exception& e) {
    return Outcome{std::nullopt, std::string("the request could not be run: ") + e.what()};
  }
}

}  // namespace kestle::main
