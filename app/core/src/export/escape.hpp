#pragma once
// Plain text to source text: LaTeX, Typst markup, and quoted literals of CSS and Typst strings.
//
// The LaTeX and Typst escapers keep every character the author typed visible: what the language
// reads as markup gets a command or a backslash, runs of blanks are kept instead of collapsing,
// and runs of hyphens become dashes only where `dashes` asks for them. `line_start` (the text
// begins a line of output) concerns only the first character, or the run it begins. Callers pass
// plain text: emphasis, notes and citations are taken apart before.
#include <string>
#include <string_view>

namespace kestle::latex {

std::string escape(std::string_view text, bool line_start, bool dashes);

// Appends `c` n times with "{}" between neighbours, so no ligature forms ("-{}-{}-").
void repeat_broken(std::string& out, char c, std::size_t n);

}  // namespace kestle::latex

namespace kestle::typst {

// Besides the markup characters, a hyphen that Typst would join with what follows ("--", "---",
// "-?" and a hyphen before a digit read as en dash, em dash, soft hyphen and minus) is written
// "\-", except inside the two- and three-hyphen runs that `dashes` turns into dashes.
std::string escape(std::string_view text, bool line_start, bool dashes);

}  // namespace kestle::typst

namespace kestle::html {

// Backslashes doubled, then every double quote preceded by a backslash.
std::string escape_quoted(std::string_view text);

// The value of a CSS string: escape_quoted, then "<", ">", "&" and control characters as hex
// escapes ("\3c "). A name from an imported document must never end the style element of a
// page, so every CSS string of an export passes here.
std::string escape_css_string(std::string_view text);

}  // namespace kestle::html
