#pragma once
// Inline marks inside one paragraph: emphasis, strike, underline, notes, citations, figures, line breaks
// and backslash escapes, read in one pass into nodes.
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

struct InlineNode {
  std::variant<Text, LineBreak, Figure, Note, Citation> value;

  bool operator==(const InlineNode&) const = default;
};

inline bool Note::operator==(const Note& other) const {
  return children == other.children;
}

// Reads a paragraph's text into nodes; callers allow notes, the parser refuses them inside a note.
std::vector<InlineNode> parse(std::string_view text, bool notes = true);

// Appends the text the reader sees: runs, U+2028 for breaks, note contents only when asked.
void flatten(const std::vector<InlineNode>& nodes, std::string& out, bool with_notes);

// The paragraph's text without its marks, notes included.
std::string plain_text(std::string_view text);

}  // namespace kestle::inline_marks
