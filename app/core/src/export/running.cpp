/*
 * Builds the default running lines: a centred footer page number, and the manuscript header
 * omitted from page one.
 */
#include "export/running.hpp"

namespace kestle::running {

Running default_page_number() {
  Running out;
  out.footer.center = "{page}";
  return out;
}

Running default_manuscript_header() {
  Running out;
  out.header.right = "{surname} / {title} / {page}";
  out.omit_on_first = true;
  return out;
}

}  // namespace kestle::running
