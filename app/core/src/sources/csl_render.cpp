// Rendering: the CSL elements walked over one item at a time, with positions, numbering and
// disambiguation worked out over the whole list of citations first.
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "sources/csl_engine.hpp"

namespace kestle::csl {
namespace {

// A run while rendering: `nocase` text keeps its case through text-case.
struct R {
  // Text in UTF-8. Runs with empty text are skipped by empty, last_char, closes_quote and finish,
  // so a run holding nothing does no harm.
  std::string text;
  bool italic = false;
  bool bold = false;
  bool nocase = false;
  // Target of a hyperlink. Runs whose links differ are never merged by append or finish.
  std::string link;
  bool closing_quote = false;  // the style's own closing quotation mark
};
using Out = std::vector<R>;

// Whether the output ends with a closing double quotation mark, the style's or the text's own.
bool closes_quote(const Out& o) {
  // Empty trailing runs are passed over so they cannot hide the mark. The test is on bytes, so it
  // finds the three-byte UTF-8 form of U+201D whether it came from the close-quote term or from
  // the item's own text.
  for (auto it = o.rbegin(); it != o.rend(); ++it) {
    if (!it->text.empty()) return std::string_view(it->text).ends_with("\u201d");
  }
  return false;
}

// Output with no runs, or with only empty runs, counts as empty. Groups, children and decorate all
// treat such output as nothing rendered.
bool empty(const Out& o) {
  for (const R& r : o) {
    if (!r.text.empty()) return false;
  }
  return true;
}

// Joins the runs without their formatting. Sort keys, disambiguation and
// subsequent-author-substitute compare this, so renderings that differ only in italics or links
// compare equal.
std::string text_of(const Out& o) {
  std::string s;
  for (const R& r : o) s += r.text;
  return s;
}

// The last character of what is written so far, and removing or inserting before it.
char last_char(const Out& o) {
  // Gives the last byte of the last non-empty run, or 0 when nothing is written yet. After a
  // multibyte character this is a continuation byte, which none of append's ASCII punctuation
  // tests match.
  for (auto it = o.rbegin(); it != o.rend(); ++it) {
    if (!it->text.empty()) return it->text.back();
  }
  return 0;
}

// Appends with the usual punctuation tidying: no doubled period or comma, a period after "?", "!",
// ";" or ":" dropped, and (where the locale says) a period or comma moved inside a closing quotation
// mark unless the quoted text already ends in a mark that stands for it.
void append(Out& out, Out piece, bool punct_in_quote) {
  // Only the first non-empty run of the piece is tidied. Punctuation further inside the piece is
  // left alone.
  std::size_t first = 0;
  while (first < piece.size() && piece[first].text.empty()) ++first;
  if (first < piece.size()) {
    std::string& t = piece[first].text;
    const char prev = last_char(out);
    const char next = t[0];
    // For example, if out ends in "etc." and the piece starts with ". ", the leading period is
    // dropped. A leading space after a trailing space is dropped too, so delimiters and affixes
    // never double a space.
    if ((next == '.' && (prev == '.' || prev == '?' || prev == '!')) ||
        ((prev == ';' || prev == ':') && (next == '.' || next == ':' || next == ';')) || (next == ',' && prev == ',') ||
        (next == ';' && prev == ';') || (next == ':' && prev == ':') || (next == ' ' && prev == ' ')) {
      t.erase(0, 1);
    } else if (punct_in_quote && (next == '.' || next == ',') && closes_quote(out)) {
      // The last character inside the quotation mark, which may end an earlier run.
      char quoted = 0;
      auto closing = out.rend();
      for (auto it = out.rbegin(); it != out.rend(); ++it) {
        if (it->text.empty()) continue;
        // In the run holding the closing mark, which is the first non-empty run met from the end,
        // the quoted character sits just before the mark's three bytes. In earlier runs it is
        // their last byte. If the mark is the whole run, at is 0 and the search moves back a run.
        const std::size_t at = closing == out.rend() ? it->text.size() - std::strlen("\u201d") : it->text.size();
        if (closing == out.rend()) closing = it;
        if (at > 0) {
          quoted = it->text[at - 1];
          break;
        }
      }
      // Example: for "Why?" followed by ".", the "?" stands for the period, so nothing is inserted
      // and the period is simply dropped. For "Title" followed by ",", the comma moves in, giving
      // "Title,”".
      const bool stands_for_it = quoted == '?' || quoted == '!' || quoted == next || (next == '.' && quoted == ',');
      // closing still points at the run holding the mark, so the character goes in right before
      // the mark's bytes.
      if (!stands_for_it) closing->text.insert(closing->text.size() - std::strlen("\u201d"), 1, next);
      t.erase(0, 1);
      // A second period or comma right behind the first (as in ".,") is dropped as well.
      if (!t.empty() && (t[0] == '.' || t[0] == ',')) t.erase(0, 1);
    }
  }
  // A run is merged into the last output run when all five formatting fields match, which keeps
  // the output short. Empty runs of the piece are not stored.
  for (R& r : piece) {
    if (r.text.empty()) continue;
    if (!out.empty() && out.back().italic == r.italic && out.back().bold == r.bold && out.back().nocase == r.nocase &&
        out.back().link == r.link && out.back().closing_quote == r.closing_quote) {
      out.back().text += r.text;
    } else {
      out.push_back(std::move(r));
    }
  }
}

// An empty string gives an empty output rather than a run with no text, so an absent prefix,
// suffix or term adds nothing.
Out plain_out(std::string text) {
  Out o;
  if (!text.empty()) o.push_back(R{std::move(text)});
  return o;
}

// A formattable value: braced parts keep their case, "$...$" stays as written, escapes resolved.
Out formattable_out(std::string_view v) {
  Out o;
  std::string cur;
  bool nocase = false;
  // Brace depth. Only the outermost braces switch nocase, and the braces themselves are not
  // output, so "{a {b} c}" becomes the single nocase run "a b c".
  int depth = 0;
  auto flush = [&] {
    if (!cur.empty()) o.push_back(R{cur, false, false, nocase});
    cur.clear();
  };
  for (std::size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    // A backslash takes the next character literally, so "\{" yields a brace as text. A lone
    // trailing backslash falls through and is kept as text.
    if (c == '\\' && i + 1 < v.size()) {
      cur += v[++i];
    } else if (c == '{') {
      if (depth++ == 0) {
        flush();
        nocase = true;
      }
    } else if (c == '}' && depth > 0) {
      if (--depth == 0) {
        flush();
        nocase = false;
      }
    } else if (c == '$') {
      // Math between dollar signs, dollars included, becomes its own nocase run. Example: "x $a^b$
      // y" gives "x ", then "$a^b$" as nocase, then " y". With no closing dollar, the rest of the
      // value is taken.
      const std::size_t end = v.find('$', i + 1);
      flush();
      const bool was = nocase;
      nocase = true;
      cur = std::string(v.substr(i, end == std::string_view::npos ? std::string_view::npos : end + 1 - i));
      flush();
      nocase = was;
      // On an unclosed dollar, i jumps to the end so the loop stops. Otherwise the loop's ++i
      // steps past the closing dollar.
      i = end == std::string_view::npos ? v.size() : end;
    } else {
      cur += c;
    }
  }
  // Text inside a brace that is never closed is still flushed here, as nocase.
  flush();
  return o;
}

// ---- Text case ------------------------------------------------------------------------------------

std::u32string u32(std::string_view s) {
  // Decodes to code points so that case changes work per character rather than per byte.
  std::u32string out;
  for (char32_t c : sources::to_chars(s)) out += c;
  return out;
}
// Encodes each code point separately through ICU, appending to out.
std::string utf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    icu::UnicodeString u(static_cast<UChar32>(c));
    u.toUTF8String(out);
  }
  return out;
}
// Classification and case mapping come from ICU's single-code-point functions, so each character
// maps to exactly one character.
bool is_alpha(char32_t c) { return u_isalpha(static_cast<UChar32>(c)); }
char32_t up(char32_t c) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); }
char32_t down(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }

bool is_stop_word(const std::u32string& w) {
  // Articles, conjunctions and prepositions, whatever their length.
  static const std::set<std::string> words = {"a",          "across",    "afore",     "after",   "against",
                                              "along",      "alongside", "amid",      "amidst",  "among",
                                              "amongst",    "an",        "and",       "anenst",  "apropos",
                                              "apud",       "around",    "as",        "aside",   "astride",
                                              "at",         "athwart",   "atop",      "barring", "before",
                                              "behind",     "below",     "beneath",   "beside",  "besides",
                                              "between",    "beyond",    "but",       "by",      "circa",
                                              "despite",    "down",      "during",    "except",  "for",
                                              "forenenst",  "from",      "in",        "inside",  "into",
                                              "lest",       "modulo",    "near",      "nor",     "notwithstanding",
                                              "of",         "off",       "on",        "onto",    "opposite",
                                              "or",         "out",       "outside",   "over",    "per",
                                              "pro",        "qua",       "regarding", "sans",    "since",
                                              "so",         "than",      "the",       "through", "throughout",
                                              "till",       "to",        "toward",    "towards", "under",
                                              "underneath", "unlike",    "until",     "up",      "upon",
                                              "versus",     "via",       "with",      "within",  "without",
                                              "yet"};
  // The word is lowercased before lookup, so "The" and "THE" both match. A word with an apostrophe
  // is looked up whole, apostrophe included.
  std::u32string lower;
  for (char32_t c : w) lower += down(c);
  return words.contains(utf8(lower));
}

// Carries word position across runs, so one text-case pass over several runs behaves as it would
// on the joined text. text_case starts a fresh state on each call.
struct CaseState {
  bool at_start = true;      // before the first word of the whole text
  bool after_colon = false;  // a word after ":" starts a subtitle
};

// A nocase run still moves the state forward. A braced first word therefore counts as the first
// word even though it is left as written.
std::string apply_case(std::string_view text, std::string_view mode, CaseState& st, bool nocase) {
  std::u32string s = u32(text);
  if (mode == "lowercase") {
    if (!nocase)
      for (char32_t& c : s) c = down(c);
  } else if (mode == "uppercase") {
    if (!nocase)
      for (char32_t& c : s) c = up(c);
  } else if (mode == "capitalize-first" || mode == "sentence") {
    // Only the first letter of the first run that holds a letter is raised. "sentence" is handled
    // the same way, so the rest of the text keeps its case.
    for (char32_t& c : s) {
      if (is_alpha(c)) {
        if (st.at_start && !nocase) c = up(c);
        st.at_start = false;
        break;
      }
    }
  } else if (mode == "capitalize-all" || mode == "title") {
    std::size_t i = 0;
    while (i < s.size()) {
      if (!is_alpha(s[i])) {
        // After ":", "?" or "!" the next word counts as first, so a subtitle starts with a capital
        // even when that word is a stop word.
        if (s[i] == ':' || s[i] == '?' || s[i] == '!') st.after_colon = true;
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < s.size() && (is_alpha(s[j]) || s[j] == '\'' || s[j] == U'\u2019')) ++j;
      const std::u32string word = s.substr(i, j - i);
      // A word with an uppercase letter after its first, such as "iPhone" or "DNA", is left
      // untouched in both modes.
      bool has_inner_upper = false;
      for (std::size_t k = 1; k < word.size(); ++k)
        has_inner_upper = has_inner_upper || (up(word[k]) == word[k] && down(word[k]) != word[k]);
      const bool first = st.at_start || st.after_colon;
      // The last word is capitalised too, but a run cannot see the end of the text; stop words stay lower.
      if (!nocase && !has_inner_upper && (mode == "capitalize-all" || first || !is_stop_word(word))) {
        s[i] = up(s[i]);
      }
      st.at_start = false;
      st.after_colon = false;
      i = j;
    }
  }
  return utf8(s);
}

// An empty mode leaves the output as it is. All runs share one CaseState.
void text_case(Out& o, std::string_view mode) {
  if (mode.empty()) return;
  CaseState st;
  for (R& r : o) r.text = apply_case(r.text, mode, st, r.nocase);
}

// ---- Numbers ------------------------------------------------------------------------------------

bool is_digits(std::string_view s) {
  // Only ASCII digits count, and an empty string is not digits.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// CSL's numeric test: numbers with optional letter affixes, joined by "-", "–", ",", "&" or "and".
bool is_numeric(std::string_view v) {
  if (v.empty()) return false;
  std::string s(v);
  // Each separator becomes a space before tokenising. Example: "12-14, 17a" becomes "12 14  17a",
  // three tokens.
  for (std::string_view sep : {"\u2013", "&", ",", "-", " and "}) {
    std::size_t at;
    while ((at = s.find(sep)) != std::string::npos) s.replace(at, sep.size(), " ");
  }
  bool any = false;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i == s.size()) break;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    std::string_view tok(s.data() + i, j - i);
    // Each token must be letters, then at least one digit, then letters, and nothing else. "A12",
    // "12b" and "S3a" pass. "iv" fails because it has no digit, and "1.2" fails because of the
    // period.
    std::size_t k = 0;
    while (k < tok.size() && std::isalpha(static_cast<unsigned char>(tok[k]))) ++k;
    std::size_t d = k;
    while (d < tok.size() && std::isdigit(static_cast<unsigned char>(tok[d]))) ++d;
    if (d == k) return false;
    std::size_t e = d;
    while (e < tok.size() && std::isalpha(static_cast<unsigned char>(tok[e]))) ++e;
    if (e != tok.size()) return false;
    any = true;
    i = j;
  }
  // A value made only of separators and spaces has no token, so it is not numeric.
  return any;
}

bool is_plural_value(std::string_view v) {
  // Any range or list separator makes the value plural: "12-14" and "3 and 4" are plural, "12" is
  // not. The parts are not checked to be numbers.
  return v.find('-') != std::string_view::npos || v.find("\u2013") != std::string_view::npos ||
         v.find(',') != std::string_view::npos || v.find('&') != std::string_view::npos ||
         v.find(" and ") != std::string_view::npos;
}

std::string roman(long n) {
  // Zero, negatives and values of 4000 or more stay in digits. Otherwise the greedy table gives
  // lowercase numerals: 1994 becomes m, cm, xc, iv, that is "mcmxciv".
  if (n <= 0 || n >= 4000) return std::to_string(n);
  static const std::pair<int, const char*> t[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                                                  {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                                                  {5, "v"},    {4, "iv"},   {1, "i"}};
  std::string out;
  for (const auto& [v, s] : t) {
    while (n >= v) {
      out += s;
      n -= v;
    }
  }
  return out;
}

// Page ranges as the style's page-range-format asks.
std::string page_range(std::string_view first, std::string_view last, std::string_view format) {
  // Compression needs both ends to be all digits of equal length. Otherwise the last page is
  // returned as written, except that "expanded" fills a shorter last page from the first page's
  // leading digits: 321 and 28 give "328".
  if (format.empty() || !is_digits(first) || !is_digits(last) || last.size() != first.size()) {
    if (format == "expanded" && is_digits(first) && is_digits(last) && last.size() < first.size()) {
      return std::string(first.substr(0, first.size() - last.size())) + std::string(last);
    }
    return std::string(last);
  }
  // Keeps the last page from its first digit that differs from the first page, but always at least
  // keep digits. For 1234 and 1239: with keep 1, start = min(3, 3) = 3, giving "9". With keep 2,
  // start = min(3, 2) = 2, giving "39".
  auto minimal = [&](std::size_t keep) {
    std::size_t i = 0;
    while (i < first.size() && first[i] == last[i]) ++i;
    const std::size_t start = std::min(i, last.size() > keep ? last.size() - keep : 0);
    return std::string(last.substr(start));
  };
  // With equal lengths, the last page is already the expanded number.
  if (format == "expanded") return std::string(last);
  if (format == "minimal") return minimal(1);
  if (format == "minimal-two") return minimal(2);
  // Example 101–108: 101 % 100 = 1, which is below 10, so the result is "8". Example 321–328 gives
  // "28". Example 1496–1504: minimal(2) is "504", which has three digits, so "1504" is shown in
  // full, except under chicago-16, where "504" stays.
  if (format == "chicago" || format == "chicago-15" || format == "chicago-16") {
    const long f = std::stol(std::string(first));
    // Below 100, or at a multiple of 100, the last page is shown in full: 100–104 stays "104".
    if (f < 100 || f % 100 == 0) return std::string(last);
    if (f % 100 < 10) return minimal(1);
    if (format != "chicago-16" && first.size() == 4) {
      const std::string m = minimal(2);
      return m.size() >= 3 ? std::string(last) : m;
    }
    return minimal(2);
  }
  return std::string(last);
}

// Splits the value at commas and formats each range on its own, with delimiter between the first
// page and the formatted last one. Example with chicago: "321-328, 400" becomes "321–28, 400". The
// space after a comma stays with the next part.
std::string format_pages(std::string_view v, std::string_view format, std::string_view delimiter) {
  std::string out;
  std::size_t i = 0;
  while (i < v.size()) {
    const std::size_t comma = v.find(',', i);
    std::string_view part = v.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i);
    std::size_t dash = part.find('-');
    // A hyphen is looked for first. Failing that, an en dash, which is three bytes in UTF-8.
    std::size_t dash_len = 1;
    if (dash == std::string_view::npos) {
      dash = part.find("\u2013");
      dash_len = 3;
    }
    if (dash != std::string_view::npos) {
      // Spaces around both ends are trimmed, so "12 - 14" comes out as "12–14".
      std::string_view a = part.substr(0, dash), b = part.substr(dash + dash_len);
      while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
      while (!a.empty() && a.front() == ' ') a.remove_prefix(1);
      while (!b.empty() && b.front() == ' ') b.remove_prefix(1);
      while (!b.empty() && b.back() == ' ') b.remove_suffix(1);
      out += std::string(a) + std::string(delimiter) + page_range(a, b, format);
    } else {
      out += part;
    }
    if (comma == std::string_view::npos) break;
    out += ',';
    i = comma + 1;
  }
  return out;
}

// ---- Rendering context ---------------------------------------------------------------------------

bool explicit_year_suffix(const Style& style) {
  // True when any node in the style names a variable containing "year-suffix". In that case date()
  // leaves the suffix to the style rather than adding it after the year.
  return style.root.find_node([](const pugi::xml_node& n) {
    return std::string_view(n.attribute("variable").value()).find("year-suffix") != std::string_view::npos;
  });
}

// ibid means the same item as the citation just before, with the same locator or none. subsequent
// means any later citation of an item already cited.
enum class Position { first, subsequent, ibid, ibid_with_locator };

// Joins family and given name with a control character as separator. This gives the key used in
// expanded_names.
std::string person_key(const Name& n) { return n.family + '\x1f' + n.given; }

// The first letters of a given name's parts, what initials alone would show of it.
std::string initial_letters(std::string_view given) {
  // Example: "Jean-Paul" gives "JP", and "j. r. r." gives "JRR". Two given names with the same
  // result would look alike as initials.
  std::string out;
  bool start = true;
  for (char32_t c : sources::to_chars(given)) {
    if (c == U' ' || c == U'.' || c == U'-') {
      start = true;
    } else if (start) {
      icu::UnicodeString(static_cast<UChar32>(u_toupper(static_cast<UChar32>(c)))).toUTF8String(out);
      start = false;
    }
  }
  return out;
}

// An item without a language, or whose language starts with "en" ("en-GB", "english").
bool is_english(const Item& item) {
  auto it = item.vars.find("language");
  if (it == item.vars.end() || it->second.empty()) return true;
  const std::string_view l = it->second;
  // Only the first two characters are checked, ignoring case. decorate uses the result to skip
  // title case for items in other languages.
  return l.size() >= 2 && (l[0] == 'e' || l[0] == 'E') && (l[1] == 'n' || l[1] == 'N');
}

// One citation in document order with its computed position. near_note is set when the same item
// was last cited at most near-note-distance citations earlier.
struct Cited {
  const Item* item = nullptr;
  std::optional<Locator> locator;
  Position position = Position::first;
  bool near_note = false;
};

// Per-item results of numbering and disambiguation. render fills these in before the final
// renderings, and every Renderer for the item reads them.
struct ItemState {
  int citation_number = 0;
  // Letters from suffix_letters. Empty when the item needs none, which makes the year-suffix
  // variable count as missing.
  std::string year_suffix;
  int extra_names = 0;      // names added for disambiguation
  int givenname_level = 0;  // 1: initials, 2: full given names
  // Set for items still ambiguous after every disambiguation step, and tested by disambiguate
  // conditions.
  bool disambiguate = false;
  // People (family and given name) whose given names are shown everywhere: 1 initials, 2 in full.
  std::map<std::string, int> expanded_names;
};

// Renders one item. The caller sets the public fields before calling layout, and the private
// counters and suppressed set build up during that one rendering. Every caller shown builds a
// fresh Renderer for each rendering.
class Renderer {
 public:
  // Keeps references to the style, item and state, so all three must outlive the renderer.
  Renderer(const Style& style, const Item& item, const ItemState& state, bool bibliography)
      : s_(style), item_(item), state_(state), bib_(bibliography), english_(is_english(item)) {}

  const Cited* cite = nullptr;  // the citation being rendered (none in the bibliography)
  bool sorting = false;         // rendering a sort key
  // Overrides for et-al-min and et-al-use-first, set from a sort key's names-min and
  // names-use-first. A value of 0 leaves the style's own values in force.
  int sort_names_min = 0, sort_names_use_first = 0, sort_names_use_last = -1;
  // render sets this from the previous entry's first_names. names_substituted lets only the first
  // names element of an entry take part in substitution.
  std::string prev_names;   // subsequent-author-substitute: the previous entry's names
  std::string first_names;  // this entry's first names output
  bool names_substituted = false;

  Out layout(const pugi::xml_node& layout) {
    // Joins the layout's children with its delimiter, then applies the layout's own formatting and
    // affixes.
    Out o = children(layout, layout.attribute("delimiter").value());
    return decorate(layout, std::move(o), s_.punctuation_in_quote);
  }

  // For second-field-align, the first non-empty child is kept as one field. Everything after it is
  // appended after a single space, without the layout delimiter.
  Out layout_second_field(const pugi::xml_node& layout) {
    Out first, rest;
    bool have_first = false;
    for (const pugi::xml_node& c : layout.children()) {
      Out part = element(c);
      if (empty(part)) continue;
      if (!have_first) {
        first = std::move(part);
        have_first = true;
      } else {
        append(rest, std::move(part), s_.punctuation_in_quote);
      }
    }
    if (!empty(rest)) {
      append(first, plain_out(" "), s_.punctuation_in_quote);
      append(first, std::move(rest), s_.punctuation_in_quote);
    }
    return decorate(layout, std::move(first), s_.punctuation_in_quote);
  }

  Out macro(std::string_view name) {
    auto it = s_.macros.find(name);
    // An unknown macro gives nothing. Nesting deeper than 40 macros also gives nothing, which ends
    // a macro that calls itself.
    if (it == s_.macros.end() || ++macro_depth_ > 40) return {};
    Out o = children(it->second, "");
    --macro_depth_;
    return o;
  }

 private:
  const Style& s_;
  const Item& item_;
  const ItemState& state_;
  bool bib_;
  bool english_;                // title case is for English titles only
  int calls_ = 0, filled_ = 0;  // variable calls and those that gave something, for group suppression
  // Variables already used by a names substitute. var, has_var, date and names_with treat them as
  // missing for the rest of the entry.
  std::set<std::string> suppressed_;
  int macro_depth_ = 0;
  // Ensures the automatic year suffix appears only once, after the first issued year.
  bool year_suffix_done_ = false;
  std::vector<std::string>* rendered_ = nullptr;  // collects the variables that give output, when set

  // Records a variable only while rendered_ points at a collection, which names_with sets while it
  // tries a substitute.
  void rendered(const std::string& var) {
    if (rendered_) rendered_->push_back(var);
  }

  // ---- Options inherited from the style, citation or bibliography element ----
  std::string inherited(const pugi::xml_node& n, const char* attr) const {
    // Looks first on the node itself, then on the bibliography or citation element (chosen by
    // bib_), then on the style root. If none has the attribute, the result is empty, which callers
    // treat as unset.
    if (n && n.attribute(attr)) return n.attribute(attr).value();
    const pugi::xml_node area = bib_ ? s_.bibliography : s_.citation;
    if (area.attribute(attr)) return area.attribute(attr).value();
    if (s_.root.attribute(attr)) return s_.root.attribute(attr).value();
    return {};
  }

  std::string term(std::string_view name, std::string_view form = "long", bool plural = false) const {
    // Falls back from the requested form: verb-short to verb to long, symbol to short to long, and
    // short to long. Any other form is looked up only as itself. Terms are keyed as "name|form".
    const std::vector<std::string_view> forms =
        form == "verb-short" ? std::vector<std::string_view>{"verb-short", "verb", "long"}
        : form == "symbol"   ? std::vector<std::string_view>{"symbol", "short", "long"}
        : form == "short"    ? std::vector<std::string_view>{"short", "long"}
                             : std::vector<std::string_view>{form};
    for (std::string_view f : forms) {
      auto it = s_.terms.find(std::string(name) + "|" + std::string(f));
      // plural picks the multiple text. If no form is found the result is an empty string, which
      // renders nothing.
      if (it != s_.terms.end()) return plural ? it->second.multiple : it->second.single;
    }
    return {};
  }

  Out decorate(const pugi::xml_node& n, Out o, bool affixes = true) const {
    // Empty output stays empty, so affixes, quotes and formatting of something that rendered
    // nothing never appear.
    if (empty(o)) return {};
    // A title text-case applies only to English items. The other modes apply to every item.
    if (const char* tc = n.attribute("text-case").value(); *tc && (std::string_view(tc) != "title" || english_)) {
      text_case(o, tc);
    }
    if (n.attribute("strip-periods").as_bool()) {
      // Removes every period in every run, nocase runs included.
      for (R& r : o) r.text.erase(std::remove(r.text.begin(), r.text.end(), '.'), r.text.end());
    }
    const std::string_view fs = n.attribute("font-style").value();
    const std::string_view fw = n.attribute("font-weight").value();
    // A "normal" style or weight clears italic or bold that inner elements set.
    for (R& r : o) {
      if (fs == "italic" || fs == "oblique") r.italic = true;
      if (fs == "normal") r.italic = false;
      if (fw == "bold") r.bold = true;
      if (fw == "normal") r.bold = false;
    }
    // Quotes are added before the affixes, so a prefix lands outside the marks. The closing mark
    // is flagged, which keeps it in a run of its own while rendering continues.
    if (n.attribute("quotes").as_bool()) {
      Out q = plain_out(term("open-quote"));
      append(q, std::move(o), s_.punctuation_in_quote);
      Out close = plain_out(term("close-quote"));
      for (R& r : close) r.closing_quote = true;
      append(q, std::move(close), s_.punctuation_in_quote);
      o = std::move(q);
    }
    if (!affixes) {
      Out w = plain_out(n.attribute("prefix").value());
      append(w, std::move(o), s_.punctuation_in_quote);
      append(w, plain_out(n.attribute("suffix").value()), s_.punctuation_in_quote);
      return w;
    }
    // Prefix and suffix go through append, so a "." suffix after text already ending in "." is
    // dropped.
    Out w = plain_out(n.attribute("prefix").value());
    append(w, std::move(o), s_.punctuation_in_quote);
    append(w, plain_out(n.attribute("suffix").value()), s_.punctuation_in_quote);
    return w;
  }

  // Children that render empty are skipped and get no delimiter. With delimiter ", " and children
  // "A", "" and "B", the result is "A, B". Non-element nodes are ignored.
  Out children(const pugi::xml_node& n, std::string_view delimiter) {
    Out out;
    bool any = false;
    for (const pugi::xml_node& c : n.children()) {
      if (c.type() != pugi::node_element) continue;
      Out part = element(c);
      if (empty(part)) continue;
      if (any && !delimiter.empty()) append(out, plain_out(std::string(delimiter)), s_.punctuation_in_quote);
      append(out, std::move(part), s_.punctuation_in_quote);
      any = true;
    }
    return out;
  }

  // Dispatches on the element's name. Any other name renders nothing.
  Out element(const pugi::xml_node& n) {
    const std::string_view name = n.name();
    if (name == "text") return text(n);
    if (name == "group") return group(n);
    if (name == "choose") return choose(n);
    if (name == "names") return names(n);
    if (name == "date") return date(n);
    if (name == "number") return number(n);
    if (name == "label") return label(n);
    return {};
  }

  // ---- Variables ----
  std::optional<std::string> var(std::string_view v) const {
    // Suppressed variables count as missing. locator comes from the citation, citation-number and
    // year-suffix from the item state, and everything else from the item's string variables. An
    // empty string counts as missing.
    if (suppressed_.contains(std::string(v))) return std::nullopt;
    if (v == "locator") {
      if (cite && cite->locator && !cite->locator->value.empty()) return cite->locator->value;
      return std::nullopt;
    }
    if (v == "citation-number") {
      // A citation number of 0 means the item is unnumbered.
      if (state_.citation_number > 0) return std::to_string(state_.citation_number);
      return std::nullopt;
    }
    if (v == "year-suffix") {
      if (!state_.year_suffix.empty()) return state_.year_suffix;
      return std::nullopt;
    }
    auto it = item_.vars.find(std::string(v));
    if (it == item_.vars.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }

  Out text(const pugi::xml_node& n) {
    Out o;
    if (const char* v = n.attribute("variable").value(); *v) {
      std::string name = v;
      const std::string_view form = n.attribute("form").value();
      // The year suffix is the processor's own: where it is not needed its group still shows ("(n.d.)").
      if (name == "year-suffix" && !var(name)) return {};
      // The call is counted before the lookup, so an enclosing group knows a variable was asked
      // for even when it turns out to be missing.
      ++calls_;
      std::optional<std::string> value;
      // The short form tries the variable with "-short" appended first, such as
      // "container-title-short", and falls back to the full variable.
      if (form == "short") value = var(name + "-short");
      if (!value) value = var(name);
      if (!value && name == "title" && form == "short") value = var("title");
      if (!value) return {};
      ++filled_;
      rendered(name);
      // A page value always follows page-range-format. A locator does so only when its label is
      // page. Any other numeric locator just has its hyphens turned into en dashes, because an
      // empty format keeps the last page whole. A non-numeric locator stays as typed.
      if (name == "page" || name == "locator") {
        const std::string fmt = s_.root.attribute("page-range-format").value();
        if (name == "page" || (cite && cite->locator && cite->locator->label == "page")) {
          o = plain_out(format_pages(*value, fmt, "\u2013"));
        } else {
          o = plain_out(is_numeric(*value) ? format_pages(*value, "", "\u2013") : *value);
        }
      } else if (name == "URL" || name == "DOI") {
        // The run is marked nocase so text-case leaves it alone, and finish leaves apostrophes in
        // linked runs unchanged. A DOI links through the doi.org resolver.
        R r{*value};
        r.nocase = true;
        r.link = name == "DOI" ? "https://doi.org/" + *value : *value;
        o.push_back(std::move(r));
      } else if (name == "year-suffix" || name == "citation-number") {
        o = plain_out(*value);
      } else {
        // Other variables may carry braces, escapes and dollar-delimited math, which
        // formattable_out parses.
        o = formattable_out(*value);
      }
    } else if (const char* m = n.attribute("macro").value(); *m) {
      o = macro(m);
    } else if (const char* t = n.attribute("term").value(); *t) {
      // A term with no form attribute uses the long form. plural comes from the plural attribute.
      const char* form = n.attribute("form") ? n.attribute("form").value() : "long";
      o = plain_out(term(t, form, n.attribute("plural").as_bool()));
    } else if (n.attribute("value")) {
      o = plain_out(n.attribute("value").value());
    }
    return decorate(n, std::move(o));
  }

  Out group(const pugi::xml_node& n) {
    // This is group suppression. If the children asked for at least one variable and none gave
    // anything, the whole group is dropped, terms and affixes included. Example: "pp. " plus a
    // missing page raises calls_ by one but not filled_, so nothing is output. A group that asks
    // for no variable still shows.
    const int calls = calls_, filled = filled_;
    Out o = children(n, n.attribute("delimiter").value());
    if (calls_ > calls && filled_ == filled) return {};
    if (!empty(o)) {
      // A nested group that gives output counts for its enclosing group as a variable that was filled,
      // even when it holds only terms ("[Online]").
      ++calls_;
      ++filled_;
    }
    return decorate(n, std::move(o));
  }

  // ---- Conditions ----
  bool has_var(std::string_view v) const {
    // locator is checked before suppression and reads the citation directly. A name variable with
    // people, or any date entry, counts as present without looking at the date's parts.
    if (v == "locator") return cite && cite->locator && !cite->locator->value.empty();
    if (suppressed_.contains(std::string(v))) return false;
    auto names_it = item_.names.find(std::string(v));
    if (names_it != item_.names.end() && !names_it->second.empty()) return true;
    if (item_.dates.contains(std::string(v))) return true;
    return var(v).has_value();
  }

  bool test(std::string_view attr, std::string_view value) const {
    // Compares with the item's type string exactly.
    if (attr == "type") return item_.type == value;
    if (attr == "variable") return has_var(value);
    if (attr == "is-numeric") {
      std::optional<std::string> v = var(value);
      return v && is_numeric(*v);
    }
    if (attr == "is-uncertain-date") {
      auto it = item_.dates.find(std::string(value));
      return it != item_.dates.end() && it->second.circa;
    }
    if (attr == "locator") return cite && cite->locator && cite->locator->label == value;
    if (attr == "position") {
      // Position tests never pass in the bibliography or while sorting, so such a choose there
      // falls through to its else.
      if (!cite || bib_ || sorting) return false;
      const Position p = cite->position;
      if (value == "first") return p == Position::first;
      // subsequent also matches both ibid positions. near-note additionally needs the item's
      // previous citation to be within near-note-distance.
      if (value == "subsequent") return p != Position::first;
      if (value == "ibid") return p == Position::ibid || p == Position::ibid_with_locator;
      if (value == "ibid-with-locator") return p == Position::ibid_with_locator;
      if (value == "near-note") return p != Position::first && cite->near_note;
      return false;
    }
    // disambiguate="false" matches items that are not flagged.
    if (attr == "disambiguate") return state_.disambiguate == (value == "true");
    return false;
  }

  bool condition(const pugi::xml_node& n) const {
    // Each space-separated value of each attribute is one test, so type="book chapter" makes two.
    // "all" needs at least one test and all of them passing. "any" needs one pass. "none" needs no
    // pass, so a branch with no tests passes under "none".
    const std::string_view match = n.attribute("match") ? n.attribute("match").value() : "all";
    int total = 0, passed = 0;
    for (const pugi::xml_attribute& a : n.attributes()) {
      const std::string_view attr = a.name();
      if (attr == "match") continue;
      std::string_view values = a.value();
      std::size_t i = 0;
      while (i < values.size()) {
        const std::size_t sp = values.find(' ', i);
        std::string_view v = values.substr(i, sp == std::string_view::npos ? std::string_view::npos : sp - i);
        if (!v.empty()) {
          ++total;
          passed += test(attr, v) ? 1 : 0;
        }
        if (sp == std::string_view::npos) break;
        i = sp + 1;
      }
    }
    if (match == "any") return passed > 0;
    if (match == "none") return passed == 0;
    return total > 0 && passed == total;
  }

  // Branches are tried in order. The first whose condition holds, or an else, renders its children
  // with no delimiter. If nothing matches, nothing renders.
  Out choose(const pugi::xml_node& n) {
    for (const pugi::xml_node& branch : n.children()) {
      const std::string_view name = branch.name();
      if (name == "else" || condition(branch)) return children(branch, "");
    }
    return {};
  }

  // ---- Numbers and labels ----
  Out number(const pugi::xml_node& n) {
    const std::string v = n.attribute("variable").value();
    ++calls_;
    std::optional<std::string> value = var(v);
    if (!value) return {};
    ++filled_;
    const std::string_view form = n.attribute("form").value();
    std::string out;
    // A value that is not numeric, such as "Spring issue", is printed as it is and the form is
    // ignored.
    if (!is_numeric(*value)) {
      out = *value;
    } else {
      // Each number in the value in its form; what lies between them is kept.
      std::size_t i = 0;
      // Digit runs are converted one at a time, and letters and separators pass through. With
      // ordinal terms "nd" and "rd", "2-3" becomes "2nd-3rd".
      while (i < value->size()) {
        if (std::isdigit(static_cast<unsigned char>((*value)[i]))) {
          std::size_t j = i;
          while (j < value->size() && std::isdigit(static_cast<unsigned char>((*value)[j]))) ++j;
          const std::string digits = value->substr(i, j - i);
          // A run of more than nine digits is given the value 0, which keeps stol in range.
          const long num = digits.size() > 9 ? 0 : std::stol(digits);
          if (form == "ordinal" || form == "long-ordinal") {
            // long-ordinal has words only for 1 to 10. Other numbers fall back to digits plus the
            // ordinal suffix.
            out += form == "long-ordinal" && num >= 1 && num <= 10 ? long_ordinal(num) : digits + ordinal_suffix(num);
          } else if (form == "roman") {
            out += roman(num);
          } else {
            out += digits;
          }
          i = j;
        } else {
          out += (*value)[i++];
        }
      }
      // Page values are range-formatted after the number forms are applied.
      if (v == "page") out = format_pages(out, s_.root.attribute("page-range-format").value(), "\u2013");
    }
    return decorate(n, plain_out(out));
  }

  std::string ordinal_suffix(long num) const {
    // Numbers ending in 11 to 13 first try their own term. Otherwise the last digit's term is
    // used, then the plain "ordinal" term. Example: 112 tries "ordinal-12", then "ordinal-02",
    // then "ordinal".
    const long two = num % 100;
    if (two >= 11 && two <= 13) {
      std::string t = term("ordinal-" + std::to_string(two));
      if (!t.empty()) return t;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "ordinal-%02ld", num % 10);
    std::string t = term(buf);
    return t.empty() ? term("ordinal") : t;
  }

  std::string long_ordinal(long num) const {
    char buf[24];
    // Example: 3 looks up "long-ordinal-03". If that term is missing, the result is "3" plus its
    // ordinal suffix.
    std::snprintf(buf, sizeof buf, "long-ordinal-%02ld", num);
    std::string t = term(buf);
    return t.empty() ? std::to_string(num) + ordinal_suffix(num) : t;
  }

  Out label(const pugi::xml_node& n) {
    std::string v = n.attribute("variable").value();
    std::optional<std::string> value;
    std::string term_name = v;
    if (v == "locator") {
      if (!cite || !cite->locator || cite->locator->value.empty()) return {};
      value = cite->locator->value;
      // For a locator, the term is the locator's own label, such as "page", so the label follows
      // the citation.
      term_name = cite->locator->label;
    } else {
      value = var(v);
      if (!value) {
        // A label of a names variable is placed by the names element.
        return {};
      }
    }
    const std::string_view plural_attr = n.attribute("plural").value();
    // Plural is guessed from separators in the value. Page and volume counts are plural only when
    // they are a number above 1. plural="always" or plural="never" overrides both.
    bool plural = is_plural_value(*value);
    if (v == "number-of-pages" || v == "number-of-volumes") plural = is_digits(*value) && std::stol(*value) > 1;
    if (plural_attr == "always") plural = true;
    if (plural_attr == "never") plural = false;
    const char* form = n.attribute("form") ? n.attribute("form").value() : "long";
    return decorate(n, plain_out(term(term_name, form, plural)));
  }

  // ---- Dates ----
  Out date(const pugi::xml_node& n) {
    const std::string v = n.attribute("variable").value();
    // Counted as a call before the lookup, as text() does, so group suppression works for dates
    // too.
    ++calls_;
    auto it = item_.dates.find(v);
    if (it == item_.dates.end() || suppressed_.contains(v)) return {};
    const DateValue& d = it->second;
    // A date with neither a year nor a month counts as missing, so filled_ is not raised.
    if (d.year == 0 && d.month == 0) return {};
    ++filled_;
    rendered(v);
    // Sort keys are fixed-width: the year plus 10000 in five digits, then the month and day. This
    // makes BC years sort first and lets text order match date order. Example: March 1999 gives
    // "119990300".
    if (sorting) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%05d%02d%02d", d.year + 10000 > 0 ? d.year + 10000 : 0, d.month, d.day);
      return plain_out(buf);
    }
    std::vector<pugi::xml_node> parts;
    std::string delimiter;
    const std::string_view form = n.attribute("form").value();
    // A form uses the locale's date of that form, and renders nothing if the locale has none.
    // date-parts "year-month" drops the day, and "year" drops both day and month.
    if (!form.empty()) {
      auto base = s_.locale_dates.find(std::string(form));
      if (base == s_.locale_dates.end()) return {};
      delimiter = base->second.attribute("delimiter").value();
      const std::string_view wanted = n.attribute("date-parts") ? n.attribute("date-parts").value() : "year-month-day";
      for (const pugi::xml_node& p : base->second.children("date-part")) {
        const std::string_view pn = p.attribute("name").value();
        if (pn == "day" && wanted != "year-month-day") continue;
        if (pn == "month" && wanted == "year") continue;
        parts.push_back(p);
      }
    } else {
      delimiter = n.attribute("delimiter").value();
      for (const pugi::xml_node& p : n.children("date-part")) parts.push_back(p);
    }
    Out out;
    bool any = false;
    for (const pugi::xml_node& p : parts) {
      const std::string_view pn = p.attribute("name").value();
      // The style's own date-part of the same name overrides the locale's attributes.
      pugi::xml_node over;
      if (!form.empty()) {
        for (const pugi::xml_node& c : n.children("date-part")) {
          if (pn == c.attribute("name").value()) over = c;
        }
      }
      // Each attribute comes from the style's override part when it has that attribute, and
      // otherwise from the locale's part.
      auto attr = [&](const char* a) -> std::string {
        if (over && over.attribute(a)) return over.attribute(a).value();
        return p.attribute(a).value();
      };
      std::string text;
      const std::string pform = attr("form");
      if (pn == "year") {
        // A zero year is skipped. A negative year prints without its sign, followed by the "bc"
        // term.
        if (d.year == 0) continue;
        text = std::to_string(d.year > 0 ? d.year : -d.year);
        // The short form keeps the last two digits, so 1999 becomes "99".
        if (pform == "short" && text.size() > 2) text = text.substr(text.size() - 2);
        if (d.year < 0) text += term("bc");
        // A style that never places the year suffix itself gets it after the first year of "issued".
        if (v == "issued" && !year_suffix_done_ && !state_.year_suffix.empty() && !explicit_year_suffix(s_)) {
          text += state_.year_suffix;
          year_suffix_done_ = true;
        }
      } else if (pn == "month") {
        // Months outside 1 to 12 are skipped. Month terms run "month-01" to "month-12".
        // numeric-leading-zeros reuses the digits after the six-character "month-" prefix in the
        // same buffer.
        if (d.month < 1 || d.month > 12) continue;
        char buf[16];
        std::snprintf(buf, sizeof buf, "month-%02d", d.month);
        if (pform == "numeric")
          text = std::to_string(d.month);
        else if (pform == "numeric-leading-zeros")
          text = std::string(buf + 6);
        else
          text = term(buf, pform == "short" ? "short" : "long");
      } else if (pn == "day") {
        // A day is shown only when the month is valid too. With limit-day-ordinals set, only day 1
        // gets an ordinal suffix.
        if (d.day < 1 || d.month < 1) continue;
        if (pform == "numeric-leading-zeros") {
          char buf[16];
          std::snprintf(buf, sizeof buf, "%02d", d.day);
          text = buf;
        } else if (pform == "ordinal" && (!s_.limit_day_ordinals || d.day == 1)) {
          text = std::to_string(d.day) + ordinal_suffix(d.day);
        } else {
          text = std::to_string(d.day);
        }
      }
      if (text.empty()) continue;
      Out part = plain_out(text);
      if (std::string tc = attr("text-case"); !tc.empty()) text_case(part, tc);
      if (attr("strip-periods") == "true") {
        for (R& r : part) r.text.erase(std::remove(r.text.begin(), r.text.end(), '.'), r.text.end());
      }
      // Each part is wrapped in its own prefix and suffix before the delimiter is added. Italic on
      // a part covers its affixes as well.
      Out w = plain_out(attr("prefix"));
      append(w, std::move(part), s_.punctuation_in_quote);
      append(w, plain_out(attr("suffix")), s_.punctuation_in_quote);
      const std::string fs = attr("font-style");
      for (R& r : w) r.italic = r.italic || fs == "italic";
      if (any && !delimiter.empty()) append(out, plain_out(delimiter), s_.punctuation_in_quote);
      append(out, std::move(w), s_.punctuation_in_quote);
      any = true;
    }
    // A trailing affix of a date part that ended the date is kept only when the part rendered.
    return decorate(n, std::move(out));
  }

  // ---- Names ----
  struct NameOpts {
    // Name options after inheritance is resolved, kept as strings in their attribute form.
    std::string and_, delimiter, delimiter_precedes_last, delimiter_precedes_et_al, initialize_with, name_as_sort_order,
        sort_separator, form, demote;
    bool initialize = true, initialize_with_hyphen = true, has_initialize_with = false;
    // A value of 0 means the attribute was not set anywhere.
    int et_al_min = 0, et_al_use_first = 0, et_al_sub_min = 0, et_al_sub_use_first = 0;
    bool et_al_use_last = false;
  };

  NameOpts name_opts(const pugi::xml_node& names_node, const pugi::xml_node& name) const {
    NameOpts o;
    // Looks on the name element, then the citation or bibliography element, then the style root,
    // and only then on the names element. The default applies when every one of these is empty.
    auto get = [&](const char* a, const char* def) {
      std::string v = inherited(name, a);
      if (v.empty() && names_node.attribute(a)) v = names_node.attribute(a).value();
      return v.empty() ? std::string(def) : v;
    };
    auto num = [&](const char* a) {
      std::string v = get(a, "");
      return v.empty() ? 0 : std::atoi(v.c_str());
    };
    o.and_ = get("and", "");
    // The name element's own delimiter wins. Otherwise name-delimiter is taken from the citation
    // or bibliography element or the root, and failing those, ", ".
    o.delimiter = name.attribute("delimiter") ? name.attribute("delimiter").value()
                                              : (inherited(pugi::xml_node(), "name-delimiter").empty()
                                                     ? std::string(", ")
                                                     : inherited(pugi::xml_node(), "name-delimiter"));
    o.delimiter_precedes_last = get("delimiter-precedes-last", "contextual");
    o.delimiter_precedes_et_al = get("delimiter-precedes-et-al", "contextual");
    o.initialize_with = inherited(name, "initialize-with");
    // Present and empty ("initialize-with=\"\"") still initializes: "Knuth DE".
    const pugi::xml_node area = bib_ ? s_.bibliography : s_.citation;
    o.has_initialize_with =
        name.attribute("initialize-with") || area.attribute("initialize-with") || s_.root.attribute("initialize-with");
    o.initialize = get("initialize", "true") != "false";
    o.initialize_with_hyphen = get("initialize-with-hyphen", "true") != "false";
    o.name_as_sort_order = get("name-as-sort-order", "");
    // An empty sort-separator on the name element itself is kept. Elsewhere, only a non-empty
    // value replaces the ", " default.
    o.sort_separator = name.attribute("sort-separator") || !inherited(name, "sort-separator").empty()
                           ? inherited(name, "sort-separator")
                           : ", ";
    o.form = get("form", "long");
    // A form on the name element wins over inherited values and the names element's value.
    if (name.attribute("form")) o.form = name.attribute("form").value();
    // Only the style root is read for this option.
    o.demote = s_.root.attribute("demote-non-dropping-particle")
                   ? s_.root.attribute("demote-non-dropping-particle").value()
                   : "display-and-sort";
    o.et_al_min = num("et-al-min");
    o.et_al_use_first = num("et-al-use-first");
    o.et_al_sub_min = num("et-al-subsequent-min");
    o.et_al_sub_use_first = num("et-al-subsequent-use-first");
    o.et_al_use_last = get("et-al-use-last", "false") == "true";
    return o;
  }

  // Splits the given name at spaces, periods and hyphens. With initialize-with ". ", "Jean-Paul
  // Marie" becomes "J.-P. M.": the spaces before the hyphen are trimmed and the hyphen is kept.
  std::string initials(const std::string& given, const NameOpts& o) const {
    std::string out;
    std::u32string g = u32(given);
    std::size_t i = 0;
    while (i < g.size()) {
      while (i < g.size() && (g[i] == ' ' || g[i] == '.')) ++i;
      if (i >= g.size()) break;
      std::size_t j = i;
      while (j < g.size() && g[j] != ' ' && g[j] != '.' && g[j] != '-') ++j;
      const std::u32string word = g.substr(i, j - i);
      // A word starting with a lowercase letter, such as "de", is kept whole rather than turned
      // into an initial.
      const bool lower_word = !word.empty() && down(word[0]) == word[0] && up(word[0]) != word[0];
      if (i > 0 && g[i - 1] == '-') {
        while (!out.empty() && out.back() == ' ') out.pop_back();
        // Hyphenated parts stay joined with a hyphen. If initialize-with-hyphen is false they run
        // together.
        if (o.initialize_with_hyphen) out += "-";
      }
      // A word of more than one letter already ending in a period, such as "Wm.", is kept with its
      // period.
      const bool abbreviated = j < g.size() && g[j] == '.' && word.size() > 1;
      if (lower_word || abbreviated) {
        out += utf8(word) + (abbreviated ? ". " : " ");
      } else {
        std::u32string one(1, up(word[0]));
        out += utf8(one) + o.initialize_with;
      }
      i = j;
      if (i < g.size() && g[i] == '-') ++i;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

  // One name as text in the given form.
  Out one_name(const Name& n, const NameOpts& o, bool inverted, const pugi::xml_node& name_node) const {
    // Literal names, and names without a given name, render as a single family part with the
    // particle in front.
    if (!n.literal.empty() || n.given.empty()) {
      std::string fam = n.literal.empty() ? n.family : n.literal;
      if (!n.non_dropping_particle.empty() && n.literal.empty()) fam = n.non_dropping_particle + " " + fam;
      Out o2 = formattable_out(fam);
      return name_part(o2, name_node, "family");
    }
    std::string given = n.given;
    // Given names added to tell citations apart belong to the citations only.
    int level = bib_ ? 0 : state_.givenname_level;
    if (!bib_) {
      auto expanded = state_.expanded_names.find(person_key(n));
      if (expanded != state_.expanded_names.end()) {
        // A person in expanded_names gets at least that level. Without initialize-with there are
        // no initials to show, so the full given name (level 2) is used.
        level = std::max(level, o.has_initialize_with ? expanded->second : 2);
      }
    }
    std::string form = o.form;
    // Given names can only show in the long form, so short becomes long once disambiguation asks
    // for them.
    if (form == "short" && level > 0) form = "long";
    // Level 2 turns initialising off, so the full given name shows.
    const bool init = o.has_initialize_with && o.initialize && level < 2;
    if (init) given = initials(given, o);
    // While sorting, the short form still gives both family and given names, so sort keys tell
    // people apart.
    if (form == "short" && !sorting) {
      std::string fam = n.family;
      if (!n.non_dropping_particle.empty()) fam = n.non_dropping_particle + " " + fam;
      Out f = formattable_out(fam);
      return name_part(f, name_node, "family");
    }
    Out fam = formattable_out(n.family);
    fam = name_part(fam, name_node, "family");
    Out giv = plain_out(given);
    giv = name_part(giv, name_node, "given");
    const std::string& particle = n.non_dropping_particle;
    Out out;
    if (inverted) {
      // "sort-only" keeps the particle in front on display and puts it after the given names in sort keys.
      const bool particle_first = sorting ? o.demote == "never" : o.demote != "display-and-sort";
      if (!particle.empty() && particle_first) append(out, plain_out(particle + " "), s_.punctuation_in_quote);
      append(out, std::move(fam), s_.punctuation_in_quote);
      // The sort separator is written only when something follows it.
      if (!empty(giv) || (!particle.empty() && !particle_first)) {
        append(out, plain_out(o.sort_separator), s_.punctuation_in_quote);
        append(out, std::move(giv), s_.punctuation_in_quote);
        if (!particle.empty() && !particle_first) append(out, plain_out(" " + particle), s_.punctuation_in_quote);
      }
      if (!n.suffix.empty()) append(out, plain_out(o.sort_separator + n.suffix), s_.punctuation_in_quote);
    } else {
      // Natural order: given name, space, particle, family name, then suffix.
      append(out, std::move(giv), s_.punctuation_in_quote);
      append(out, plain_out(" "), s_.punctuation_in_quote);
      if (!particle.empty()) append(out, plain_out(particle + " "), s_.punctuation_in_quote);
      append(out, std::move(fam), s_.punctuation_in_quote);
      if (!n.suffix.empty()) append(out, plain_out(" " + n.suffix), s_.punctuation_in_quote);
    }
    return out;
  }

  // Applies the first name-part element whose name matches part. Without one, the output is
  // unchanged.
  Out name_part(Out o, const pugi::xml_node& name_node, std::string_view part) const {
    for (const pugi::xml_node& np : name_node.children("name-part")) {
      if (part == np.attribute("name").value()) return decorate(np, std::move(o));
    }
    return o;
  }

  Out name_list(const std::vector<Name>& list, bool more, const pugi::xml_node& names_node,
                const pugi::xml_node& name_node, const pugi::xml_node& et_al_node) {
    NameOpts o = name_opts(names_node, name_node);
    // An item marked et al. counts one more, unnamed person, so truncation and "et al." follow
    // even when every listed name shows.
    std::size_t total = list.size() + (more ? 1 : 0);
    int min = o.et_al_min, use_first = o.et_al_use_first;
    // Later citations use the et-al-subsequent pair when et-al-subsequent-min is set.
    if (cite && cite->position != Position::first && o.et_al_sub_min > 0) {
      min = o.et_al_sub_min;
      use_first = o.et_al_sub_use_first;
    }
    if (sorting && sort_names_min > 0) {
      min = sort_names_min;
      use_first = sort_names_use_first;
    }
    std::size_t shown = list.size();
    bool truncated = more;
    // Example: et-al-min 3, use-first 1, four names. One name shows and the list is truncated.
    // With extra_names 1 from disambiguation, two show. Bibliographies ignore extra_names.
    if (min > 0 && total >= static_cast<std::size_t>(min) && use_first > 0) {
      shown = std::min<std::size_t>(list.size(), static_cast<std::size_t>(use_first + (bib_ ? 0 : state_.extra_names)));
      truncated = shown < total;
    }
    // Gives the number of names that would show, et al. not counted.
    if (o.form == "count") return plain_out(std::to_string(shown));
    // et-al-use-last needs at least two names hidden between the shown ones and the last, and
    // needs the real last name to be known, so no unnamed extra person.
    const bool use_last = o.et_al_use_last && truncated && !more && list.size() >= shown + 2;
    Out out;
    for (std::size_t i = 0; i < shown; ++i) {
      const bool inverted = sorting || o.name_as_sort_order == "all" || (o.name_as_sort_order == "first" && i == 0);
      if (i > 0) {
        // "and" is written only before the final name, and only when nothing is cut off.
        const bool last = i + 1 == shown && !truncated;
        std::string sep = o.delimiter;
        if (last && !o.and_.empty()) {
          const bool prev_inverted = o.name_as_sort_order == "all" || (o.name_as_sort_order == "first" && i == 1);
          const std::string& rule = o.delimiter_precedes_last;
          // contextual puts the delimiter before "and" when three or more names show: "A, B, and
          // C" but "A and B".
          const bool delim = rule == "always" || (rule == "contextual" && shown >= 3) ||
                             (rule == "after-inverted-name" && prev_inverted);
          const std::string word = o.and_ == "symbol" ? "&" : term("and");
          sep = (delim ? o.delimiter : std::string(" ")) + word + " ";
        }
        append(out, plain_out(sep), s_.punctuation_in_quote);
      }
      append(out, one_name(list[i], o, inverted, name_node), s_.punctuation_in_quote);
    }
    if (use_last) {
      // Gives "A, B, … Z": the delimiter, an ellipsis, then the last name.
      append(out, plain_out(o.delimiter + "\u2026 "), s_.punctuation_in_quote);
      append(out, one_name(list.back(), o, o.name_as_sort_order == "all", name_node), s_.punctuation_in_quote);
    } else if (truncated && !sorting) {
      const std::string& rule = o.delimiter_precedes_et_al;
      // contextual puts the delimiter before et al. once two names show: "A et al." but "A, B, et
      // al.".
      const bool delim = rule == "always" || (rule == "contextual" && shown >= 2) ||
                         (rule == "after-inverted-name" &&
                          (o.name_as_sort_order == "all" || (o.name_as_sort_order == "first" && shown == 1)));
      const std::string term_name =
          et_al_node && et_al_node.attribute("term") ? et_al_node.attribute("term").value() : "et-al";
      Out etal = plain_out(term(term_name));
      if (et_al_node) etal = decorate(et_al_node, std::move(etal));
      // An empty et-al term adds neither a delimiter nor any text.
      if (!empty(etal)) {
        append(out, plain_out(delim ? o.delimiter : std::string(" ")), s_.punctuation_in_quote);
        append(out, std::move(etal), s_.punctuation_in_quote);
      }
    }
    return decorate(name_node, std::move(out));
  }

  Out names(const pugi::xml_node& n) { return names_with(n, n.child("name"), n.child("et-al"), n.child("label")); }

  Out names_with(const pugi::xml_node& n, pugi::xml_node name_node, pugi::xml_node et_al_node,
                 pugi::xml_node label_node) {
    std::string vars = n.attribute("variable").value();
    // Counted once for the whole element, so a group holding names with no people and no
    // substitute stays suppressed.
    ++calls_;
    // Each variable's names and label; the names alone decide subsequent-author-substitute.
    struct Piece {
      Out names, label;
      bool label_first = false;
    };
    std::vector<Piece> pieces;
    std::vector<std::string> used;
    std::size_t i = 0;
    while (i < vars.size()) {
      const std::size_t sp = vars.find(' ', i);
      const std::string v = vars.substr(i, sp == std::string::npos ? std::string::npos : sp - i);
      i = sp == std::string::npos ? vars.size() : sp + 1;
      if (v.empty() || suppressed_.contains(v)) continue;
      auto it = item_.names.find(v);
      if (it == item_.names.end() || it->second.empty()) continue;
      // Only author honours the item's et_al flag.
      const bool more = v == "author" && item_.et_al;
      Out list = name_list(it->second, more, n, name_node, et_al_node);
      if (empty(list)) continue;
      used.push_back(v);
      rendered(v);
      Piece piece{std::move(list), {}, false};
      if (label_node && !sorting) {
        const bool plural = it->second.size() > 1 || more;
        const char* form = label_node.attribute("form") ? label_node.attribute("form").value() : "long";
        piece.label = decorate(label_node, plain_out(term(v, form, plural)));
        // The label goes before the names when the label element comes earlier in the style source
        // than the name element, going by the offsets pugixml reports.
        piece.label_first = label_node.offset_debug() < name_node.offset_debug();
      }
      pieces.push_back(std::move(piece));
    }
    if (!pieces.empty()) {
      std::string names_text;
      // Every variable's names, joined with a separator, are compared with the previous entry's,
      // so editors listed after authors count too.
      for (const Piece& p : pieces) names_text += text_of(p.names) + '\x1f';
      const std::optional<std::string> substitute = author_substitute(names_text);
      Out out;
      for (std::size_t k = 0; k < pieces.size(); ++k) {
        Piece& p = pieces[k];
        // The substitute stands for all the names at once; labels stay.
        Out shown = substitute ? (k == 0 ? plain_out(*substitute) : Out{}) : std::move(p.names);
        if (empty(shown)) continue;
        if (!empty(p.label)) {
          if (p.label_first) {
            append(p.label, std::move(shown), s_.punctuation_in_quote);
            shown = std::move(p.label);
          } else {
            append(shown, std::move(p.label), s_.punctuation_in_quote);
          }
        }
        // Each variable's piece is joined to the next with the names element's delimiter.
        if (!empty(out)) append(out, plain_out(n.attribute("delimiter").value()), s_.punctuation_in_quote);
        append(out, std::move(shown), s_.punctuation_in_quote);
      }
      // The whole names element counts as one filled variable.
      ++filled_;
      return decorate(n, std::move(out));
    }
    {
      // Substitute children are tried in order. The first one that renders stands in for the
      // names, and the rest are not tried.
      if (pugi::xml_node sub = n.child("substitute")) {
        for (const pugi::xml_node& c : sub.children()) {
          Out o;
          std::vector<std::string> gave;
          // rendered_ is swapped to collect this child's variables. It is then restored, and the
          // variables are passed on to any outer collection, so nested substitutes report upward.
          std::vector<std::string>* outer = rendered_;
          rendered_ = &gave;
          const std::string_view cname = c.name();
          // A names child without its own name element uses the outer name, et-al and label
          // elements.
          if (cname == "names" && !c.child("name")) {
            o = names_with(c, name_node, et_al_node, label_node);
          } else {
            o = element(c);
          }
          rendered_ = outer;
          for (const std::string& g : gave) rendered(g);
          if (!empty(o)) {
            // What stood in for the names is not repeated later in the entry.
            for (const std::string& u : gave) suppressed_.insert(u);
            ++filled_;
            if (cname != "names") {
              // A title standing in for the names is compared as they would be, and replaced whole.
              if (std::optional<std::string> sub = author_substitute(text_of(o))) o = plain_out(*sub);
            }
            return decorate(n, std::move(o));
          }
        }
      }
      // With no names and no substitute output, nothing renders, and the call counted above keeps
      // an enclosing group suppressed.
      return {};
    }
  }

  // subsequent-author-substitute: the first names of a bibliography entry, replaced when they are
  // those of the entry before.
  std::optional<std::string> author_substitute(const std::string& names_text) {
    // Runs once per entry. Later names elements, citations and sort keys never substitute.
    // first_names is recorded even when nothing is replaced, so render can hand it to the next
    // entry.
    if (!bib_ || sorting || names_substituted) return std::nullopt;
    names_substituted = true;
    first_names = names_text;
    const pugi::xml_attribute sub = s_.bibliography.attribute("subsequent-author-substitute");
    // Replacement needs the attribute to be present and the names text to be identical. An empty
    // attribute value replaces the names with nothing.
    if (sub && !prev_names.empty() && prev_names == first_names) return std::string(sub.value());
    return std::nullopt;
  }
};

// ---- Sorting -----------------------------------------------------------------------------------

struct SortKey {
  std::vector<std::string> values;
};

// One string per key per item. A key with neither a variable nor a macro gives an empty string,
// which sorts last.
std::vector<SortKey> sort_keys(const Style& style, const pugi::xml_node& sort, const std::vector<const Item*>& items,
                               const std::vector<ItemState>& states, bool bibliography) {
  std::vector<SortKey> keys(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (const pugi::xml_node& key : sort.children("key")) {
      // A fresh renderer in sorting mode for each key: names render inverted, dates render as
      // fixed-width strings, and position tests fail.
      Renderer r(style, *items[i], states[i], bibliography);
      r.sorting = true;
      r.sort_names_min = key.attribute("names-min").as_int();
      r.sort_names_use_first = key.attribute("names-use-first").as_int();
      std::string value;
      if (const char* v = key.attribute("variable").value(); *v) {
        const std::string name = v;
        if (name == "citation-number") {
          char buf[16];
          // Zero-padded to eight digits, so text order matches numeric order.
          std::snprintf(buf, sizeof buf, "%08d", states[i].citation_number);
          value = buf;
        } else if (auto d = items[i]->dates.find(name); d != items[i]->dates.end()) {
          char buf[32];
          // Uses the same year, month and day layout as date() in sorting mode.
          std::snprintf(buf, sizeof buf, "%05d%02d%02d", d->second.year + 10000, d->second.month, d->second.day);
          value = buf;
        } else if (auto nm = items[i]->names.find(name); nm != items[i]->names.end()) {
          // Each person is written as family, given, particle, followed by two spaces.
          for (const Name& n : nm->second) value += n.family + " " + n.given + " " + n.non_dropping_particle + "  ";
        } else if (auto t = items[i]->vars.find(name); t != items[i]->vars.end()) {
          value = sources::plain_title(t->second);
          // All-digit values are left-padded with zeros to at least 12 characters, so "9" sorts
          // before "10".
          if (is_digits(value))
            value = std::string(std::max<std::size_t>(12, value.size()) - value.size(), '0') + value;
        }
      } else if (const char* m = key.attribute("macro").value(); *m) {
        // A macro key renders the macro in sorting mode and keeps only its text.
        Out o = r.macro(m);
        value = text_of(o);
      }
      keys[i].values.push_back(std::move(value));
    }
  }
  return keys;
}

void sort_by(const Style& style, const pugi::xml_node& sort, std::vector<std::size_t>& order,
             const std::vector<const Item*>& items, const std::vector<ItemState>& states, bool bibliography) {
  if (!sort) return;
  const std::vector<SortKey> keys = sort_keys(style, sort, items, states, bibliography);
  std::vector<bool> descending;
  for (const pugi::xml_node& key : sort.children("key")) {
    descending.push_back(std::string_view(key.attribute("sort").value()) == "descending");
  }
  UErrorCode status = U_ZERO_ERROR;
  // US-English collation at secondary strength, so case is ignored but accents count. Without a
  // collator, strings are compared byte by byte.
  std::unique_ptr<icu::Collator> coll(icu::Collator::createInstance(icu::Locale::getUS(), status));
  if (U_SUCCESS(status)) coll->setStrength(icu::Collator::SECONDARY);
  auto compare = [&](const std::string& a, const std::string& b) {
    if (!coll) return a.compare(b);
    UErrorCode st = U_ZERO_ERROR;
    return static_cast<int>(coll->compareUTF8(a, b, st));
  };
  // stable_sort keeps first-citation order among items whose keys are all equal.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    for (std::size_t k = 0; k < descending.size(); ++k) {
      const std::string& x = keys[a].values[k];
      const std::string& y = keys[b].values[k];
      // Empty keys go last whichever way the key sorts.
      if (x.empty() != y.empty()) return y.empty();
      const int c = compare(x, y);
      if (c != 0) return descending[k] ? c > 0 : c < 0;
    }
    return false;
  });
}

// Letters work like a base-26 count with no zero digit: 0 gives "a", 25 gives "z", 26 gives "aa",
// and 27 gives "ab".
std::string suffix_letters(std::size_t n) {
  std::string s;
  ++n;
  while (n > 0) {
    --n;
    s.insert(s.begin(), static_cast<char>('a' + n % 26));
    n /= 26;
  }
  return s;
}

// A typed apostrophe is printed as the typographic one ("d’Alembert"); addresses stay as written.
std::string typographic(std::string text) {
  std::size_t at = 0;
  while ((at = text.find('\'', at)) != std::string::npos) text.replace(at, 1, "\u2019");
  return text;
}

// Converts to the public rich text. The nocase and closing-quote marks are dropped, and runs with
// equal italic, bold and link are merged. Runs that carry a link keep their apostrophes as typed.
Rich finish(const Out& o) {
  Rich out;
  for (const R& r : o) {
    if (r.text.empty()) continue;
    std::string text = r.link.empty() ? typographic(r.text) : r.text;
    if (!out.empty() && out.back().italic == r.italic && out.back().bold == r.bold && out.back().link == r.link) {
      out.back().text += text;
    } else {
      out.push_back(Run{std::move(text), r.italic, r.bold, r.link});
    }
  }
  return out;
}

}  // namespace

Rendered render(const Style& style, std::span<const Cite> cites) {
  Rendered out;
  // Distinct items in order of first citation.
  std::vector<const Item*> items;
  std::map<const Item*, std::size_t> index;
  for (const Cite& c : cites) {
    // A cite without an item is still added to cited and later gets an empty citation, so results
    // stay aligned with cites.
    if (!c.item) continue;
    // index maps each item to its place in first-citation order. Repeated citations reuse that
    // place.
    if (index.emplace(c.item, items.size()).second) items.push_back(c.item);
  }
  std::vector<ItemState> states(items.size());

  // Positions: each citation is its own note, in order.
  std::vector<Cited> cited;
  // near-note-distance defaults to 5.
  const int near =
      style.citation.attribute("near-note-distance") ? style.citation.attribute("near-note-distance").as_int() : 5;
  std::map<const Item*, std::size_t> last_seen;
  for (std::size_t i = 0; i < cites.size(); ++i) {
    Cited c{cites[i].item, cites[i].locator};
    if (c.item) {
      auto seen = last_seen.find(c.item);
      if (seen != last_seen.end()) {
        // An item already seen means i is at least 1, so cited[i - 1] exists.
        const Cited& prev = cited[i - 1];
        // Counts citations between the two: last seen at 2 and now at 5 gives 3, which is near
        // under the default.
        c.near_note = static_cast<int>(i - seen->second) <= near;
        // Examples: A p. 5 then A p. 5 is ibid. A p. 5 then A p. 6 is ibid-with-locator. A p. 5
        // then A with no locator is subsequent. A, B, A makes the second A subsequent.
        if (prev.item == c.item) {
          if (!c.locator) {
            c.position = prev.locator ? Position::subsequent : Position::ibid;
          } else {
            const bool same =
                prev.locator && prev.locator->label == c.locator->label && prev.locator->value == c.locator->value;
            c.position = same ? Position::ibid : Position::ibid_with_locator;
          }
        } else {
          c.position = Position::subsequent;
        }
      }
      last_seen[c.item] = i;
    }
    cited.push_back(std::move(c));
  }

  // Bibliography order, and citation numbers from it.
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Numbers start in first-citation order. After the bibliography is sorted they follow its order,
  // unless the first sort key is citation-number, in which case they stay as they were.
  for (std::size_t i = 0; i < items.size(); ++i) states[i].citation_number = static_cast<int>(i + 1);
  if (style.bibliography) {
    sort_by(style, style.bibliography.child("sort"), order, items, states, true);
    const pugi::xml_node first_key = style.bibliography.child("sort").child("key");
    if (!(first_key && std::string_view(first_key.attribute("variable").value()) == "citation-number")) {
      for (std::size_t pos = 0; pos < order.size(); ++pos)
        states[order[pos]].citation_number = static_cast<int>(pos + 1);
    }
  }

  // Disambiguation, on first-position renderings without locators.
  const pugi::xml_node citation = style.citation;
  const bool add_names = citation.attribute("disambiguate-add-names").as_bool();
  const bool add_given = citation.attribute("disambiguate-add-givenname").as_bool();
  const bool add_suffix = citation.attribute("disambiguate-add-year-suffix").as_bool();
  const std::string rule = citation.attribute("givenname-disambiguation-rule")
                               ? citation.attribute("givenname-disambiguation-rule").value()
                               : "by-cite";
  // Renders the item's citation at the given position with no locator, using the current states,
  // so calling it again after a state change shows that change.
  auto text_at = [&](std::size_t i, Position position) {
    Cited c{items[i], std::nullopt, position};
    Renderer r(style, *items[i], states[i], false);
    r.cite = &c;
    return text_of(r.layout(citation.child("layout")));
  };
  // What tells citations apart: the first rendering, and in a note style also the short note of a
  // later citation, which must not be taken for another work's.
  // Two citations read alike when either text is the same; the texts are kept by value so that each
  // question is a lookup (a library of thousands of entries is not compared pair by pair).
  struct Keys {
    std::vector<std::pair<std::string, std::string>> text;
    std::map<std::string, std::vector<std::size_t>> by_first, by_second;
    std::map<std::pair<std::string, std::string>, std::size_t> both;
  };
  // Renders every item once, or twice in a note style. It is rebuilt after each disambiguation
  // change, and k.both counts the items whose two texts both match.
  auto keys = [&] {
    Keys k;
    k.text.resize(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      k.text[i].first = text_at(i, Position::first);
      if (style.note) k.text[i].second = text_at(i, Position::subsequent);
      k.by_first[k.text[i].first].push_back(i);
      if (style.note) k.by_second[k.text[i].second].push_back(i);
      ++k.both[k.text[i]];
    }
    return k;
  };
  // "...-with-initials" rules never show given names in full.
  const bool initials_only = rule.ends_with("-with-initials");
  // by-cite works through the group steps below. The other rules set given-name levels across all
  // items at once.
  if (add_given && rule != "by-cite") {
    // Global rules: a family name shared by people with different given names shows the given names.
    std::map<std::string, std::set<std::string>> givens;
    for (const Item* item : items) {
      auto it = item->names.find("author");
      if (it == item->names.end()) continue;
      // primary-name rules look only at the first author. The other rules look at every author.
      const std::size_t count =
          rule.starts_with("primary-name") ? std::min<std::size_t>(1, it->second.size()) : it->second.size();
      for (std::size_t k = 0; k < count; ++k) givens[it->second[k].family].insert(it->second[k].given);
    }
    std::map<std::string, int> expanded;
    for (const auto& [family, set] : givens) {
      if (set.size() < 2) continue;
      for (const std::string& given : set) {
        // Initials do when no other person of that family name shares them; else the given name in full.
        int sharing = 0;
        for (const std::string& other : set) sharing += initial_letters(other) == initial_letters(given) ? 1 : 0;
        // Example: John Smith and Jane Smith share the initial "J", so both get 2 (full names)
        // unless the rule is a with-initials one. John Smith and Mary Smith each get 1. The key
        // matches person_key, so one_name finds it.
        expanded[family + '\x1f' + given] = sharing > 1 && !initials_only ? 2 : 1;
      }
    }
    // Every item gets the same map, so a person's given name shows the same way in all citations.
    for (ItemState& st : states) st.expanded_names = expanded;
  }
  // Groups of citations that read alike (linked through any two that do), members in bibliography order.
  std::vector<std::size_t> rank(items.size());
  for (std::size_t pos = 0; pos < order.size(); ++pos) rank[order[pos]] = pos;
  // Builds connected groups. Starting from each unseen item in bibliography order, it adds every
  // item sharing its first text, or in a note style its subsequent text, then repeats this for
  // each new member. walked makes each bucket be scanned once per call.
  auto ambiguous_groups = [&] {
    const Keys k = keys();
    std::vector<bool> seen(items.size());
    std::set<const std::vector<std::size_t>*> walked;
    std::vector<std::vector<std::size_t>> out;
    for (std::size_t i : order) {
      if (seen[i]) continue;
      seen[i] = true;
      std::vector<std::size_t> members{i};
      auto walk = [&](const std::vector<std::size_t>& bucket) {
        if (!walked.insert(&bucket).second) return;
        for (std::size_t j : bucket) {
          if (!seen[j]) {
            seen[j] = true;
            members.push_back(j);
          }
        }
      };
      for (std::size_t m = 0; m < members.size(); ++m) {
        walk(k.by_first.at(k.text[members[m]].first));
        if (style.note) walk(k.by_second.at(k.text[members[m]].second));
      }
      // A group of one is already unambiguous and is dropped.
      if (members.size() < 2) continue;
      std::sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) { return rank[a] < rank[b]; });
      out.push_back(std::move(members));
    }
    return out;
  };
  // How many other citations read like this one.
  auto alike_count = [&](const Keys& k, std::size_t i) {
    // Counts the items sharing the first text, minus the item itself. In a note style it adds
    // those sharing the second text but not the first, so an item matching in both is counted
    // once.
    std::size_t n = k.by_first.at(k.text[i].first).size() - 1;
    if (style.note) n += k.by_second.at(k.text[i].second).size() - k.both.at(k.text[i]);
    return n;
  };
  // What was added is taken back from a citation when it leaves that citation like as many others as
  // before; what tells it apart from some of them stays.
  auto take_back = [&](int ItemState::*field, const Keys& before) {
    // Example: A read like B before names were added and still reads like B afterwards, so its
    // count did not fall and A's extra names are removed.
    const auto after = keys();
    std::vector<std::size_t> reset;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (states[i].*field != 0 && alike_count(after, i) >= alike_count(before, i)) reset.push_back(i);
    }
    for (std::size_t i : reset) states[i].*field = 0;
  };
  // The steps run only when the style turns disambiguation on or tests for it in a condition.
  if (add_names || add_given || add_suffix ||
      citation.find_node([](const pugi::xml_node& n) { return n.attribute("disambiguate"); })) {
    if (add_names) {
      const auto before = keys();
      // Each round sets every still-ambiguous group's extra names to the round number, up to 20.
      // Groups that become distinct keep the count that first told them apart.
      for (int step = 1; step <= 20; ++step) {
        auto groups = ambiguous_groups();
        if (groups.empty()) break;
        for (const auto& g : groups) {
          for (std::size_t i : g) states[i].extra_names = step;
        }
      }
      take_back(&ItemState::extra_names, before);
    }
    if (add_given) {
      const auto before = keys();
      // First, initials for every ambiguous group.
      for (const auto& g : ambiguous_groups()) {
        for (std::size_t i : g) states[i].givenname_level = 1;
      }
      if (!initials_only) {
        // Full given names only where they tell a citation from more others than initials do.
        const auto initials = keys();
        std::vector<std::size_t> raised;
        for (const auto& g : ambiguous_groups()) {
          for (std::size_t i : g) {
            states[i].givenname_level = 2;
            raised.push_back(i);
          }
        }
        const auto full = keys();
        for (std::size_t i : raised) {
          // Full given names are kept only where they lower how many others the citation reads
          // like.
          if (alike_count(full, i) >= alike_count(initials, i)) states[i].givenname_level = 1;
        }
      }
      take_back(&ItemState::givenname_level, before);
    }
    if (add_suffix) {
      // Letters in bibliography order, which is the order of each group's members.
      for (const auto& g : ambiguous_groups()) {
        // Suffixes start from "a" in each group, in bibliography order.
        for (std::size_t k = 0; k < g.size(); ++k) states[g[k]].year_suffix = suffix_letters(k);
      }
    }
    // Whatever is still ambiguous is flagged for disambiguate conditions.
    for (const auto& g : ambiguous_groups()) {
      for (std::size_t i : g) states[i].disambiguate = true;
    }
  }

  // Citations.
  for (const Cited& c : cited) {
    if (!c.item) {
      out.citations.emplace_back();
      continue;
    }
    const std::size_t i = index.at(c.item);
    Renderer r(style, *c.item, states[i], false);
    r.cite = &c;
    out.citations.push_back(finish(r.layout(citation.child("layout"))));
  }

  // Bibliography.
  if (style.bibliography) {
    out.has_bibliography = true;
    const pugi::xml_node layout = style.bibliography.child("layout");
    // The option is on whenever the attribute is present, whatever its value.
    const bool second_field = style.bibliography.attribute("second-field-align");
    std::string prev_names;
    for (std::size_t pos : order) {
      Renderer r(style, *items[pos], states[pos], true);
      // Each entry's names are handed on to the next entry for subsequent-author-substitute.
      r.prev_names = prev_names;
      Out o = second_field ? r.layout_second_field(layout) : r.layout(layout);
      prev_names = r.first_names;
      Rich rich = finish(o);
      // Trailing spaces are trimmed across runs, and runs left empty are removed.
      while (!rich.empty() && !rich.back().text.empty() && rich.back().text.back() == ' ') {
        rich.back().text.pop_back();
        if (rich.back().text.empty()) rich.pop_back();
      }
      // Entries that render nothing are left out of the bibliography.
      if (!rich.empty()) out.bibliography.emplace_back(items[pos]->id, std::move(rich));
    }
  }
  return out;
}

}  // namespace kestle::csl
