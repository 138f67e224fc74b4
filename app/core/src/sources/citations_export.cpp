// The citation step of exports: each format's rewriting of the canonical text, line by line, with
// unchanged text copied in slices.
#include <algorithm>

#include "base/error.hpp"
#include "model/canonical.hpp"
#include "sources/citations.hpp"
#include "sources/import.hpp"

namespace kestle::sources {
namespace {

// Marks no position: an unclosed bracket or a figure that did not match.
constexpr std::size_t kNone = std::string_view::npos;

// Only 0-9 and a-f; uppercase hex fails the figure digest test.
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The brackets of one line as the inline parser pairs them: escapes fixed once, "[" with its "]".
class Brackets {
 public:
  // One pass: a backslash skips the next byte, so escaped brackets and quotes are neither paired
  // nor recorded; each "[" goes on a stack and takes the nearest following unclaimed "]". pairs_
  // grows in order of "[" position, so it stays sorted for matching; an unclosed "[" keeps kNone,
  // and a stray "]" is still recorded in closes_.
  explicit Brackets(std::string_view line) {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '\\') {
        ++i;
      } else if (c == '[') {
        open.push_back(pairs_.size());
        pairs_.emplace_back(i, kNone);
      } else if (c == ']') {
        closes_.push_back(i);
        if (!open.empty()) {
          pairs_[open.back()].second = i;
          open.pop_back();
        }
      } else if (c == '"') {
        quotes_.push_back(i);
      }
    }
  }
  // Binary search on the "[" position; kNone when at holds no recorded "[" or that "[" was never
  // closed.
  std::size_t matching(std::size_t at) const {
    auto it = std::lower_bound(pairs_.begin(), pairs_.end(), std::pair{at, std::size_t{0}});
    return it != pairs_.end() && it->first == at ? it->second : kNone;
  }
  // The first recorded position at or after from, or kNone.
  static std::size_t next_in(const std::vector<std::size_t>& v, std::size_t from) {
    auto it = std::lower_bound(v.begin(), v.end(), from);
    return it == v.end() ? kNone : *it;
  }
  std::vector<std::pair<std::size_t, std::size_t>> pairs_;
  std::vector<std::size_t> closes_, quotes_;
};

// Where a figure that starts at `at` ends, as the inline parser reads figures; kNone when it is none.
std::size_t figure_end(std::string_view t, std::size_t at, std::size_t end, const Brackets& b) {
  // Uses the first "]" at or after at + 2, whatever it is paired with, and it must lie before end.
  const std::size_t close = Brackets::next_in(b.closes_, at + 2);
  if (close == kNone || close >= end) return kNone;
  std::size_t p = close + 1;
  constexpr std::string_view prefix = "(sha256:";
  // After "]" must come "(sha256:" and exactly 64 lowercase hex digits; the end < p + 64 test
  // keeps the digit reads in bounds.
  if (t.substr(p, prefix.size()) != prefix) return kNone;
  p += prefix.size();
  if (end < p + 64) return kNone;
  for (std::size_t k = 0; k < 64; ++k) {
    if (!is_lower_hex(t[p + k])) return kNone;
  }
  p += 64;
  // A title needs at least one whitespace character, then a quote; the next recorded quote closes
  // it and must be followed at once by ")". E.g. a figure ending in 64 hex digits, a space and
  // "cap") ends just after that ")".
  if (p < end && t[p] != ')') {
    std::size_t q = p;
    while (q < end) {
      const auto [c, next] = canonical::detail::next_char(t, q);
      if (!canonical::detail::is_white(c)) break;
      q = next;
    }
    if (q == p || q >= end || t[q] != '"') return kNone;
    const std::size_t quote = Brackets::next_in(b.quotes_, q + 1);
    if (quote == kNone || quote + 1 >= end || t[quote + 1] != ')') return kNone;
    p = quote + 1;
  }
  // Without a title the ")" must follow the digits directly; the result is the index past it.
  if (p >= end || t[p] != ')') return kNone;
  return p + 1;
}

// Reads [begin, end) left to right; the recursive call for a footnote shares out, so footnote
// citations land in order between the citations around them.
void scan(std::string_view t, std::size_t begin, std::size_t end, bool in_note, const Brackets& b,
          std::vector<CitationSpan>& out) {
  std::size_t i = begin;
  while (i < end) {
    const char c = t[i];
    const bool opens = i + 1 < end && t[i + 1] == '[';
    if (c == '\\') {
      // Skips the escaped byte, as Brackets does.
      i += 2;
    } else if (c == '@' && opens) {
      const std::size_t close = b.matching(i + 1);
      // A "@[" whose "]" is unpaired or lies past end is no citation; only the "@" is skipped, so
      // the "[" is read again.
      if (close == kNone || close >= end) {
        ++i;
        continue;
      }
      out.push_back(CitationSpan{i, close + 1, in_note});
      i = close + 1;
    } else if (c == '^' && opens && !in_note) {
      const std::size_t close = b.matching(i + 1);
      if (close == kNone || close >= end) {
        ++i;
        continue;
      }
      // The footnote's inner text is scanned with in_note true, then scanning resumes after its
      // "]".
      scan(t, i + 2, close, true, b, out);
      i = close + 1;
    } else if (c == '!' && opens) {
      // A complete figure is skipped whole, so a "@[" in its text is no citation; an incomplete
      // one advances one byte.
      const std::size_t after = figure_end(t, i, end, b);
      i = after == kNone ? i + 1 : after;
    } else {
      ++i;
    }
  }
}

template <class Fn>
std::string rewrite_lines(std::string_view text, Fn&& line_fn) {
  std::string out;
  out.reserve(text.size());
  bool first = true;
  // Lines are rejoined with one "\n" between them and none before the first.
  canonical::detail::for_each_line(text, [&](std::string_view line) {
    if (!first) out += '\n';
    first = false;
    line_fn(line, out);
  });
  return out;
}

// Each line's citation spans replaced by what `write` puts for them; the text between is copied.
template <class Fn>
std::string rewrite_spans(std::string_view text, Fn&& write) {
  return rewrite_lines(text, [&](std::string_view line, std::string& o) {
    std::size_t at = 0;
    // Spans are ascending and disjoint, so span.start - at never wraps: each gap is copied, write
    // emits the replacement, and the tail after the last span is appended.
    for (const CitationSpan& span : find_citation_spans(line)) {
      o.append(line, at, span.start - at);
      write(span, line.substr(span.start, span.end - span.start), o);
      at = span.end;
    }
    o.append(line, at);
  });
}

// The first citation that the inline parser reads in a span's text.
std::optional<inline_marks::Citation> span_citation(std::string_view span) {
  // Returns the first Citation node of the parse; none when the span's text holds none.
  for (const inline_marks::InlineNode& n : inline_marks::parse(span, true)) {
    if (const auto* c = std::get_if<inline_marks::Citation>(&n.value)) return *c;
  }
  return std::nullopt;
}

}  // namespace

std::vector<CitationSpan> find_citation_spans(std::string_view line) {
  std::vector<CitationSpan> out;
  const Brackets b(line);
  scan(line, 0, line.size(), false, b, out);
  return out;
}

std::string escape_rendered(std::string_view text) {
  std::string out;
  // Markup escaping first, then a backslash before every "[" and "]", so rendered text placed
  // inside "^[...]" cannot pair with a bracket and close the footnote.
  for (char c : docx::escape_markup(text)) {
    if (c == '[' || c == ']') out += '\\';
    out += c;
  }
  return out;
}

std::string runs_to_markup(const Runs& runs, bool in_note) {
  // Each run is preceded by the marks that change the style from the previous run's, and a final
  // change back to the default InlineStyle follows the last run.
  std::string out;
  inline_marks::InlineStyle prev;
  for (const CitationRun& r : runs) {
    inline_marks::InlineStyle next;
    next.italic = r.italic;
    next.bold = r.bold;
    out += docx::style_marks(prev, next);
    out += in_note ? escape_rendered(r.text) : docx::escape_markup(r.text);
    prev = next;
  }
  out += docx::style_marks(prev, inline_marks::InlineStyle{});
  return out;
}

std::string bibliography_heading(std::string_view style) {
  // "Works Cited" for mla, "References" for the four listed ids, "Bibliography" for every other
  // id, chicago-author-date included.
  if (style == "mla") return "Works Cited";
  if (style == "apa" || style == "ieee" || style == "vancouver" || style == "harvard-cite-them-right")
    return "References";
  return "Bibliography";
}

std::string bibliography_section(const CitationState& state) {
  // Empty when nothing was rendered; otherwise a "# " heading on a new line and one line per
  // entry, escaped as body text.
  if (state.bibliography.empty()) return {};
  std::string out = "\n# " + bibliography_heading(state.style);
  for (const auto& [key, runs] : state.bibliography) out += "\n" + runs_to_markup(runs, false);
  return out;
}

std::string cite_for_latex(std::string_view text, const CitationState& state) {
  const std::vector<inline_marks::InlineCitation> cited = inline_marks::citations_in(text);
  // counter numbers spans across all lines, so span n is compared with the n-th citation of
  // citations_in.
  std::size_t counter = 0;
  std::string out = rewrite_spans(text, [&](const CitationSpan& span, std::string_view original, std::string& o) {
    const std::size_t n = counter++;
    // A span pairs with the n-th citation only when it is that citation; otherwise it stays as written.
    const std::optional<inline_marks::Citation> own = span_citation(original);
    const bool paired = n < state.citations.size() && n < cited.size() && own && own->key == cited[n].key;
    // A span that does not pair, or whose citation rendered as none, is copied unchanged.
    if (!paired || !state.citations[n]) {
      o += original;
    } else if (span.in_note || !state.note_style) {
      o += runs_to_markup(*state.citations[n], span.in_note);
    } else {
      o += "^[" + runs_to_markup(*state.citations[n], true) + "]";
    }
  });
  return out + bibliography_section(state);
}

std::string cite_in_text(std::string_view text, const CitationState& state) {
  std::string out;
  // No rendered text is inserted; under a note style each body citation is wrapped as "^[...]"
  // around its original text, and one already in a footnote stays as written.
  if (state.note_style) {
    out = rewrite_spans(text, [](const CitationSpan& span, std::string_view original, std::string& o) {
      o += span.in_note ? std::string(original) : "^[" + std::string(original) + "]";
    });
  } else {
    out = std::string(text);
  }
  return out + bibliography_section(state);
}

std::string cite_for_typst(std::string_view text, std::string_view style) {
  // Probes the style: a throwaway book is cited with locator "33", and labels_pages is set when
  // the output contains "p. 33" with a plain or no-break space.
  bool labels_pages = false;
  {
    const ParseResult probe = parse_sources("@book{probe, author = {Probe, A.}, title = {Probe}, year = {2000}}");
    const inline_marks::InlineCitation c{"probe", "33"};
    const RenderedCitations r = render_citations(probe.entries, style, std::span(&c, 1));
    if (!r.citations.empty() && r.citations[0]) {
      const std::string plain = runs_text(*r.citations[0]);
      labels_pages = plain.find("p. 33") != std::string::npos || plain.find("p.\u00a033") != std::string::npos;
    }
  }
  return rewrite_spans(text, [&](const CitationSpan&, std::string_view original, std::string& o) {
    const std::optional<inline_marks::Citation> c = span_citation(original);
    // Spans with no citation or no locator are copied unchanged.
    if (!c || !c->locator) {
      o += original;
      return;
    }
    std::string_view loc = canonical::detail::trim_white(*c->locator);
    std::string lower(loc);
    for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    std::optional<std::string> value;
    std::string locator;
    bool matched = false;
    // Only page prefixes are stripped, plurals first; e.g. "pp. 12-14" gives value "12-14".
    for (std::string_view prefix : {"pp.", "p.", "pages", "page"}) {
      if (std::string_view(lower).starts_with(prefix)) {
        value = std::string(canonical::detail::trim_white(loc.substr(prefix.size())));
        matched = true;
        break;
      }
    }
    // With no page prefix: an empty locator stays empty, one starting with a non-digit (such as
    // "ch. 3") is passed through whole, and one starting with a digit becomes the value.
    if (!matched) {
      if (loc.empty()) {
        locator.clear();
      } else if (!(loc.front() >= '0' && loc.front() <= '9')) {
        locator = std::string(loc);
      } else {
        value = std::string(loc);
      }
    }
    if (value) {
      // When the style labels pages, a value containing "-", an en dash or "," gets "pp.", any
      // other "p."; e.g. "12-14" becomes "pp. 12-14" and "7" becomes "p. 7". Otherwise the bare
      // value is used.
      if (labels_pages) {
        const bool plural = value->find('-') != std::string::npos || value->find("\u2013") != std::string::npos ||
                            value->find(',') != std::string::npos;
        locator = std::string(plural ? "pp." : "p.") + " " + *value;
      } else {
        locator = *value;
      }
    }
    // Key and locator are escaped as link text and joined by "|".
    o += "@[" + docx::escape_link_text(c->key) + "|" + docx::escape_link_text(locator) + "]";
  });
}

std::string cite_with_labels(std::string_view text, const SourceLibrary& library) {
  return rewrite_spans(text, [&](const CitationSpan& span, std::string_view original, std::string& o) {
    const std::optional<inline_marks::Citation> c = span_citation(original);
    // Only keys the library lacks are replaced, by "(key)"; footnote escaping is used inside
    // footnotes.
    if (c && !library.contains(c->key)) {
      const std::string label = "(" + c->key + ")";
      o += span.in_note ? escape_rendered(label) : docx::escape_markup(label);
    } else {
      o += original;
    }
  });
}

ExportCitations export_citations(const std::filesystem::path& project, std::optional<std::string_view> style,
                                 std::string_view text, std::string_view format) {
  ExportCitations out;
  SourceLibrary library;
  // A failed load leaves library empty and adds a warning; the export goes on.
  try {
    library = load(project);
  } catch (const Error& e) {
    out.warnings.push_back("this project's sources could not be read, so citations show their keys: " + e.text());
  }
  out.state = prepare_citations(library, style, text);
  // Added whenever the text cites something but no state came out, so after a failed load it
  // follows the first warning.
  if (!out.state && !inline_marks::citations_in(text).empty()) {
    out.warnings.push_back("this text cites sources, and the project has none yet, so citations show their keys");
  }
  if (out.state) {
    // One warning per missing key, in first-seen order.
    for (const std::string& key : out.state->missing) {
      out.warnings.push_back("@[" + key + "] is cited but is not in this project's sources, so it is shown as its key");
    }
  }
  // "pdf" rewrites for typst and then labels unknown keys, with or without a state; "docx" uses
  // cite_in_text; every other format, "tex", "html" and "epub" included, uses cite_for_latex.
  // Without a state, docx and the other formats keep the text unchanged.
  if (format == "pdf") {
    out.text = cite_with_labels(cite_for_typst(text, style.value_or(kDefaultStyle)), library);
  } else if (format == "docx") {
    out.text = out.state ? cite_in_text(text, *out.state) : std::string(text);
  } else {
    out.text = out.state ? cite_for_latex(text, *out.state) : std::string(text);
  }
  return out;
}

}  // namespace kestle::sources
