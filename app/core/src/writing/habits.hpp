#pragma once
// Writing habits: the author's own word lists for the habits analysis.
#include <string>
#include <vector>

namespace kestle::util::json {
class Reader;
}

namespace kestle::habits {

struct List {
  std::string name;
  std::vector<std::string> words;
};

std::vector<List> read_lists(util::json::Reader& r);

}  // namespace kestle::habits
