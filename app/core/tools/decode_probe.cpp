// Decodes requests as the core's request road does and says what became of each, so
// that the page's tests can send their calls through the real decoder.
//
// Reads one JSON request per line from standard input; writes one line per request:
// {"request": <the decoded request written back>} or {"error": "<the decoding text>"}.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "base/error.hpp"
#include "protocol/request.hpp"

int main() {
  using nlohmann::json;
  std::string line;
  while (std::getline(std::cin, line)) {
    json out;
    try {
      out["request"] = kestle::request::to_json(kestle::request::decode(json::parse(line)));
    } catch (const kestle::Error& e) {
      out["error"] = e.text();
    } catch (const json::exception& e) {
      out["error"] = std::string("not JSON: ") + e.what();
    }
    std::cout << out.dump() << "\n";
  }
  return 0;
}
