#pragma once
// Between the BibLaTeX syntax and the source model: entries as read, field values still LaTeX.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sources/biblatex.hpp"

namespace kestle::biblatex {

struct RawField {
  std::string name;   // lower case
  std::string value;  // LaTeX, inner braces kept, @string macros expanded
  std::size_t line = 0;
};

struct RawEntry {
  std::string type;  // lower case
  std::string key;
  std::size_t line = 0;
  std::vector<RawField> fields;

  const RawField* find(std::string_view name) const {
    for (const RawField& f : fields) {
      if (f.name == name) return &f;
    }
    return nullptr;
  }
};

struct RawText {
  std::vector<RawEntry> entries;
  std::vector<std::string> errors;
};

RawText read_raw(std::string_view text);

// Resolves xdata and crossref and converts every entry but @xdata ones, in text order.
Result convert(std::vector<RawEntry> entries);

}  // namespace kestle::biblatex
