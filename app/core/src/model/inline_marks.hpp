#pragma once
// Inline marks inside one paragraph: emphasis, strike, underline, notes, citations, figures, line breaks
// and backslash escapes, read in one pass into nodes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestle::inline_marks {

struct InlineStyle {
  bool italic = false;
  bool bold = false;
  bool strike = false;
  bool underline = false;

  bool operator==(const InlineStyle&) const = default;
};

struct InlineNode;

// A run of characters in one style; never empty.
struct Text {
  std::string text;
  InlineStyle style;

  bool operator==(const Text&) const = default;
};

// U+2028 inside a paragraph.
struct LineBreak {
  bool operator==(const LineBreak&) const = default;
};

// An image from the project's store; `hash` is the bare 64-digit digest.
struct Figure {
  std::string hash;
  std::string alt;
  std::optional<std::string> title;

  bool operator==(const Figure&) const = default;
};

// A footnote; its children never hold another note.
struct Note {
  std::vector<InlineNode> children;

  bool operator==(const Note&) const;
};

// A citation by source key; a present locator is never empty.
struct Citation {
  std::string key;
  std::optional<std::string> locator;

  bool operator==(const Citation&) const = default;
};

// A citation as collected from a text.
struct InlineCitation {
  std::string key;
  std::optional<std::string> locator;

  bool operator==(const InlineCitation&) const = default;
};

struct InlineNode {
  std::variant<Text, LineBreak, Figure, Note, Citation> value;

  bool operator==(const InlineNode&) const = default;
};

inline bool Note::operator==(const Note& other) const { return children == other.children; }

// Reads a paragraph's text into nodes; callers allow notes, the parser refuses them inside a note.
std::vector<InlineNode> parse(std::string_view text, bool notes = true);

// Appends the text the reader sees: runs, U+2028 for breaks, note contents only when asked.
void flatten(const std::vector<InlineNode>& nodes, std::string& out, bool with_notes);

// The paragraph's text without its marks, notes included.
std::string plain_text(std::string_view text);
// Whether plain_text(text) surely holds a word, told from the first character that is not ASCII white space
// alone: a character that starts no mark stands in the plain text as it is. False means "not known" (the
// text is empty or blank, or starts with a mark or a non-ASCII character), for callers that then read it whole.
bool starts_with_plain_word(std::string_view text);

// The paragraph address: SHA-256 of the trimmed plain text without notes; none when nothing is left.
std::optional<std::string> text_hash(std::string_view text);

// Every citation of a multi-line text, in text order, those in notes at the note's place.
std::vector<InlineCitation> citations_in(std::string_view text);
void collect_citations(const std::vector<InlineNode>& nodes, std::vector<InlineCitation>& out);

// Every figure of a canonical text, in text order, those in notes at the note's place.
std::vector<Figure> figures_in(std::string_view text);
void collect_figures(std::vector<InlineNode>&& nodes, std::vector<Figure>& out);

}  // namespace kestle::inline_marks

namespace kestle::api {

// Finds a paragraph by its address: the match nearest the hint (the smaller index on a tie), else the first.
// Without an address the hint itself is the answer when it lies inside the list.
std::optional<std::size_t> find_paragraph_by_hash(const std::vector<std::optional<std::string>>& hashes,
                                                  const std::optional<std::string>& wanted,
                                                  std::optional<std::size_t> hint);

}  // namespace kestle::api

namespace kestle::docx {

// Plain text written into the mark language so that it reads back as the same plain text.
std::string escape_markup(std::string_view text);

// Text for the inside of a citation's or figure's brackets; reads back unchanged (a citation trims it).
std::string escape_link_text(std::string_view text);

// The marks that lead from one run's style to the next's.
std::string style_marks(const inline_marks::InlineStyle& previous, const inline_marks::InlineStyle& next);

}  // namespace kestle::docx
