// Citations rendered through the CSL processor, the source list and the style table.
#include "sources/citations.hpp"

#include <algorithm>
#include <array>

#include "base/util_json.hpp"

namespace kestle::sources {
namespace {

// Lowers only ASCII A–Z by adding 32 and keeps every other byte, UTF-8 sequences such as "§"
// included, so the result has the same length and byte offsets as the input, which parse_locator
// relies on.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

// Strips only space, tab, newline and carriage return from both ends; an all-blank input gives an
// empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// "12 : 34" between ASCII digits becomes "12: 34"; the run's first character stays.
std::string tidy_colons(std::string s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Skips the space before the colon when digit, space, colon, space, digit meet here; e.g. "12
    // : 34" copies "12", skips index 2, then copies ": 34". The i > 0 test keeps a leading space,
    // and i + 3 < size keeps the lookahead reads in bounds.
    if (i > 0 && s[i] == ' ' && digit(s[i - 1]) && i + 3 < s.size() + 0 && s[i + 1] == ':' && s[i + 2] == ' ' &&
        digit(s[i + 3])) {
      continue;
    }
    out += s[i];
  }
  return out;
}

}  // namespace

// Falls back to kDefaultStyle for an unknown id; if that lookup also fails the style stays null
// and note is false, so callers must check the pointer before rendering.
StyleChoice style_or_default(std::string_view id) {
  const csl::Style* style = csl::find_style(id);
  if (!style) style = csl::find_style(kDefaultStyle);
  return StyleChoice{style, style && csl::is_note_style(*style)};
}

csl::Locator parse_locator(std::string_view locator) {
  // The first matching prefix wins, so "pages" must precede "page" and "chapters" precede
  // "chapter"; otherwise "pages 3" would match "page" and leave "s 3" as the value.
  static const std::array<std::pair<std::string_view, std::string_view>, 23> prefixes = {{
      {"pp.", "page"},
      {"p.", "page"},
      {"pages", "page"},
      {"page", "page"},
      {"chapters", "chapter"},
      {"chapter", "chapter"},
      {"chap.", "chapter"},
      {"ch.", "chapter"},
      {"sections", "section"},
      {"section", "section"},
      {"sec.", "section"},
      {"§§", "section"},
      {"§", "section"},
      {"paragraphs", "paragraph"},
      {"paragraph", "paragraph"},
      {"para.", "paragraph"},
      {"¶¶", "paragraph"},
      {"¶", "paragraph"},
      {"lines", "line"},
      {"line", "line"},
      {"l.", "line"},
      {"volumes", "volume"},
      {"volume", "volume"},
  }};
  // Tried only after every prefix of the table has failed.
  static constexpr std::pair<std::string_view, std::string_view> vol = {"vol.", "volume"};
  const std::string_view t = trim(locator);
  // Prefixes are matched on the lowered copy, but the value is cut from the original trimmed text
  // at the same offset, so "Chap. IV" gives chapter "IV" with its case kept.
  const std::string lower = ascii_lower(t);
  auto try_prefix = [&](std::string_view prefix, std::string_view kind) -> std::optional<csl::Locator> {
    if (!std::string_view(lower).starts_with(prefix)) return std::nullopt;
    return csl::Locator{std::string(kind), std::string(trim(t.substr(prefix.size())))};
  };
  for (const auto& [prefix, kind] : prefixes) {
    if (auto l = try_prefix(prefix, kind)) return *l;
  }
  if (auto l = try_prefix(vol.first, vol.second)) return *l;
  // Text with no known prefix, such as "12-14" or an empty string, becomes a page locator of the
  // whole trimmed text.
  return csl::Locator{"page", std::string(t)};
}

// Merges adjacent runs whose italic and bold flags are equal and skips empty ones; a Run's link is
// not carried into CitationRun.
Runs flatten(const csl::Rich& rich) {
  Runs out;
  for (const csl::Run& r : rich) {
    if (r.text.empty()) continue;
    if (!out.empty() && out.back().italic == r.italic && out.back().bold == r.bold) {
      out.back().text += r.text;
    } else {
      out.push_back(CitationRun{r.text, r.italic, r.bold});
    }
  }
  // Colons are tidied after merging, so a pattern split across two runs with equal flags is
  // caught, while one split across runs with different flags is not.
  for (CitationRun& r : out) r.text = tidy_colons(std::move(r.text));
  return out;
}

std::string runs_text(const Runs& runs) {
  std::string out;
  for (const CitationRun& r : runs) out += r.text;
  return out;
}

RenderedCitations render_citations(const SourceLibrary& library, std::string_view style,
                                   std::span<const inline_marks::InlineCitation> citations) {
  const StyleChoice choice = style_or_default(style);
  RenderedCitations out;
  out.note_style = choice.note;
  // The items of the cited entries, one per key.
  std::vector<std::pair<std::string, csl::Item>> items;
  std::vector<csl::Cite> requests;
  std::vector<bool> found;
  // First pass: one found flag per citation, and one item per distinct key the library has, so a
  // key cited three times is converted once.
  items.reserve(citations.size());
  for (const inline_marks::InlineCitation& c : citations) {
    const SourceEntry* entry = library.find(c.key);
    found.push_back(entry != nullptr);
    if (!entry) continue;
    auto it = std::find_if(items.begin(), items.end(), [&](const auto& p) { return p.first == c.key; });
    if (it == items.end()) items.emplace_back(c.key, csl::item_from_entry(c.key, *entry));
  }
  // Second pass: one request per found citation, in text order. Each Cite points into items, which
  // no longer grows, so the pointers stay valid through rendering.
  for (const inline_marks::InlineCitation& c : citations) {
    auto it = std::find_if(items.begin(), items.end(), [&](const auto& p) { return p.first == c.key; });
    if (it == items.end()) continue;
    csl::Cite cite{&it->second, std::nullopt};
    if (c.locator) cite.locator = parse_locator(*c.locator);
    requests.push_back(std::move(cite));
  }
  csl::Rendered rendered;
  // With no style or no requests, rendered stays empty and every citation comes out as none.
  if (choice.style && !requests.empty()) rendered = csl::render(*choice.style, requests);
  // next walks the requests in step with the found citations, since rendered.citations has one
  // entry per request; e.g. citations [a, missing, a] give requests [a, a], so citation 0 takes
  // rendered 0 and citation 2 takes rendered 1.
  std::size_t next = 0;
  for (std::size_t i = 0; i < citations.size(); ++i) {
    if (found[i]) {
      if (next < rendered.citations.size()) {
        out.citations.push_back(flatten(rendered.citations[next]));
      } else {
        out.citations.push_back(std::nullopt);
      }
      ++next;
    } else {
      out.citations.push_back(std::nullopt);
      // Linear search keeps missing in first-seen order with no repeats.
      if (std::find(out.missing.begin(), out.missing.end(), citations[i].key) == out.missing.end()) {
        out.missing.push_back(citations[i].key);
      }
    }
  }
  // The bibliography keeps the processor's order and its item ids as keys.
  for (const auto& [key, rich] : rendered.bibliography) out.bibliography.emplace_back(key, flatten(rich));
  return out;
}

std::optional<CitationState> prepare_citations(const SourceLibrary& library, std::optional<std::string_view> style,
                                               std::string_view text) {
  const std::vector<inline_marks::InlineCitation> citations = inline_marks::citations_in(text);
  // Returns none before any rendering when nothing is cited or the library is empty.
  if (citations.empty() || library.empty()) return std::nullopt;
  // The id is stored as requested, even when style_or_default falls back for it.
  const std::string id(style.value_or(kDefaultStyle));
  RenderedCitations r = render_citations(library, id, citations);
  return CitationState{library,     id, std::move(r.citations), std::move(r.bibliography), std::move(r.missing),
                       r.note_style};
}

// ---- The list ----

std::string render_entries(std::string_view key, const SourceEntry& entry) {
  // Always uses the default style with one cite and no locator, keeping only the first
  // bibliography entry as plain text; empty when the style or the entry is unavailable.
  const StyleChoice choice = style_or_default(kDefaultStyle);
  if (!choice.style) return {};
  const csl::Item item = csl::item_from_entry(key, entry);
  const csl::Cite cite{&item, std::nullopt};
  const csl::Rendered r = csl::render(*choice.style, std::span<const csl::Cite>(&cite, 1));
  if (r.bibliography.empty()) return {};
  return runs_text(flatten(r.bibliography.front().second));
}

std::vector<SourceSummary> list(const SourceLibrary& library) {
  std::vector<SourceSummary> out;
  for (const auto& [key, entry] : library.items()) {
    SourceSummary s;
    s.key = key;
    s.kind = entry.kind;
    if (entry.title) s.title = plain_title(entry.title->value);
    // Joins each author's name field with ", ".
    for (const Person& p : entry.author) {
      if (!s.authors.empty()) s.authors += ", ";
      s.authors += p.name;
    }
    if (entry.date) s.year = entry.date->year;
    s.reference = render_entries(key, entry);
    out.push_back(std::move(s));
  }
  // Year none sorts first: if only a lacks a year, !a.year makes a first; if only b lacks one, the
  // test is false. The key tie-break makes the order total.
  std::stable_sort(out.begin(), out.end(), [](const SourceSummary& a, const SourceSummary& b) {
    if (a.authors != b.authors) return a.authors < b.authors;
    if (a.year != b.year) return !a.year || (b.year && *a.year < *b.year);
    return a.key < b.key;
  });
  return out;
}

nlohmann::json summaries_to_json(const std::vector<SourceSummary>& summaries) {
  nlohmann::json out = nlohmann::json::array();
  for (const SourceSummary& s : summaries) {
    nlohmann::json o = nlohmann::json::object();
    util::json_put_str(o, "authors", s.authors);
    util::json_put_str(o, "key", s.key);
    util::json_put_str(o, "kind", s.kind);
    util::json_put_str(o, "reference", s.reference);
    util::json_put_str(o, "title", s.title);
    // An absent year is written as JSON null, not omitted.
    o["year"] = s.year ? nlohmann::json(*s.year) : nlohmann::json(nullptr);
    out.push_back(std::move(o));
  }
  return out;
}

// Only chicago-author-date is marked default, matching kDefaultStyle.
const std::vector<CitationStyle> kCitationStyles = {
    {"chicago-author-date", "Chicago (author\u2013date)", true},
    {"chicago-notes", "Chicago (notes and bibliography)", false},
    {"apa", "APA", false},
    {"mla", "MLA", false},
    {"harvard-cite-them-right", "Harvard", false},
    {"modern-humanities-research-association", "MHRA (notes)", false},
    {"ieee", "IEEE (numbered)", false},
    {"vancouver", "Vancouver (numbered)", false},
};

// One object per style with default, id and name, in table order.
nlohmann::json citation_styles_reply() {
  nlohmann::json out = nlohmann::json::array();
  for (const CitationStyle& s : kCitationStyles) {
    nlohmann::json o = nlohmann::json::object();
    util::json_put_bool(o, "default", s.is_default);
    util::json_put_str(o, "id", s.id);
    util::json_put_str(o, "name", s.name);
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace kestle::sources
