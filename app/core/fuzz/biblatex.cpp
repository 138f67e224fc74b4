// BibLaTeX files handed to "importsources" (the import reads any text that does not start as JSON this
// way), and the name lists and LaTeX of their values.
#include <cstdint>

#include "base/error.hpp"
#include "fuzz.hpp"
#include "sources/biblatex.hpp"

using namespace kestle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text(data, size);
  biblatex::parse(text);
  biblatex::decode_latex(text, true);
  biblatex::decode_latex(text, false);
  try {
    biblatex::parse_names(text);
  } catch (const Error&) {
  }
  return 0;
}
