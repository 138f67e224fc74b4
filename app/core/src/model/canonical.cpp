/*
 * Turns paragraphs into canonical text and reads lines of that text back. render runs four passes.
 * First, LineWriter writes each paragraph as a line: headings as '#' marks, list items indented
 * and renumbered, plain text that would read as markup escaped with one backslash, and form feeds
 * cut out as page-break lines. Second, lines that hold only a marker are dropped. Third,
 * place_blanks keeps blank lines and page breaks only where they separate text. Fourth, the joined
 * result is normalised to NFC. split_line undoes the first pass for one line, and the same helpers
 * serve paragraph hashing, trimming and scene-break tests.
 */
#include "model/canonical.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/util.hpp"
#include "model/inline_marks.hpp"

namespace kestle::canonical {

namespace detail {

// Values above U+10FFFF are never white space, so ICU is never given an out-of-range code.
bool is_white(char32_t c) { return c <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(c)); }

// Walks back one character at a time and hands U8_PREV at most the last four bytes, the longest
// UTF-8 sequence. A malformed sequence gives c < 0 and stops the trim, so broken text is kept
// rather than cut.
std::string_view trim_white_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t base = end < 4 ? 0 : end - 4;
    int32_t at = static_cast<int32_t>(end - base);
    UChar32 c;
    U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data() + base), 0, at, c);
    if (c < 0 || !is_white(static_cast<char32_t>(c))) break;
    end = base + static_cast<std::size_t>(at);
  }
  return text.substr(0, end);
}

std::string_view trim_white(std::string_view text) {
  text = trim_white_end(text);
  std::size_t start = 0;
  while (start < text.size()) {
    const auto [c, next] = next_char(text, start);
    if (!is_white(c)) break;
    start = next;
  }
  return text.substr(start);
}

}  // namespace detail

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The heading level of a line that opens with one to six '#' and a space, else 0.
std::size_t heading_level(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == '#') ++n;
  // For example, "### Title" gives 3, "####### x" gives 0, and a bare "#" gives 0 because no space
  // follows.
  if (n == 0 || n > 6 || n >= line.size() || line[n] != ' ') return 0;
  return n;
}

}  // namespace

// Indentation must be an even number of spaces, and depth is half of it. "  - a" is a bullet at
// depth 1 with text "a"; "    12. b" is numbered at depth 2 with text "b"; three spaces give none.
std::optional<std::pair<Item, std::string_view>> parse_list_item(std::string_view line) {
  std::size_t spaces = 0;
  while (spaces < line.size() && line[spaces] == ' ') ++spaces;
  if (spaces % 2 != 0) return std::nullopt;
  const std::string_view rest = line.substr(spaces);
  const Item bullet{false, spaces / 2};
  if (rest.size() >= 2 && rest[0] == '-' && rest[1] == ' ') return std::pair{bullet, rest.substr(2)};
  std::size_t digits = 0;
  while (digits < rest.size() && is_digit(rest[digits])) ++digits;
  if (digits > 0 && rest.size() >= digits + 2 && rest[digits] == '.' && rest[digits + 1] == ' ') {
    return std::pair{Item{true, spaces / 2}, rest.substr(digits + 2)};
  }
  return std::nullopt;
}

// Leading backslashes are skipped before the test, so escaping round-trips. The text "# x" is
// written "\# x", the text "\# x" is written "\\# x", and split_line removes exactly one backslash
// from each.
bool looks_like_markup(std::string_view text) {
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
  if (const std::size_t level = heading_level(line)) return {level, std::nullopt, line.substr(level + 1)};
  // The backslash is removed only when the rest would read as markup, so a line like "\foo" keeps
  // it.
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
  return ParaInput{parts.level, parts.item, std::string(parts.text)};
}

ParaInput plain_paragraph(std::string_view text) { return ParaInput{0, std::nullopt, std::string(text)}; }

namespace {

constexpr std::string_view kPageBreak = "\f";

void append_heading(std::string& line, std::size_t level, std::string_view text) {
  line.append(std::min<std::size_t>(level, 6), '#');
  line += ' ';
  line += text;
}

// Pass 1 for one paragraph: its line, cut at form feeds into lines and page breaks.
class LineWriter {
 public:
  explicit LineWriter(std::vector<std::string>& out) : out_(out) {}

  // A paragraph that is not a list item clears the counters, so numbering after it restarts at 1.
  // An item with a heading level still takes a number but is written as a heading.
  void write(const ParaInput& p) {
    std::string line;
    if (!p.item) {
      counters_.clear();
      kinds_.clear();
      if (p.level > 0) {
        append_heading(line, p.level, p.text);
      } else {
        if (looks_like_markup(p.text)) line += '\\';
        line += p.text;
      }
    } else {
      const std::size_t depth = std::min(p.item->depth, kMaxItemDepth);
      const std::uint64_t number = count(depth, p.item->ordered);
      if (p.level > 0) {
        append_heading(line, p.level, p.text);
      } else {
        line.append(2 * depth, ' ');
        // Numbers come from the counters, not from the input: three items all given "1." at depth
        // 0 are written 1., 2. and 3.
        line += p.item->ordered ? std::to_string(number) + "." : "-";
        line += ' ';
        line += p.text;
      }
    }
    cut_at_form_feeds(line);
  }

 private:
  // Returning to a shallower depth drops the deeper counters, so a nested list that appears again
  // restarts at 1. Switching between bullets and numbers at the same depth also restarts. For
  // example, numbered items at depths 0, 1, 0 get 1, 1, 2.
  std::uint64_t count(std::size_t depth, bool ordered) {
    if (counters_.size() > depth + 1) {
      counters_.resize(depth + 1);
    } else if (counters_.size() < depth + 1) {
      counters_.resize(depth + 1, 0);
      kinds_.resize(depth + 1, ordered);
    }
    if (kinds_[depth] != ordered) {
      counters_[depth] = 0;
      kinds_[depth] = ordered;
    }
    return ++counters_[depth];
  }

  // Each form feed becomes a page-break line of its own, and the pieces between are trimmed at the
  // end, with empty ones dropped: "a\fb" gives "a", "\f", "b". Without a form feed the trimmed
  // line is kept even when empty.
  void cut_at_form_feeds(std::string_view line) {
    if (line.find('\f') == std::string_view::npos) {
      out_.emplace_back(detail::trim_white_end(line));
      return;
    }
    std::size_t start = 0;
    while (true) {
      const std::size_t ff = line.find('\f', start);
      const std::string_view piece = detail::trim_white_end(line.substr(start, ff - start));
      if (!piece.empty()) out_.emplace_back(piece);
      if (ff == std::string_view::npos) break;
      out_.emplace_back(kPageBreak);
      start = ff + 1;
    }
  }

  std::vector<std::string>& out_;
  std::vector<std::uint64_t> counters_;  // per depth: the number last given out
  std::vector<bool> kinds_;              // per depth: whether the run there is numbered
};

// Pass 2: a line that is only a list marker or only heading marks carries nothing.
bool is_empty_marker(std::string_view line) {
  // An empty heading writes "# " and is trimmed to "#", and an empty bullet becomes "-". Lines
  // like "##", "  -" and "3." are therefore dropped, while "" and page breaks stay.
  if (line.empty() || line == kPageBreak) return false;
  if (line.find_first_not_of('#') == std::string_view::npos) return true;
  line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
  if (line == "-") return true;
  const std::size_t digits = line.find_first_not_of("0123456789");
  // digits != 0 requires at least one digit before the dot.
  return digits != 0 && digits != std::string_view::npos && line.substr(digits) == ".";
}

// Pass 3: blank lines only between text, page breaks only between pages, never doubled.
std::vector<std::string_view> place_blanks(const std::vector<std::string>& lines) {
  std::vector<std::string_view> out;
  // next_text[i]: the first non-empty line at or after i, or none.
  std::vector<const std::string*> next_text(lines.size() + 1, nullptr);
  // Filled backwards so that each lookup is constant time; page-break lines count as non-empty
  // here.
  for (std::size_t i = lines.size(); i-- > 0;) next_text[i] = lines[i].empty() ? next_text[i + 1] : &lines[i];
  auto starts_heading_mark = [](std::string_view l) { return !l.empty() && l[0] == '#'; };

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line == kPageBreak) {
      while (!out.empty() && out.back().empty()) out.pop_back();
      if (!out.empty() && out.back() != kPageBreak) out.push_back(line);
    } else if (!line.empty()) {
      out.push_back(line);
    } else {
      const std::string* next = next_text[i + 1];
      const bool refused = out.empty() || out.back() == kPageBreak || out.back().empty() ||
                           starts_heading_mark(out.back()) ||
                           (next && (*next == kPageBreak || starts_heading_mark(*next)));
      if (!refused) out.push_back(line);
    }
  }
  while (!out.empty() && (out.back().empty() || out.back() == kPageBreak)) out.pop_back();
  return out;
}

// Pass 4's normalisation. Text that ICU cannot read is kept as it is rather than lost.
std::string to_nfc(std::string text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return text;
  // The quick check avoids a copy when the text is already NFC; if normalising fails, the text is
  // returned unchanged.
  if (nfc->isNormalizedUTF8(text, status) && U_SUCCESS(status)) return text;
  status = U_ZERO_ERROR;
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  nfc->normalizeUTF8(0, text, sink, nullptr, status);
  return U_SUCCESS(status) ? out : text;
}

}  // namespace

std::string render(const std::vector<ParaInput>& paragraphs) {
  std::vector<std::string> lines;
  lines.reserve(paragraphs.size());
  LineWriter writer(lines);
  for (const ParaInput& p : paragraphs) writer.write(p);

  std::erase_if(lines, [](const std::string& l) { return is_empty_marker(l); });

  // kept holds views into lines, which lives until the join below is done.
  const std::vector<std::string_view> kept = place_blanks(lines);
  std::string text;
  std::size_t size = 0;
  for (std::string_view l : kept) size += l.size() + 1;
  text.reserve(size);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) text += '\n';
    text += kept[i];
  }
  return to_nfc(std::move(text));
}

// Decodes only the five named entities, in a single pass. Anything else after '&' stays literal,
// and decoded text is not decoded again: "&amp;lt;" gives "&lt;", and "&#38;" is unchanged.
std::string decode_xml_entities(std::string_view text) {
  std::size_t amp = text.find('&');
  if (amp == std::string_view::npos) return std::string(text);
  static constexpr std::array<std::pair<std::string_view, char>, 5> kEntities = {{
      {"&quot;", '"'},
      {"&apos;", '\''},
      {"&lt;", '<'},
      {"&gt;", '>'},
      {"&amp;", '&'},
  }};
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (amp != std::string_view::npos) {
    out.append(text, from, amp - from);
    from = amp + 1;
    // The '&' is written first and overwritten only when a known entity matches at this position.
    out += '&';
    for (const auto& [name, ch] : kEntities) {
      if (text.substr(amp, name.size()) == name) {
        out.back() = ch;
        from = amp + name.size();
        break;
      }
    }
    amp = text.find('&', from);
  }
  out.append(text, from);
  return out;
}

std::optional<std::string> next_paragraph_hash(std::string_view line) {
  // The hash covers the paragraph's body, with heading marks, the list marker or the escape
  // backslash already removed.
  return inline_marks::text_hash(line_body(line).second);
}

// One entry per line that for_each_line yields, in order.
std::vector<std::optional<std::string>> paragraph_hashes(std::string_view text) {
  std::vector<std::optional<std::string>> out;
  detail::for_each_line(text, [&](std::string_view line) { out.push_back(next_paragraph_hash(line)); });
  return out;
}

}  // namespace kestle::canonical

namespace kestle::docx {

// True for 1 to 12 characters after trimming, each one '#', '*', '~', a middle dot, a bullet, an
// asterism or white space. So "* * *" (five characters) counts, while blank text or thirteen stars
// does not.
bool is_scene_break(std::string_view text) {
  const std::string_view mark = canonical::detail::trim_white(text);
  std::size_t at = 0;
  int chars = 0;
  while (at < mark.size()) {
    const auto [c, next] = canonical::detail::next_char(mark, at);
    at = next;
    if (++chars > 12) return false;
    const bool allowed =
        c == '#' || c == '*' || c == '~' || c == 0x00B7 || c == 0x2022 || c == 0x2042 || canonical::detail::is_white(c);
    if (!allowed) return false;
  }
  return chars > 0;
}

}  // namespace kestle::docx
