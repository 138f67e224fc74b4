/*
 * Reads a paragraph's mark language into a tree of inline nodes, and derives from that tree the
 * plain text, a cached SHA-256 address, and the citations and figures of multi-line texts. A
 * Parser indexes unescaped brackets and quotes lazily, on first need. parse_range then walks the
 * text once, copying runs of ordinary bytes and turning special bytes into marks, or back into
 * text when no mark fits. flatten, collect_citations and collect_figures walk the finished nodes,
 * and text_hash keeps addresses in one process-wide cache behind a mutex. The docx helpers go the
 * other way: they write escapes and style marks that parse back to the same runs.
 */
#include "model/inline_marks.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "base/bounded_lru.hpp"
#include "base/util.hpp"
#include "model/canonical.hpp"

namespace kestle::inline_marks {

namespace {

// Shares the value of npos, so positions taken from string_view calls compare with it directly.
constexpr std::size_t kNone = std::string_view::npos;
// The UTF-8 form of U+2028. Its lead byte 0xE2 is flagged in kSpecial so that parse_range stops at
// it.
constexpr std::string_view kLineBreak = "\xE2\x80\xA8";
constexpr std::string_view kDigestPrefix = "(sha256:";
// A SHA-256 digest in hex has 64 digits, and match_figure demands exactly that many.
constexpr std::size_t kDigestLength = 64;

// Only lowercase digits are accepted, so a digest written in uppercase leaves the whole figure as
// text.
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Bytes that may start a mark; everything else is copied in runs.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  // Each of these bytes has its own case in parse_range's switch; 0xE2 falls to the default case.
  for (unsigned char c : std::string_view("\\^_~@!*")) t[c] = true;
  t[0xE2] = true;  // lead byte of U+2028
  return t;
}();

// Replaces every backslash and the character after it by that character; a final lone backslash stays.
std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Skipping the backslash and then appending keeps the escaped byte. For example, a\*b becomes
    // a*b, and two backslashes become one.
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

// Resolves only \\ and \" (the caption's own escapes); other backslashes stay.
std::string unescape_caption(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // For example, the caption \"Map\" becomes "Map", while \* keeps its backslash.
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) ++i;
    out += s[i];
  }
  return out;
}

// Splits a citation's inner text at the first unescaped bar into key and locator. For example,
// "smith | p. 4" gives key "smith" and locator "p. 4", while a\|b has no bar and gives key a|b.
// Trimming happens before unescaping.
Citation make_citation(std::string_view content) {
  std::size_t bar = kNone;
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\\') {
      // Skipping the escaped byte keeps an escaped bar inside the key.
      ++i;
    } else if (content[i] == '|') {
      bar = i;
      break;
    }
  }
  if (bar == kNone) return Citation{unescape(canonical::detail::trim_white(content)), std::nullopt};
  Citation c{unescape(canonical::detail::trim_white(content.substr(0, bar))), std::nullopt};
  const std::string_view locator = canonical::detail::trim_white(content.substr(bar + 1));
  // A blank locator stays nullopt, which keeps the header's rule that a present locator is never
  // empty.
  if (!locator.empty()) c.locator = unescape(locator);
  return c;
}

// One reading of a paragraph. Whether a backslash escapes a character is fixed for the whole text (a run of
// backslashes always starts fresh), so brackets and quotes are indexed once, in one pass, and every scan the
// marks need becomes a lookup: hostile texts full of unclosed openers stay linear.
class Parser {
 public:
  // Only a view is kept, so the text must outlive the parser; parse() builds and drops the parser
  // within one call.
  explicit Parser(std::string_view text) : text_(text) {}

  std::vector<InlineNode> run(bool notes) {
    std::vector<InlineNode> out;
    parse_range(0, text_.size(), notes, out);
    return out;
  }

 private:
  // Scans the whole text, not one range, so a found bracket may lie beyond a note's end; callers
  // therefore check close >= end. Skipping a single byte after a backslash is enough, because the
  // continuation bytes of an escaped multi-byte character never equal any of the ASCII bytes
  // tested here. The stack pairs each "]" with the latest unclosed "[". For example, "[a[b]c]"
  // gives the pairs (0,6) and (2,4). A "[" that is never closed keeps kNone.
  void index() {
    if (indexed_) return;
    indexed_ = true;
    std::vector<std::size_t> open;  // indices into pairs_
    for (std::size_t i = 0; i < text_.size(); ++i) {
      switch (text_[i]) {
        case '\\':
          ++i;
          break;
        case '[':
          open.push_back(pairs_.size());
          pairs_.emplace_back(i, kNone);
          break;
        case ']':
          closes_.push_back(i);
          if (!open.empty()) {
            pairs_[open.back()].second = i;
            open.pop_back();
          }
          break;
        case '"':
          quotes_.push_back(i);
          break;
        default:
          break;
      }
    }
  }

  // The "]" that closes the "[" at `at`, counting nesting, or kNone.
  std::size_t matching_bracket(std::size_t at) {
    index();
    // pairs_ is filled in scan order, so it is sorted by position. With second set to 0,
    // lower_bound lands on the entry whose first equals `at`. A position that holds no unescaped
    // "[" yields kNone.
    auto it = std::lower_bound(pairs_.begin(), pairs_.end(), std::pair{at, std::size_t{0}});
    return it != pairs_.end() && it->first == at ? it->second : kNone;
  }

  // The first unescaped position from `sorted` at or after `from`, or kNone.
  static std::size_t next_in(const std::vector<std::size_t>& sorted, std::size_t from) {
    // Both position lists are ascending because index() appends them in scan order.
    auto it = std::lower_bound(sorted.begin(), sorted.end(), from);
    return it == sorted.end() ? kNone : *it;
  }

  // Matches the figure form at `at` ("!" then "["), within `end`; returns where the match ends.
  std::size_t match_figure(std::size_t at, std::size_t end, Figure& fig) {
    // Matches ![alt](sha256:<64 lowercase hex>) with an optional white space and "title" before
    // the ")". The alt ends at the first unescaped "]" after the "["; nesting is not counted here.
    index();
    // Cutting the view at `end` keeps every test inside the range, so a figure inside a note must
    // close before the note does.
    const std::string_view t = text_.substr(0, end);
    const std::size_t close = next_in(closes_, at + 2);
    if (close == kNone || close >= end) return kNone;
    std::size_t p = close + 1;
    // The prefix must follow the "]" directly, with no space between.
    if (t.substr(p, kDigestPrefix.size()) != kDigestPrefix) return kNone;
    p += kDigestPrefix.size();
    // Keeps the digit loop from reading past the range.
    if (end - p < kDigestLength) return kNone;
    for (std::size_t k = 0; k < kDigestLength; ++k) {
      if (!is_lower_hex(t[p + k])) return kNone;
    }
    const std::string_view hash = t.substr(p, kDigestLength);
    p += kDigestLength;
    std::optional<std::string> title;
    // A title needs at least one white-space character before its opening quote; q == p means
    // there was none, and the match fails.
    if (p < end && t[p] != ')') {
      std::size_t q = p;
      while (q < end) {
        const auto [c, next] = canonical::detail::next_char(t, q);
        if (!canonical::detail::is_white(c)) break;
        q = next;
      }
      if (q == p || q >= end || t[q] != '"') return kNone;
      // The caption ends at the next unescaped quote, and a ")" must follow it at once. A quote
      // inside a caption must therefore be escaped.
      const std::size_t quote = next_in(quotes_, q + 1);
      if (quote == kNone || quote + 1 >= end || t[quote + 1] != ')') return kNone;
      title = unescape_caption(t.substr(q + 1, quote - q - 1));
      p = quote + 1;
    }
    // On any failure `fig` is left untouched. The caller then writes the "!" as text, and the "["
    // that follows is copied as an ordinary byte.
    if (p >= end || t[p] != ')') return kNone;
    fig.hash = std::string(hash);
    // The alt uses the general unescape; the title uses only the caption unescape.
    fig.alt = unescape(t.substr(at + 2, close - at - 2));
    fig.title = std::move(title);
    return p + 1;
  }

  // Appends the nodes of [begin, end) to out. The style is local to each call, so a note starts
  // plain and its marks do not leak out. flush runs before every style toggle and every non-text
  // node, so each Text has one style and is never empty.
  void parse_range(std::size_t begin, std::size_t end, bool notes, std::vector<InlineNode>& out) {
    const std::string_view t = text_;
    InlineStyle style;
    std::string buf;
    auto flush = [&] {
      if (!buf.empty()) {
        out.push_back(InlineNode{Text{std::move(buf), style}});
        buf.clear();
      }
    };
    // The "[" must lie inside the range as well.
    auto opens_bracket = [&](std::size_t i) { return i + 1 < end && t[i + 1] == '['; };

    std::size_t i = begin;
    while (i < end) {
      const char c = t[i];
      // Ordinary bytes are copied in one run rather than one by one.
      if (!kSpecial[static_cast<unsigned char>(c)]) {
        std::size_t j = i + 1;
        while (j < end && !kSpecial[static_cast<unsigned char>(t[j])]) ++j;
        buf.append(t, i, j - i);
        i = j;
        continue;
      }
      switch (c) {
        case '\\': {
          // A backslash at the very end of the range stays a literal backslash.
          if (i + 1 >= end) {
            buf += '\\';
            ++i;
            break;
          }
          // The escaped character is taken whole, so an escaped U+2028 stays text.
          const std::size_t next = std::min(canonical::detail::next_char(t, i + 1).second, end);
          buf.append(t, i + 1, next - i - 1);
          i = next;
          break;
        }
        case '^': {
          // Inside a note, notes is false, so "^[" there stays text. For example, "^[see ^[x]]"
          // gives one note whose text is "see ^[x]". This is why a note's children never hold
          // another note.
          const std::size_t close = notes && opens_bracket(i) ? matching_bracket(i + 1) : kNone;
          if (close == kNone || close >= end) {
            buf += c;
            ++i;
            break;
          }
          flush();
          Note note;
          // The note's children are parsed in a nested call, with a fresh style and notes off.
          parse_range(i + 2, close, false, note.children);
          out.push_back(InlineNode{std::move(note)});
          i = close + 1;
          break;
        }
        case '_':
        case '~':
          // Only a doubled mark toggles its flag. For example, "__a__" gives "a" underlined, while
          // a single "_" stays text.
          if (i + 1 < end && t[i + 1] == c) {
            flush();
            bool& flag = c == '_' ? style.underline : style.strike;
            flag = !flag;
            i += 2;
          } else {
            buf += c;
            ++i;
          }
          break;
        case '@': {
          // Unlike a note, a citation is matched inside notes too, and its brackets count nesting.
          const std::size_t close = opens_bracket(i) ? matching_bracket(i + 1) : kNone;
          if (close == kNone || close >= end) {
            buf += c;
            ++i;
            break;
          }
          flush();
          out.push_back(InlineNode{make_citation(t.substr(i + 2, close - i - 2))});
          i = close + 1;
          break;
        }
        case '!': {
          Figure fig;
          const std::size_t after = opens_bracket(i) ? match_figure(i, end, fig) : kNone;
          if (after == kNone) {
            buf += c;
            ++i;
            break;
          }
          flush();
          out.push_back(InlineNode{std::move(fig)});
          i = after;
          break;
        }
        case '*': {
          // Counts up to three stars: one toggles italic, two toggle bold, three toggle both. Four
          // stars act as three and then one. A star is never text, so a literal star must be
          // escaped, and escape_markup always escapes it.
          std::size_t k = 1;
          while (k < 3 && i + k < end && t[i + k] == '*') ++k;
          flush();
          if (k != 2) style.italic = !style.italic;
          if (k != 1) style.bold = !style.bold;
          i += k;
          break;
        }
        default:  // 0xE2: U+2028 or the start of some other character
          // All three bytes must lie inside the range. Otherwise 0xE2 is copied alone, and the
          // bytes after it follow in the next run, since continuation bytes are not special.
          if (t.substr(i, kLineBreak.size()) == kLineBreak && i + kLineBreak.size() <= end) {
            flush();
            out.push_back(InlineNode{LineBreak{}});
            i += kLineBreak.size();
          } else {
            buf += c;
            ++i;
          }
          break;
      }
    }
    // Any style still open at the range end simply ends there.
    flush();
  }

  std::string_view text_;
  // Texts that never reach a bracket or figure test never pay for the index.
  bool indexed_ = false;
  std::vector<std::pair<std::size_t, std::size_t>> pairs_;  // each unescaped "[" with its closing "]"
  std::vector<std::size_t> closes_;                         // every unescaped "]"
  std::vector<std::size_t> quotes_;                         // every unescaped double quote
};

}  // namespace

// Each call builds a new parser, so no index is shared between texts.
std::vector<InlineNode> parse(std::string_view text, bool notes) { return Parser(text).run(notes); }

// Figures and citations add nothing to the output, and styles are dropped. The inner call passes
// false, though a note cannot hold another note anyway.
void flatten(const std::vector<InlineNode>& nodes, std::string& out, bool with_notes) {
  for (const InlineNode& node : nodes) {
    if (const auto* text = std::get_if<Text>(&node.value)) {
      out += text->text;
    } else if (std::holds_alternative<LineBreak>(node.value)) {
      out += kLineBreak;
    } else if (const auto* note = std::get_if<Note>(&node.value); note && with_notes) {
      flatten(note->children, out, false);
    }
  }
}

std::string plain_text(std::string_view text) {
  std::string out;
  flatten(parse(text, true), out, true);
  return out;
}

// Skips space and the bytes tab through carriage return; only the first other byte decides.
bool starts_with_plain_word(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == ' ' || (byte >= '\t' && byte <= '\r')) continue;
    return byte < 0x80 && !kSpecial[byte];
  }
  return false;
}

namespace {

// For example, "**hi**^[x]" flattens to "hi" without the note, and that is what gets hashed. A
// text that is blank after trimming has no address.
std::optional<std::string> address_of(std::string_view text) {
  std::string flat;
  flatten(parse(text, true), flat, false);
  const std::string_view address = canonical::detail::trim_white(flat);
  if (address.empty()) return std::nullopt;
  return util::sha256_hex(address);
}

// Addresses are asked for again and again for the same paragraphs: each save places the looks of the
// open tab anew, and most of its paragraphs did not change. The addresses of the paragraphs seen last
// are kept under their whole texts, so a hit is exact.
class AddressMemo {
 public:
  std::optional<std::string> address(std::string_view text) {
    // Texts over 64 KiB bypass the cache and are hashed on every call.
    if (text.size() > kLongestKept) return address_of(text);
    std::string key(text);
    {
      const std::lock_guard hold(mutex_);
      if (const auto kept = kept_.find(key)) return *kept;
    }
    auto made = std::make_shared<const std::optional<std::string>>(address_of(text));
    // For example, a 100-byte text is counted as 2 * 100 + 192 = 392 bytes.
    const std::size_t bytes = 2 * key.size() + kPerEntry;  // the key: in the map and the order
    const std::lock_guard hold(mutex_);
    kept_.put(std::move(key), made, bytes);
    return *made;
  }

 private:
  static constexpr std::size_t kLongestKept = 64 << 10;
  static constexpr std::size_t kPerEntry = 192;  // the address, the nodes and the entry's own bytes
  std::mutex mutex_;
  // 1u << 16 is 65536 and 16u << 20 is 16 MiB, passed as the cache's two bounds.
  util::BoundedLru<std::string, const std::optional<std::string>> kept_{1u << 16, 16u << 20};
};

}  // namespace

std::optional<std::string> text_hash(std::string_view text) {
  // A function-local static is built once, with thread-safe initialisation, and is shared by all
  // callers.
  static AddressMemo memo;
  return memo.address(text);
}

void collect_citations(const std::vector<InlineNode>& nodes, std::vector<InlineCitation>& out) {
  for (const InlineNode& node : nodes) {
    if (const auto* c = std::get_if<Citation>(&node.value)) {
      out.push_back(InlineCitation{c->key, c->locator});
    } else if (const auto* note = std::get_if<Note>(&node.value)) {
      collect_citations(note->children, out);
    }
  }
}

std::vector<InlineCitation> citations_in(std::string_view text) {
  std::vector<InlineCitation> out;
  // Each line is parsed on its own, so no mark spans lines.
  canonical::detail::for_each_line(text, [&](std::string_view line) { collect_citations(parse(line, true), out); });
  return out;
}

// Consumes the nodes: figures are moved out, and the list is cleared at the end.
void collect_figures(std::vector<InlineNode>&& nodes, std::vector<Figure>& out) {
  for (InlineNode& node : nodes) {
    if (auto* f = std::get_if<Figure>(&node.value)) {
      out.push_back(std::move(*f));
    } else if (auto* note = std::get_if<Note>(&node.value)) {
      collect_figures(std::move(note->children), out);
    }
  }
  nodes.clear();
}

std::vector<Figure> figures_in(std::string_view text) {
  std::vector<Figure> out;
  canonical::detail::for_each_line(text, [&](std::string_view line) {
    // Empty lines and form-feed lines are skipped; for the others, only the second part of
    // canonical::line_body is parsed.
    if (line.empty() || line == "\f") return;
    collect_figures(parse(canonical::line_body(line).second, true), out);
  });
  return out;
}

}  // namespace kestle::inline_marks

namespace kestle::api {

// A paragraph with no address never equals a present `wanted`. With matches at 2 and 8 and hint 5,
// both distances are 3, so 2 wins. A hint beyond the list still picks the nearest match: with hint
// 100, index 8 is chosen.
std::optional<std::size_t> find_paragraph_by_hash(const std::vector<std::optional<std::string>>& hashes,
                                                  const std::optional<std::string>& wanted,
                                                  std::optional<std::size_t> hint) {
  if (!wanted) {
    if (hint && *hint < hashes.size()) return hint;
    return std::nullopt;
  }
  std::optional<std::size_t> best;
  std::size_t best_distance = 0;
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    if (hashes[i] != wanted) continue;
    if (!hint) return i;
    const std::size_t distance = i > *hint ? i - *hint : *hint - i;
    // Indices rise, so on an equal distance the earlier match already holds.
    if (!best || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace kestle::api

namespace kestle::docx {

// Stars and backslashes are always escaped; "@" and "^" only before "[", and "_" and "~" only when
// the next byte repeats them. For example, "__" becomes \__, which parses as two literal
// underscores. "a*b" becomes a\*b.
std::string escape_markup(std::string_view text) {
  std::string out;
  // Leaves room for about one escape in eight bytes before the string has to grow.
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    const bool escape =
        c == '*' || c == '\\' || ((c == '@' || c == '^') && next == '[') || ((c == '_' || c == '~') && next == c);
    if (escape) out += '\\';
    out += c;
  }
  return out;
}

std::string escape_link_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // "[" too: an unmatched one would otherwise keep a citation's brackets from closing.
    if (c == '\\' || c == '[' || c == ']' || c == '|') out += '\\';
    out += c;
  }
  return out;
}

// Underline and strike are closed before the emphasis change and opened after it. A combined
// change uses three stars, because separate "**" and "*" marks would read back as "***". For
// example, going from {underline, bold} to {} gives "__**", and going from {} to {italic, bold,
// underline} gives "***__".
std::string style_marks(const inline_marks::InlineStyle& previous, const inline_marks::InlineStyle& next) {
  std::string out;
  if (previous.underline && !next.underline) out += "__";
  if (previous.strike && !next.strike) out += "~~";
  const bool italic = previous.italic != next.italic;
  const bool bold = previous.bold != next.bold;
  if (italic && bold) {
    out += "***";
  } else if (bold) {
    out += "**";
  } else if (italic) {
    out += '*';
  }
  if (next.strike && !previous.strike) out += "~~";
  if (next.underline && !previous.underline) out += "__";
  return out;
}

}  // namespace kestle::docx
