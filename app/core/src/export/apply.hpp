#pragma once
// Applying a typeset to an export's settings record, and the notes that tell the author what it
// changed. An unset choice leaves the record as the document says; each set choice either takes
// effect (with a note where it overrode a different value of the document) or, where the format
// has no place for it, joins the list of what the format cannot carry.
//
// Notes quote the typeset's name between “ and ” and print numbers with two decimals, trailing
// zeros and point removed. The typeset's `one_space`, `citation_style` and `hands` are not read
// here: the export request handles the first two.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/settings.hpp"
#include "export/typesets.hpp"

namespace kestle::presentation {

struct TypesetNotes {
  std::string name;                       // the typeset's, quoted by every note
  std::vector<std::string> notes;         // in the order the settings were applied
  std::vector<std::string> cannot_carry;  // fixed phrases, in the format's order
};

TypesetNotes apply_typeset_docx(const typesets::Typeset& t, DocxSettings& s);
TypesetNotes apply_typeset_html(const typesets::Typeset& t, HtmlSettings& s);  // HTML and EPUB
TypesetNotes apply_typeset_latex(const typesets::Typeset& t, LatexSettings& s);
TypesetNotes apply_typeset_typst(const typesets::Typeset& t, TypstSettings& s);  // never cannot-carry

// The page becomes the typeset's paper (a sheet without a page gains one, `varies` off); a note
// only when the document had a page more than half a point away in either side (32-bit compare).
void note_page_change(TypesetNotes& n, const std::optional<typesets::Paper>& paper, PlacedSheet& looks);
// The setting takes the typeset's value when it has one; a note when they differ by more than 0.005.
void note_number_change(TypesetNotes& n, std::string_view setting, std::string_view unit, std::optional<double> value,
                        double& current);
// The setting takes the typeset's switch when set; a note when that changed it.
void note_switch_change(TypesetNotes& n, std::string_view setting, std::optional<bool> value, bool& current);

// Two decimals, rounded, then trailing zeros and a trailing point removed (8.5, 11, 1.15, 0).
std::string format_number(double v);

// The notes, then "{format} cannot carry {a, b, or c} from “{name}”" when anything could not be
// carried. `format` is "Word", "HTML", "EPUB", "LaTeX" or "PDF".
std::vector<std::string> cannot_carry_note(const TypesetNotes& n, const typesets::Typeset& t, std::string_view format);

}  // namespace kestle::presentation
