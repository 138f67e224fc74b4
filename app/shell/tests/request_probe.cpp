// Answers one request the way the core answers the page, for the window test to compare against:
//   shell_request_probe '<request JSON>'  ->  {"ok":true,"value":...} or {"ok":false,"error":"..."}
#include <iostream>

#include "api/main.hpp"
#include "bridge.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: shell_request_probe '<request JSON>'\n";
    return 2;
  }
  auto outcome = kestle::main::run_request(nlohmann::json::parse(argv[1]));
  std::cout << (outcome.ok() ? kestle::shell::resolve_text(*outcome.reply) : kestle::shell::reject_text(outcome.error))
            << "\n";
}
