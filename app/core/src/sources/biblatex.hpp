#pragma once
// The BibLaTeX (and BibTeX) reader: pasted text to entries of the source model, in text order.
//
// Reads @string (with "#" concatenation and the month macros), @comment and @preamble (skipped),
// braced and quoted values, cross-references (crossref, with BibLaTeX's inheritance of titles into
// booktitle and journaltitle) and xdata; names with von, Jr and First parts, "and others" and braced
// corporate names; EDTF dates ("~" approximate, a range taken at its start) or year and month;
// LaTeX accents and text macros decoded to NFC text; braced parts kept as protected case.
//
// All or nothing: any error gives no entries and one "line L: ..." text per error. The text may come
// from anywhere, so growth is capped: braces nest at most 64 deep, a value may not grow past 1 MiB
// through @string expansion, inheritance chains stop at 32, and a crossref or xdata cycle is one
// error naming its keys instead of a hang.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sources/sources.hpp"

namespace kestle::biblatex {

inline constexpr std::size_t kMaxBraceDepth = 64;
inline constexpr std::size_t kMaxValueBytes = 1 << 20;
inline constexpr std::size_t kMaxInheritance = 32;

struct Result {
  std::vector<std::pair<std::string, sources::SourceEntry>> entries;
  std::vector<std::string> errors;  // "line L: ..."
};

Result parse(std::string_view text);

// ---- Pieces, exposed for their own tests ----

// One name split into its four parts, each decoded; `others` marks "and others".
struct Name {
  std::string first, von, last, jr;
  bool others = false;
};

// The names of a raw (still LaTeX) field value, split at " and " outside braces. Throws
// ErrorKind::InvalidData for a name with more than two commas.
std::vector<Name> parse_names(std::string_view raw);

// LaTeX to text in NFC. With `formattable`, a top-level brace group keeps its braces (protected
// case) and literal "\", "{", "}", "$" are escaped as the source model writes them; "$...$" stays.
std::string decode_latex(std::string_view raw, bool formattable);

}  // namespace kestle::biblatex
