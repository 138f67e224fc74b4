#pragma once
// Running heads and feet of a typeset, and the two an export uses when its typeset sets none.
// Each part may hold the placeholders "{title}", "{author}", "{surname}", "{page}" and "{pages}",
// which the exports fill in.
#include <string>

namespace kestle::running {

// Three parts of a running line; each may be empty.
struct Line {
  std::string left;
  std::string center;
  std::string right;

  bool empty() const { return left.empty() && center.empty() && right.empty(); }
  bool operator==(const Line&) const = default;
};

struct Running {
  Line header;
  Line footer;
  bool omit_on_first = false;  // nothing running on the first page

  bool operator==(const Running&) const = default;
};

// The page number centred in the footer; for tabs that are not the manuscript.
Running default_page_number();

// "{surname} / {title} / {page}" at the header's right, left off the first page: the standard
// manuscript's head.
Running default_manuscript_header();

}  // namespace kestle::running
