/*
 * Derives formatting facts from DOCX XML text: list numbering definitions, the default and
 * most-used body font, the first section's page size, and the most common paragraph spacing.
 * Integers are read through strict from_chars wrappers that reject any unread trailing text. Most
 * values are chosen as the mode of counted occurrences. body_font and paragraph_setup scan the
 * whole document text on their own, separately from the body pass.
 */
#include "docx/docx_setup.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "model/canonical.hpp"

namespace kestle::docx {

namespace {

// from_chars must consume the whole text, so "12px" gives none. It accepts no leading '+', which
// is why the wrappers strip one first.
template <class T>
std::optional<T> read_number(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A tally of integer values; its mode is the value counted most, the greater value on a tie.
using Tally = std::map<std::int64_t, std::uint64_t>;

// With a tally {0: 3, 360: 3}, this returns 360. An empty tally gives none, and every counted
// value has a count of at least 1.
std::optional<std::int64_t> mode(const Tally& tally) {
  std::optional<std::int64_t> best;
  std::uint64_t best_count = 0;
  for (const auto& [value, count] : tally) {  // ascending values: ">=" lets the greater win a tie
    if (count >= best_count) {
      best = value;
      best_count = count;
    }
  }
  return best;
}

// This gives none both when nothing matches and when the group is not an integer, such as "1.5".
std::optional<std::int64_t> group_integer(const regex::Pattern& pattern, std::string_view text) {
  const auto g = first_group(pattern, text);
  return g ? read_i64(*g) : std::nullopt;
}

// For example, 360 twips is 18 pt.
float points(std::int64_t twips) { return static_cast<float>(twips) / 20.0f; }

}  // namespace

// "+5" reads as 5. "+-5" is refused here, because after the '+' is stripped from_chars would
// accept the '-'. "-5" goes straight to from_chars.
std::optional<std::int64_t> read_i64(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  return read_number<std::int64_t>(text);
}

std::optional<std::uint64_t> read_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (!text.empty() && text.front() == '-') return std::nullopt;
  return read_number<std::uint64_t>(text);
}

// This works in two passes. First it collects the abstract definitions keyed by id text; then it
// maps each numbering instance to its abstract's levels. A level whose w:ilvl does not read
// becomes 0. A marker that decodes to empty text stays none.
NumberingMap read_numbering(std::string_view numbering, const DocxPatterns& patterns) {
  std::map<std::string, std::vector<NumberingLevel>, std::less<>> abstracts;
  for (const regex::Match& def : patterns.abstract_num.all(numbering)) {
    std::vector<NumberingLevel> levels;
    for (const regex::Match& lvl : patterns.level.all(*def.group(2))) {
      const std::string_view body = *lvl.group(2);
      NumberingLevel level;
      level.level = read_u64(*lvl.group(1)).value_or(0);
      if (const auto format = first_group(patterns.num_format, body)) level.format = std::string(*format);
      if (const auto text = first_group(patterns.level_text, body)) {
        std::string decoded = canonical::decode_xml_entities(*text);
        if (!decoded.empty()) level.marker = std::move(decoded);
      }
      levels.push_back(std::move(level));
    }
    // When an abstract id repeats, its last definition wins.
    abstracts[std::string(*def.group(1))] = std::move(levels);
  }
  NumberingMap out;
  for (const regex::Match& instance : patterns.num.all(numbering)) {
    const auto ref = first_group(patterns.abstract_ref, *instance.group(2));
    if (!ref) continue;
    const auto found = abstracts.find(*ref);
    if (found == abstracts.end()) continue;
    // Each instance gets its own copy of the levels, and a repeated numId keeps its last instance.
    out[std::string(*instance.group(1))] = found->second;
  }
  return out;
}

std::optional<std::string> default_font(std::string_view styles, const DocxPatterns& patterns) {
  const auto defaults = patterns.doc_defaults.first(styles);
  if (!defaults) return std::nullopt;
  // Only the docDefaults block is searched, so fonts named in individual styles are never taken.
  const auto font = first_group(patterns.ascii_font, styles.substr(defaults->start, defaults->end - defaults->start));
  if (!font) return std::nullopt;
  return std::string(*font);
}

std::optional<std::string> body_font(std::string_view document, const DocxPatterns& patterns,
                                     const std::optional<std::string>& default_font) {
  std::map<std::string, std::uint64_t, std::less<>> counts;
  // Only runs that contain a text element count; runs holding only tabs or drawings do not.
  for (const regex::Match& run : patterns.run.all(document)) {
    if (!patterns.text.first(run.text())) continue;
    const auto own = first_group(patterns.ascii_font, run_head(run.text()));
    if (own) {
      ++counts[std::string(*own)];
    } else if (default_font) {
      ++counts[*default_font];
    }
  }
  std::optional<std::string> best;
  std::uint64_t best_count = 0;
  // With counts {"Arial": 3, "Times": 3}, the result is Arial.
  for (const auto& [font, count] : counts) {  // byte order: only a strictly higher count wins
    if (count > best_count) {
      best = font;
      best_count = count;
    }
  }
  return best;
}

std::optional<float> size_attribute(std::string_view tag, char letter) {
  // For the letter 'w', the key is w:w=" and the search stops at its first occurrence in the tag.
  // For example, w:w="12240" gives 612 pt.
  const std::string key = std::string("w:") + letter + "=\"";
  const std::size_t at = tag.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t from = at + key.size();
  const std::size_t close = tag.find('"', from);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view number = tag.substr(from, close - from);
  // The sign is handled as in read_i64, because from_chars for float also refuses a leading '+'.
  if (!number.empty() && number.front() == '+') {
    number.remove_prefix(1);
    if (!number.empty() && number.front() == '-') return std::nullopt;
  }
  const auto value = read_number<float>(number);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return *value / 20.0f;
}

std::optional<presentation::Page> page_setup(const DocxPatterns& patterns, std::string_view document) {
  std::vector<std::string_view> tags;
  for (const regex::Match& section : patterns.section.all(document)) {
    if (const auto size = patterns.page_size.first(section.text())) {
      tags.push_back(section.text().substr(size->start, size->end - size->start));
    }
  }
  if (tags.empty()) return std::nullopt;
  const auto width = size_attribute(tags.front(), 'w');
  const auto height = size_attribute(tags.front(), 'h');
  if (!width || !height) return std::nullopt;
  presentation::Page page;
  page.width_pt = *width;
  page.height_pt = *height;
  // A page marked landscape counts as landscape even when its width does not exceed its height.
  page.landscape = *width > *height || tags.front().find("w:orient=\"landscape\"") != std::string_view::npos;
  // Tags are compared as whole text, so the same size with attributes in a different order still
  // sets varies.
  for (const std::string_view tag : tags) page.varies = page.varies || tag != tags.front();
  return page;
}

std::optional<std::int64_t> capture_integer(std::string_view text, const regex::Pattern& pattern) {
  return group_integer(pattern, text);
}

std::optional<presentation::PageSetup> paragraph_setup(const DocxPatterns& patterns, std::string_view document,
                                                       std::string_view styles) {
  std::optional<std::int64_t> default_indent;
  std::optional<std::int64_t> default_line;
  std::optional<std::int64_t> default_after;
  // The defaults come from the docDefaults block only. A body paragraph lacking its own value
  // falls back to them, and a missing indent default counts as 0.
  if (const auto defaults = patterns.doc_defaults.first(styles)) {
    const std::string_view block = styles.substr(defaults->start, defaults->end - defaults->start);
    default_indent = capture_integer(block, patterns.first_line);
    default_line = capture_integer(block, patterns.line);
    default_after = capture_integer(block, patterns.space_after);
  }

  Tally indents, lines, afters, heading_befores, heading_afters;
  bool previous_was_heading = false;
  std::optional<bool> indent_after_heading;
  for (const regex::Match& m : patterns.paragraph.all(document)) {
    const std::string_view p = m.text();
    const auto style = first_group(patterns.style, p);
    // A paragraph counts as a heading only when its style id begins with "Heading".
    const bool heading = style && style->starts_with("Heading");
    const bool has_text = patterns.text.first(p).has_value();
    // Paragraphs without a text element are skipped before the heading flag is reset. An empty
    // paragraph between a heading and the text therefore still leaves that text counted as
    // following the heading.
    if (!has_text) continue;
    if (heading) {
      if (const auto before = group_integer(patterns.space_before, p)) ++heading_befores[*before];
      if (const auto after = group_integer(patterns.space_after, p)) ++heading_afters[*after];
      previous_was_heading = true;
      continue;
    }
    const std::int64_t indent = group_integer(patterns.first_line, p).value_or(default_indent.value_or(0));
    ++indents[indent];
    const auto own_line = group_integer(patterns.line, p);
    if (const auto line = own_line ? own_line : default_line) ++lines[*line];
    const auto own_after = group_integer(patterns.space_after, p);
    if (const auto after = own_after ? own_after : default_after) ++afters[*after];
    // Only the first body paragraph with text that follows a heading decides this; later ones
    // leave it as it is.
    if (!indent_after_heading && previous_was_heading) indent_after_heading = indent > 0;
    previous_was_heading = false;
  }
  if (indents.empty()) return std::nullopt;

  presentation::PageSetup setup;
  // Each counted body paragraph adds one indent, so once indents is non-empty its mode exists.
  const std::int64_t indent_mode = *mode(indents);
  setup.first_line_indent_pt = points(indent_mode);
  // A mode of 360 gives a line factor of 1.5, and with no line values the factor is 1.
  setup.line_spacing = lines.empty() ? 1.0f : static_cast<float>(*mode(lines)) / 240.0f;
  setup.space_after_pt = afters.empty() ? 0.0f : points(*mode(afters));
  if (!heading_befores.empty()) setup.heading_before_pt = points(*mode(heading_befores));
  if (!heading_afters.empty()) setup.heading_after_pt = points(*mode(heading_afters));
  // When no body paragraph follows a heading, the answer is whether the usual first-line indent is
  // positive.
  setup.indent_after_heading = indent_after_heading.value_or(indent_mode > 0);
  return setup;
}

}  // namespace kestle::docx
