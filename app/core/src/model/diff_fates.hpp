#pragma once
// Working state shared by the pairing stages and the assembly of a paragraph comparison.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "model/diff.hpp"

namespace kestle::diff {

// Every paragraph's fate once pairing is done. Partners are mutual and one-to-one; a new paragraph
// whose op is Unchanged or Changed always has an old partner.
struct Fates {
  std::vector<std::optional<std::size_t>> old_partner;
  std::vector<std::optional<std::size_t>> new_partner;
  std::vector<ChangeOp> op;  // per new paragraph; Added until paired
  std::vector<bool> edited;  // per new paragraph; moved pairs only
};

// Builds sections, changes, move blocks, word runs and counters from the fates.
ParagraphDiff assemble(const std::vector<DiffParagraph>& olds, const std::vector<DiffParagraph>& news,
                       const Fates& fates, RunDetail detail);

// A token of a plain text with the length of its word part (the token trimmed of white space).
struct Token {
  std::string_view text;
  std::size_t word_length;
  std::string_view word() const { return text.substr(0, word_length); }
};
std::vector<Token> word_tokens(std::string_view text);

}  // namespace kestle::diff
