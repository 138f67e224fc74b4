/*
 * Splits one line of the canonical text form into heading level, list item and body, and trims
 * Unicode whitespace. A line opening with one to six '#' and a space is a heading; one opening
 * with an even run of spaces and "- ", or digits, '.' and a space, is a list item whose depth is
 * half the spaces. A leading backslash before what would otherwise read as such markup is removed
 * and the rest kept as plain text. split_line fixes the order of these tests, and line_body and
 * parse_line are two views of its result.
 */
#include "canonical.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kestle::canonical {

namespace detail {

// Uses ICU's White_Space property, so no-break and other Unicode spaces count, not only ASCII
// ones.
bool is_white(char32_t c) {
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string_view trim_white_end(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  int32_t end = static_cast<int32_t>(text.size());
  // Steps back one UTF-8 character at a time; an ill-formed sequence gives c < 0 and trimming
  // stops there.
  while (end > 0) {
    int32_t at = end;
    UChar32 c;
    U8_PREV(s, 0, at, c);
    if (c < 0 || !is_white(static_cast<char32_t>(c))) break;
    end = at;
  }
  return text.substr(0, static_cast<std::size_t>(end));
}

std::string_view trim_white(std::string_view text) {
  // The end is trimmed first, so the forward scan below runs on the shortened text and stops at
  // its length.
  text = trim_white_end(text);
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto len = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < len) {
    int32_t at = start;
    UChar32 c;
    U8_NEXT(s, at, len, c);
    if (c < 0 || !is_white(static_cast<char32_t>(c))) break;
    start = at;
  }
  return text.substr(static_cast<std::size_t>(start));
}

}  // namespace detail

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The heading level of a line that opens with one to six '#' and a space, else 0.
std::size_t heading_level(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == '#') ++n;
  // Example: "### Title" gives 3, while seven '#', "#Title" and a lone "##" all give 0, the last
  // because no space follows.
  if (n == 0 || n > 6 || n >= line.size() || line[n] != ' ') return 0;
  return n;
}

}  // namespace

std::optional<std::pair<Item, std::string_view>> parse_list_item(std::string_view line) {
  std::size_t spaces = 0;
  while (spaces < line.size() && line[spaces] == ' ') ++spaces;
  // An odd indent is no item: three spaces before "- x" give a plain line, while four give depth
  // 2.
  if (spaces % 2 != 0) return std::nullopt;
  const std::string_view rest = line.substr(spaces);
  const Item bullet{false, spaces / 2};
  if (rest.size() >= 2 && rest[0] == '-' && rest[1] == ' ') return std::pair{bullet, rest.substr(2)};
  std::size_t digits = 0;
  while (digits < rest.size() && is_digit(rest[digits])) ++digits;
  // Example: "12. Step" gives a numbered item with body "Step"; the digits themselves are not
  // kept.
  if (digits > 0 && rest.size() >= digits + 2 && rest[digits] == '.' && rest[digits + 1] == ' ') {
    return std::pair{Item{true, spaces / 2}, rest.substr(digits + 2)};
  }
  return std::nullopt;
}

bool looks_like_markup(std::string_view text) {
  // Any run of leading backslashes is skipped before testing; text made only of backslashes never
  // looks like markup.
  const std::size_t slashes = text.find_first_not_of('\\');
  if (slashes == std::string_view::npos) return false;
  text.remove_prefix(slashes);
  return heading_level(text) != 0 || parse_list_item(text).has_value();
}

namespace {

struct LineParts {
  std::size_t level = 0;
  std::optional<Item> item;
  std::string_view text;
};

LineParts split_line(std::string_view line) {
  // The body is everything after the '#' run and its single space; any further spaces stay in it.
  if (const std::size_t level = heading_level(line)) return {level, std::nullopt, line.substr(level + 1)};
  // The backslash is stripped only when the rest would read as a heading or item, so a backslash
  // before "- x" gives plain text "- x" while one before "x" is kept.
  if (!line.empty() && line[0] == '\\' && looks_like_markup(line.substr(1))) {
    return {0, std::nullopt, line.substr(1)};
  }
  if (auto item = parse_list_item(line)) return {0, item->first, item->second};
  return {0, std::nullopt, line};
}

}  // namespace

std::pair<std::size_t, std::string_view> line_body(std::string_view line) {
  const LineParts parts = split_line(line);
  return {parts.level, parts.text};
}

ParaInput parse_line(std::string_view line) {
  const LineParts parts = split_line(line);
  // Copies the body out of the line, so the result does not depend on the line's storage.
  return ParaInput{parts.level, parts.item, std::string(parts.text)};
}

ParaInput plain_paragraph(std::string_view text) {
  return ParaInput{0, std::nullopt, std::string(text)};
}

}  // namespace kestle::canonical
