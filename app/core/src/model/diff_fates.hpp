#pragma once
// Working state shared by the pairing stages and the assembly of a paragraph comparison.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "model/diff.hpp"

namespace kestle::diff {

// The paragraphs of both texts, each distinct line prepared once however often it occurs, and only as far as
// it is used: most paragraphs of two versions are unchanged and only need their parsed form for the result;
// the plain text and its words, which only the compared ones need, are made on first use.
class Lines {
 public:
  // `identical`: the texts are equal, and every paragraph will simply be paired with itself.
  Lines(std::string_view old_text, std::string_view new_text, bool identical);

  std::vector<std::uint32_t> old_ids;  // per old paragraph: its distinct line
  std::vector<std::uint32_t> new_ids;  // per new paragraph
  std::size_t count() const { return lines_.size(); }

  std::string_view line(std::uint32_t id) const { return lines_[id].line; }
  // The heading level and the text after the line's markup, without parsing it whole.
  std::size_t level(std::uint32_t id) const { return canonical::line_body(lines_[id].line).first; }
  const canonical::ParaInput& paragraph(std::uint32_t id);
  const std::string& plain(std::uint32_t id);
  bool blank(std::uint32_t id);
  std::size_t word_count(std::uint32_t id);
  // The words of the plain text, sorted byte-wise, repeats kept: views into `plain`.
  std::span<const std::string_view> words(std::uint32_t id);

 private:
  struct Line {
    std::string_view line;
    std::optional<canonical::ParaInput> paragraph;
    std::string plain;
    bool has_plain = false;
    bool blank = false;
    bool has_count = false;
    bool has_words = false;
    std::size_t word_count = 0;
    std::vector<std::string_view> words;
  };
  // Filled once in the constructor and never resized after, so views into a line's `plain` stay valid.
  std::vector<Line> lines_;
};

// The sections of a text whose paragraphs are the given lines, and the section of each paragraph.
struct TextSection {
  std::optional<std::size_t> heading;  // none for the leading section
  std::string title;
  std::size_t level = 0;
};
struct TextSections {
  std::vector<TextSection> list;
  std::vector<std::size_t> of;  // per paragraph: its section
};
TextSections sections_of(std::size_t paragraphs, const std::function<std::string_view(std::size_t)>& line);

// Shared-word similarity of two sorted word lists of the given sizes.
float dice_of(std::span<const std::string_view> a, std::span<const std::string_view> b);

// Every paragraph's fate once pairing is done. Partners are mutual and one-to-one; a new paragraph
// whose op is Unchanged or Changed always has an old partner.
struct Fates {
  std::vector<std::optional<std::size_t>> old_partner;
  std::vector<std::optional<std::size_t>> new_partner;
  std::vector<ChangeOp> op;  // per new paragraph; Added until paired
  std::vector<bool> edited;  // per new paragraph; moved pairs only
};

// Builds sections, changes, move blocks, word runs and counters from the fates.
ParagraphDiff assemble(Lines& lines, const Fates& fates, RunDetail detail);

// `match_unique` on keys already numbered 0 .. key_count - 1 (equal keys, equal numbers).
void match_numbered(std::vector<std::uint32_t> old_keys, std::vector<std::uint32_t> new_keys, std::size_t key_count,
                    IndexPairs& pairs);

// A token of a plain text with the length of its word part (the token trimmed of white space).
struct Token {
  std::string_view text;
  std::size_t word_length;
  std::string_view word() const { return text.substr(0, word_length); }
};
std::vector<Token> word_tokens(std::string_view text);

}  // namespace kestle::diff
