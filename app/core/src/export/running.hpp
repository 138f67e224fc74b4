#pragma once
// Running heads and feet of a typeset.
#include <string>

namespace kestle::util::json {
class Reader;
}

namespace kestle::running {

// Three parts of a running line; each may hold placeholders the exports fill in.
struct Line {
  std::string left;
  std::string center;
  std::string right;
};

struct Running {
  Line header;
  Line footer;
  bool omit_on_first = false;
};

Running read_running(util::json::Reader& r);

}  // namespace kestle::running
