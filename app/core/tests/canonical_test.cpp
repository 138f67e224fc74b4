/*
 * Tests how one line of the canonical text becomes a paragraph: parse_line gives a heading level,
 * an optional list item (ordered flag and depth) and the text; line_body gives the same level and
 * text as a view into the line; looks_like_markup tells whether a line would be read as markup;
 * and plain_paragraph always makes body text. Small builders make the expected ParaInput values,
 * and show prints one for failure messages.
 */
#include "canonical.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestle::canonical {
namespace {

// Builders fill ParaInput as {level, item, text}; level 0 with no item is a body line.
ParaInput body(std::string text) {
  return ParaInput{0, std::nullopt, std::move(text)};
}
ParaInput heading(std::size_t level, std::string text) {
  return ParaInput{level, std::nullopt, std::move(text)};
}
// A bullet is an Item whose ordered flag is false, at the given depth; numbered sets the flag to
// true.
ParaInput bullet(std::size_t depth, std::string text) {
  return ParaInput{0, Item{false, depth}, std::move(text)};
}
ParaInput numbered(std::size_t depth, std::string text) {
  return ParaInput{0, Item{true, depth}, std::move(text)};
}

std::string show(const ParaInput& p) {
  std::string s = "level " + std::to_string(p.level);
  if (p.item) s += (p.item->ordered ? ", numbered at " : ", bullet at ") + std::to_string(p.item->depth);
  return s + ", text \"" + p.text + "\"";
}

TEST(ParseLine, ReadsEveryLineForm) {
  struct Case {
    std::string line;
    ParaInput want;
  };
  // A heading is 1 to 6 '#' followed by one space, and any further spaces stay in the text. A list
  // depth is the count of leading spaces divided by two, so six spaces give 3, while one space or
  // a tab gives body text. Numbers of any length, with or without leading zeros, need ". " after
  // them. One leading backslash is dropped only when what follows would be markup, so "\hello" and
  // "\" keep it.
  const std::vector<Case> cases = {
      {"# x", heading(1, "x")},
      {"###### deep", heading(6, "deep")},
      {"##   spaced", heading(2, "  spaced")},
      {"# ", heading(1, "")},
      {"####### x", body("####### x")},
      {"#x", body("#x")},
      {" # x", body(" # x")},
      {"- a", bullet(0, "a")},
      {"  - a", bullet(1, "a")},
      {"      - a", bullet(3, "a")},
      {" - a", body(" - a")},
      {"\t- a", body("\t- a")},
      {"-a", body("-a")},
      {"-", body("-")},
      {"3. x", numbered(0, "x")},
      {"  0042. x", numbered(1, "x")},
      {"99999999999999999999999. x", numbered(0, "x")},
      {"3.x", body("3.x")},
      {"1.", body("1.")},
      {"- ", bullet(0, "")},
      {"- - b", bullet(0, "- b")},
      {"\\# x", body("# x")},
      {"\\\\# x", body("\\# x")},
      {"\\- x", body("- x")},
      {"\\12. x", body("12. x")},
      {"\\hello", body("\\hello")},
      {"\\", body("\\")},
      {"\f", body("\f")},
      {"", body("")},
      {"plain text", body("plain text")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_line(c.line), c.want) << "line «" << c.line << "» gave " << show(parse_line(c.line));
  }
}

TEST(ParseLine, LineBodyAgreesWithParseLine) {
  for (std::string line : {"# x", "###### y", "  - a", "12. b", "\\# z", "\\plain", "#tag", "", "\f"}) {
    const ParaInput p = parse_line(line);
    const auto [level, text] = line_body(line);
    EXPECT_EQ(level, p.level) << line;
    EXPECT_EQ(text, p.text) << line;
    // The body is a view into the line, not a copy.
    EXPECT_TRUE(text.empty() ||
                (text.data() >= line.data() && text.data() + text.size() <= line.data() + line.size()));
  }
}

TEST(LooksLikeMarkup, SkipsEveryLeadingBackslash) {
  // Any number of leading backslashes is skipped before the check, so "\\\# x" counts as markup.
  EXPECT_TRUE(looks_like_markup("# not a heading"));
  EXPECT_TRUE(looks_like_markup("- x"));
  EXPECT_TRUE(looks_like_markup("12. x"));
  EXPECT_TRUE(looks_like_markup("  - x"));
  EXPECT_TRUE(looks_like_markup("\\\\\\# x"));
  // Seven hashes, a '#' with no space after it, a single-space indent, and text that is nothing
  // but backslashes are all not markup.
  EXPECT_FALSE(looks_like_markup("#tag"));
  EXPECT_FALSE(looks_like_markup("####### x"));
  EXPECT_FALSE(looks_like_markup(" - x"));
  EXPECT_FALSE(looks_like_markup("\\\\"));
  EXPECT_FALSE(looks_like_markup(""));
}

TEST(PlainParagraph, IsABodyParagraph) {
  // Unlike parse_line, this keeps "- x" as the text of a body paragraph instead of reading it as a
  // bullet.
  EXPECT_EQ(plain_paragraph("- x"), body("- x"));
}

}  // namespace
}  // namespace kestle::canonical
