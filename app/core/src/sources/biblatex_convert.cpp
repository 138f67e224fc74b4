// BibLaTeX entries to the source model: names, dates, inheritance through xdata and crossref, and
// the one table of entry types.
#include <algorithm>
#include <map>
#include <set>

#include "base/error.hpp"
#include "sources/biblatex_raw.hpp"
#include "sources/source_tree.hpp"

namespace kestle::biblatex {
namespace {

using sources::tree::Node;

// "~" counts as a space because in names it ties words together. bare() treats it as EDTF text
// instead.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '~'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
// Lowers ASCII letters only, which is enough for "and", month names and entry types.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(is_upper(c) ? c + 32 : c);
  return out;
}

// ---- Names -------------------------------------------------------------------------------------

// A name token: a word, or a comma at brace depth 0.
struct Token {
  std::string text;
  // True for a comma at brace depth 0, which separates the parts of one name. Its text is then
  // empty.
  bool comma = false;
};

std::vector<Token> tokens_of(std::string_view raw) {
  std::vector<Token> out;
  std::string word;
  int depth = 0;
  auto flush = [&] {
    if (!word.empty()) out.push_back({std::move(word), false});
    word.clear();
  };
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\\' && i + 1 < raw.size()) {
      word += c;
      word += raw[++i];
      continue;
    }
    if (c == '{') ++depth;
    if (c == '}') depth = std::max(0, depth - 1);
    if (depth == 0 && is_space(c)) {
      flush();
    } else if (depth == 0 && c == ',') {
      flush();
      out.push_back({"", true});
    } else {
      word += c;
    }
  }
  flush();
  return out;
}

enum class Case { upper, lower, none };

// The case of a word by its first letter at brace depth 0; "{\'e}" counts by its letter, any other
// brace group has no case.
Case case_of(std::string_view w) {
  for (std::size_t i = 0; i < w.size(); ++i) {
    const char c = w[i];
    if (c == '{') {
      if (i + 1 < w.size() && w[i + 1] == '\\') {
        std::size_t j = i + 2;
        const std::size_t name_start = j;
        while (j < w.size() && (is_upper(w[j]) || is_lower(w[j]))) ++j;
        std::string_view name = w.substr(name_start, j - name_start);
        static const std::set<std::string_view> accents = {"u", "v", "H", "c", "d", "b", "r", "k", "t"};
        if (!name.empty() && !accents.contains(name)) return is_upper(name[0]) ? Case::upper : Case::lower;
        if (name.empty()) ++j;  // a one-character accent command
        for (; j < w.size(); ++j) {
          if (is_upper(w[j])) return Case::upper;
          if (is_lower(w[j])) return Case::lower;
        }
        return Case::none;
      }
      return Case::none;
    }
    if (c == '\\') return Case::none;
    if (is_upper(c)) return Case::upper;
    if (is_lower(c)) return Case::lower;
    if (static_cast<unsigned char>(c) >= 0x80) return Case::upper;  // a letter outside ASCII counts as a capital
  }
  return Case::none;
}

// The words are joined with single spaces and decoded without protected case, since name parts are
// plain text.
std::string join(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (!out.empty()) out += ' ';
    out += words[i];
  }
  return decode_latex(out, false);
}

// "von Last" with at least one word kept for Last.
void split_von_last(const std::vector<std::string>& w, Name& n) {
  // The last word is never examined, so Last keeps at least one word. von ends at the last
  // lowercase word: "de la Fontaine" gives von "de la" and last "Fontaine".
  std::size_t von_end = 0;
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    if (case_of(w[i]) == Case::lower) von_end = i + 1;
  }
  n.von = join(w, 0, von_end);
  n.last = join(w, von_end, w.size());
}

// The tokens are split into parts at commas. Zero, one or two commas give the forms "First von
// Last", "von Last, First" and "von Last, Jr, First".
Name one_name(const std::vector<Token>& tokens) {
  std::vector<std::vector<std::string>> parts(1);
  for (const Token& t : tokens) {
    if (t.comma) {
      parts.emplace_back();
    } else {
      parts.back().push_back(t.text);
    }
  }
  if (parts.size() > 3) throw Error(ErrorKind::InvalidData, "a name has too many commas");
  Name n;
  if (parts.size() == 1) {
    const std::vector<std::string>& w = parts[0];
    // Only the lowercase word "others" standing alone marks the "and others" name.
    if (w.size() == 1 && w[0] == "others") {
      n.others = true;
      return n;
    }
    if (w.empty()) return n;
    // von runs from the first to the last lowercase word before the final word. "Jean de La
    // Fontaine" gives first "Jean", von "de" and last "La Fontaine".
    std::size_t von_start = w.size(), von_end = 0;
    for (std::size_t i = 0; i + 1 < w.size(); ++i) {
      if (case_of(w[i]) == Case::lower) {
        von_start = std::min(von_start, i);
        von_end = i + 1;
      }
    }
    // With no lowercase word, the final word is Last and the rest is First. A single word is Last
    // alone.
    if (von_start == w.size()) {
      n.first = join(w, 0, w.size() - 1);
      n.last = join(w, w.size() - 1, w.size());
    } else {
      n.first = join(w, 0, von_start);
      n.von = join(w, von_start, von_end);
      n.last = join(w, von_end, w.size());
    }
    return n;
  }
  split_von_last(parts[0], n);
  if (parts.size() == 3) {
    n.jr = join(parts[1], 0, parts[1].size());
    n.first = join(parts[2], 0, parts[2].size());
  } else {
    n.first = join(parts[1], 0, parts[1].size());
  }
  return n;
}

// Every name node gets "name", and the other parts are written only when non-empty. An "and
// others" name becomes just name "others".
Node name_node(const Name& n) {
  Node m = Node::mapping();
  m.put("name", Node::scalar(n.others ? "others" : n.last));
  if (!n.first.empty()) m.put("given-name", Node::scalar(n.first));
  if (!n.von.empty()) m.put("prefix", Node::scalar(n.von));
  if (!n.jr.empty()) m.put("suffix", Node::scalar(n.jr));
  return m;
}

// ---- Dates -------------------------------------------------------------------------------------

std::string fail_text(std::string_view field, std::string_view value, std::string_view why) {
  return std::string(field) + " \u201c" + std::string(value) + "\u201d " + std::string(why);
}

// An EDTF date as the model's date text: "~" (or "%") marks it approximate, "?" is dropped, a
// range is taken at its start (at its end when the start is open), a time of day is dropped.
std::string edtf_date(std::string_view text) {
  std::string_view d = text;
  if (const std::size_t slash = d.find('/'); slash != std::string_view::npos) {
    std::string_view start = d.substr(0, slash);
    d = (start.empty() || start == "..") ? d.substr(slash + 1) : start;
  }
  if (const std::size_t t = d.find('T'); t != std::string_view::npos) d = d.substr(0, t);
  bool approximate = false;
  std::string out;
  for (char c : d) {
    if (c == '~' || c == '%') {
      approximate = true;
    } else if (c != '?') {
      out += c;
    }
  }
  if (out.empty() || !sources::parse_date(out))
    throw Error(ErrorKind::InvalidData, fail_text("date", text, "is not a date"));
  return (approximate ? "~" : "") + out;
}

// The year is zero-padded to at least four digits and keeps its sign, and at most nine digits are
// accepted. Year "33" with month "aug" gives "0033-08", and "-44" gives "-0044". A month is one or
// two digits, or a prefix of at least three letters of an English month name. So "sept" gives 9,
// while "ju" and "13" fail.
std::string year_month_date(std::string_view year, std::optional<std::string_view> month) {
  std::string_view y = year;
  const bool negative = !y.empty() && y.front() == '-';
  if (negative) y.remove_prefix(1);
  if (y.empty() || y.size() > 9 || !std::all_of(y.begin(), y.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    throw Error(ErrorKind::InvalidData, fail_text("year", year, "is not a year"));
  }
  std::string out = std::string(negative ? "-" : "") + std::string(std::max<std::size_t>(4, y.size()) - y.size(), '0') +
                    std::string(y);
  if (!month) return out;
  static constexpr std::string_view names[] = {"january", "february", "march",     "april",   "may",      "june",
                                               "july",    "august",   "september", "october", "november", "december"};
  int m = 0;
  const std::string lm = lower(*month);
  if (!lm.empty() && lm.size() <= 2 && std::all_of(lm.begin(), lm.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // At most two digits, so stoi cannot overflow here.
    m = std::stoi(lm);
  } else {
    for (int i = 0; i < 12; ++i) {
      if (lm.size() >= 3 && names[i].starts_with(lm)) m = i + 1;
    }
  }
  if (m < 1 || m > 12) throw Error(ErrorKind::InvalidData, fail_text("month", *month, "is not a month"));
  return out + (m < 10 ? "-0" : "-") + std::to_string(m);
}

// A date as written, without braces and surrounding blanks: "~" is EDTF here, not a tie.
std::string bare(std::string_view raw) {
  std::string out;
  for (char c : raw) {
    if (c != '{' && c != '}') out += c;
  }
  const std::size_t start = out.find_first_not_of(" \t\n\r");
  if (start == std::string::npos) return {};
  return out.substr(start, out.find_last_not_of(" \t\n\r") - start + 1);
}

// ---- Inheritance -------------------------------------------------------------------------------

const std::set<std::string_view>& never_inherited() {
  // These fields identify or steer the entry itself, so neither crossref nor xdata copies them
  // into another entry.
  static const std::set<std::string_view> s = {
      "ids",       "crossref",       "xref",    "xdata",      "entryset",       "entrysubtype",  "execute",
      "label",     "options",        "presort", "related",    "relatedoptions", "relatedstring", "relatedtype",
      "shorthand", "shorthandintro", "sortkey", "shorttitle", "sorttitle",      "indextitle",    "indexsorttitle"};
  return s;
}

bool in(std::string_view t, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), t) != set.end();
}

// Where a parent's field goes in its child: the field names it fills (none: not inherited).
std::vector<std::string> targets(std::string_view parent, std::string_view child, const std::string& field) {
  const bool title_field = field == "title" || field == "subtitle" || field == "titleaddon";
  auto renamed = [&](std::string_view prefix) { return std::vector<std::string>{std::string(prefix) + field}; };
  if (in(parent, {"mvbook", "mvcollection", "mvreference", "mvproceedings"}) && title_field &&
      in(child, {"book", "collection", "reference", "proceedings", "inbook", "bookinbook", "suppbook", "incollection",
                 "inreference", "suppcollection", "inproceedings"})) {
    return renamed("main");
  }
  if (parent == "book" && in(child, {"inbook", "bookinbook", "suppbook"})) {
    if (title_field) return renamed("book");
    if (field == "author") return {"author", "bookauthor"};
  }
  if (in(parent, {"collection", "reference"}) && in(child, {"incollection", "inreference", "suppcollection"}) &&
      title_field) {
    return renamed("book");
  }
  if (parent == "proceedings" && child == "inproceedings" && title_field) return renamed("book");
  if (parent == "periodical" && in(child, {"article", "suppperiodical"})) {
    if (field == "title") return {"journaltitle"};
    if (field == "subtitle") return {"journalsubtitle"};
  }
  return {field};
}

// A field the entry already has is kept, so the child's own values always win over inherited ones.
void fill_missing(RawEntry& into, const RawField& f, const std::string& name) {
  if (into.find(name)) return;
  into.fields.push_back({name, f.value, f.line});
}

// Splits at commas and trims the separators in is_space, including "~", dropping empty pieces. "a,
// ,b" gives ["a", "b"].
std::vector<std::string> key_list(std::string_view v) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= v.size()) {
    const std::size_t comma = v.find(',', start);
    std::string_view k = v.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    while (!k.empty() && is_space(k.front())) k.remove_prefix(1);
    while (!k.empty() && is_space(k.back())) k.remove_suffix(1);
    if (!k.empty()) out.emplace_back(k);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// Indexes main and @xdata entries by key, then resolves each requested entry by first filling from
// its xdata, then from its crossref parent. Results and failures are memoized, and errors_
// collects every inheritance problem exactly once.
class Resolver {
 public:
  explicit Resolver(std::vector<RawEntry> entries) : entries_(std::move(entries)) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const RawEntry& e = entries_[i];
      auto& index = e.type == "xdata" ? xdata_ : main_;
      // Keys share one namespace across both indexes. The first entry keeps the key, and each
      // later one is reported and left out of the index.
      if (index.contains(e.key) || (e.type == "xdata" ? main_ : xdata_).contains(e.key)) {
        errors_.push_back("line " + std::to_string(e.line) + ": the key " + e.key + " is used twice");
        continue;
      }
      index[e.key] = i;
    }
  }

  // Read by convert after all resolving, since resolve adds to it.
  std::vector<std::string> errors_;

  // The entry with its xdata and crossref fields filled in; nullopt after an error (reported).
  std::optional<RawEntry> resolve(const std::string& key) {
    // A key an @xdata entry holds is no main entry's, even when a later entry repeats it (reported above).
    if (!main_.contains(key)) return std::nullopt;
    return crossref(key, {});
  }

  const std::vector<RawEntry>& entries() const { return entries_; }

 private:
  std::vector<RawEntry> entries_;
  // main_ and xdata_ map keys to positions in entries_. The entries themselves are never modified;
  // resolving works on copies.
  std::map<std::string, std::size_t> main_, xdata_;
  // Failures are memoized as nullopt, so an entry reached again through another child is neither
  // rebuilt nor reported twice.
  std::map<std::string, std::optional<RawEntry>> done_;
  std::map<std::string, RawEntry> xdone_;
  // Each cycle is stored as its sorted member keys, so the same loop found from a different
  // starting entry is reported once.
  std::set<std::vector<std::string>> cycles_reported_;

  // The cycle is the chain from the first occurrence of back to its end. For chain [a, b, c] with
  // back b, it reads "b → c → b".
  void cycle(const std::vector<std::string>& chain, const std::string& back, std::string_view how, std::size_t line) {
    std::vector<std::string> members(std::find(chain.begin(), chain.end(), back), chain.end());
    std::vector<std::string> sorted = members;
    std::sort(sorted.begin(), sorted.end());
    if (!cycles_reported_.insert(sorted).second) return;
    std::string path;
    for (const std::string& k : members) path += k + " → ";
    errors_.push_back("line " + std::to_string(line) + ": " + std::string(how) + " goes round in a circle: " + path +
                      back);
  }

  // The chain has one key per entry walked, so the limit applies to crossref and xdata links
  // together.
  bool too_deep(const std::vector<std::string>& chain, std::size_t line) {
    if (chain.size() < kMaxInheritance) return false;
    errors_.push_back("line " + std::to_string(line) + ": inheritance deeper than 32 entries from " + chain.front());
    return true;
  }

  // Fills the entry's missing fields from its xdata entries, themselves filled first.
  bool with_xdata(RawEntry& e, std::vector<std::string> chain) {
    const RawField* x = e.find("xdata");
    if (!x) return true;
    // The entry's own key joins the chain before its targets are checked, so an xdata entry that
    // names itself is a cycle.
    chain.push_back(e.key);
    if (too_deep(chain, e.line)) return false;
    for (const std::string& target : key_list(x->value)) {
      if (std::find(chain.begin(), chain.end(), target) != chain.end()) {
        cycle(chain, target, "xdata", x->line);
        return false;
      }
      auto it = xdata_.find(target);
      if (it == xdata_.end()) {
        // Unlike a crossref, an xdata reference to an unknown key is an error, and it stops the
        // entry.
        errors_.push_back("line " + std::to_string(x->line) + ": " + e.key + " takes xdata from " + target +
                          ", which is no @xdata entry of this text");
        return false;
      }
      // Each xdata entry is filled once: a lattice of references must not be walked once per path.
      auto memo = xdone_.find(target);
      if (memo == xdone_.end()) {
        // This copy is filled and memoized, while entries_ keeps the raw entry.
        RawEntry source = entries_[it->second];
        if (!with_xdata(source, chain)) return false;
        memo = xdone_.emplace(target, std::move(source)).first;
      }
      const RawEntry& source = memo->second;
      // xdata keys are applied in listed order. Since fill_missing keeps existing fields, an
      // earlier xdata entry wins over a later one.
      for (const RawField& f : source.fields) {
        if (!never_inherited().contains(f.name)) fill_missing(e, f, f.name);
      }
    }
    return true;
  }

  // xdata is applied before the crossref parent, so xdata fields take precedence over inherited
  // ones. Only the first key of the crossref value is followed, and the parent is fully resolved
  // first, so inheritance passes down whole chains.
  std::optional<RawEntry> crossref(const std::string& key, std::vector<std::string> chain) {
    if (auto it = done_.find(key); it != done_.end()) return it->second;
    RawEntry e = entries_[main_.at(key)];
    std::optional<RawEntry> result;
    if (with_xdata(e, chain)) {
      result = e;
      if (const RawField* c = e.find("crossref")) {
        chain.push_back(key);
        const std::string target = key_list(c->value).empty() ? std::string() : key_list(c->value).front();
        if (std::find(chain.begin(), chain.end(), target) != chain.end()) {
          cycle(chain, target, "crossref", c->line);
          result.reset();
        } else if (too_deep(chain, c->line)) {
          result.reset();
        } else if (main_.contains(target)) {
          // A parent missing from the text leaves the entry as it is, as BibLaTeX does.
          std::optional<RawEntry> parent = crossref(target, chain);
          // A parent that failed makes this entry fail too, with no further error, since the
          // parent's error is already recorded.
          if (!parent) {
            result.reset();
          } else {
            for (const RawField& f : parent->fields) {
              if (never_inherited().contains(f.name)) continue;
              for (const std::string& t : targets(parent->type, e.type, f.name)) fill_missing(*result, f, t);
            }
          }
        }
      }
    }
    // Memoized whether it succeeded or not.
    done_[key] = result;
    return result;
  }
};

// ---- Conversion --------------------------------------------------------------------------------

struct Kind {
  // The model's entry type that this BibLaTeX type maps to.
  std::string_view kind;
  // The model type of the container, which is built as a "parent" node from the container fields.
  std::string_view parent;  // empty: none
};

// Types not in the table become "misc" without a parent.
Kind kind_of(std::string_view type) {
  static const std::map<std::string_view, Kind> table = {
      {"article", {"article", "periodical"}},
      {"book", {"book", ""}},
      {"mvbook", {"book", ""}},
      {"booklet", {"book", ""}},
      {"inbook", {"chapter", "book"}},
      {"bookinbook", {"chapter", "book"}},
      {"suppbook", {"chapter", "book"}},
      {"collection", {"anthology", ""}},
      {"mvcollection", {"anthology", ""}},
      {"incollection", {"anthos", "anthology"}},
      {"suppcollection", {"anthos", "anthology"}},
      {"proceedings", {"proceedings", ""}},
      {"mvproceedings", {"proceedings", ""}},
      {"inproceedings", {"article", "proceedings"}},
      {"conference", {"article", "proceedings"}},
      {"reference", {"reference", ""}},
      {"mvreference", {"reference", ""}},
      {"inreference", {"entry", "reference"}},
      {"manual", {"report", ""}},
      {"report", {"report", ""}},
      {"techreport", {"report", ""}},
      {"standard", {"report", ""}},
      {"thesis", {"thesis", ""}},
      {"mastersthesis", {"thesis", ""}},
      {"phdthesis", {"thesis", ""}},
      {"online", {"web", ""}},
      {"electronic", {"web", ""}},
      {"www", {"web", ""}},
      {"patent", {"patent", ""}},
      {"periodical", {"periodical", ""}},
      {"suppperiodical", {"article", "periodical"}},
      {"unpublished", {"manuscript", ""}},
      {"dataset", {"repository", ""}},
      {"software", {"repository", ""}},
      {"artwork", {"artwork", ""}},
      {"image", {"artwork", ""}},
      {"audio", {"audio", ""}},
      {"music", {"audio", ""}},
      {"video", {"video", ""}},
      {"movie", {"video", ""}},
      {"legislation", {"legislation", ""}},
      {"legal", {"legislation", ""}},
      {"jurisdiction", {"case", ""}},
      {"performance", {"performance", ""}},
  };
  auto it = table.find(type);
  return it == table.end() ? Kind{"misc", ""} : it->second;
}

// Turns one resolved entry into a source-tree node. It holds a reference, so the RawEntry must
// outlive the builder.
class EntryBuilder {
 public:
  explicit EntryBuilder(const RawEntry& e) : e_(e) {}

  // Container fields go to the parent node when there is one: publisher, volume, edition, issue,
  // and editor except for articles. Location is written on its own only when there is no
  // publisher, because publisher() nests location with it. Chapter, volume count and page total
  // always describe the entry itself.
  Node build() {
    const Kind kind = kind_of(e_.type);
    const bool has_parent = !kind.parent.empty();
    Node n = Node::mapping();
    n.put("type", Node::scalar(std::string(kind.kind)));
    title(n, "title", "subtitle", "shorttitle");
    names(n, "author", "author");
    date(n);
    if (!has_parent || e_.type == "article") names(n, "editor", "editor");
    affiliated(n);
    if (!has_parent) publisher(n);
    if (!has_parent || !e_.find("publisher")) formattable(n, "location", "location", !e_.find("publisher"));
    organization(n);
    // An article's number is the journal's issue, written in parent().
    if (e_.type != "article") number(n, "number", "issue", !has_parent);
    number(n, "chapter", "chapter", true);
    number(n, "volume", "volume", !has_parent);
    number(n, "volumes", "volume-total", true);
    number(n, "edition", "edition", !has_parent);
    pages(n);
    number(n, "pagetotal", "page-total", true);
    url(n);
    serials(n);
    language(n);
    formattable(n, "note", "note", true);
    formattable(n, "abstract", "abstract", true);
    formattable(n, "type", "genre", true);
    if (has_parent) {
      // maintitle is hung under the container when there is one, so the multi-volume work sits
      // above it.
      Node p = parent(kind.parent);
      main_work(p);
      n.put("parent", std::move(p));
    } else {
      main_work(n);
    }
    return n;
  }

 private:
  const RawEntry& e_;

  // Returns a copy of the field's raw LaTeX value, or nullopt when the field is absent.
  std::optional<std::string> raw(std::string_view field) const {
    const RawField* f = e_.find(field);
    if (!f) return std::nullopt;
    return f->value;
  }

  // Gives "Title: Subtitle", wrapped with its short form as {value, short} when one exists. An
  // empty shortened name means no short form is looked up.
  void title(Node& into, std::string_view main, std::string_view sub, std::string_view shortened) const {
    std::optional<std::string> t = raw(main);
    if (!t) return;
    std::string text = decode_latex(*t, true);
    if (std::optional<std::string> s = raw(sub)) text += ": " + decode_latex(*s, true);
    if (std::optional<std::string> sh = shortened.empty() ? std::nullopt : raw(shortened)) {
      Node m = Node::mapping();
      m.put("value", Node::scalar(text));
      m.put("short", Node::scalar(decode_latex(*sh, true)));
      into.put("title", std::move(m));
    } else {
      into.put("title", Node::scalar(text));
    }
  }

  static Node persons(const std::vector<Name>& list) {
    Node s = Node::sequence();
    for (const Name& name : list) s.items.push_back(name_node(name));
    return s;
  }

  // A blank value yields no names and writes nothing. parse_names throws InvalidData on a name
  // with too many commas, and convert turns that into an error line for this entry.
  void names(Node& into, std::string_view field, std::string out) const {
    if (std::optional<std::string> r = raw(field)) {
      std::vector<Name> list = parse_names(*r);
      if (!list.empty()) into.put(std::move(out), persons(list));
    }
  }

  // Roles are written in this fixed order, one group per role that names anyone.
  void affiliated(Node& into) const {
    Node groups = Node::sequence();
    for (std::string_view role : {"translator", "annotator", "commentator", "introduction", "foreword", "afterword"}) {
      std::optional<std::string> r = raw(role);
      if (!r) continue;
      std::vector<Name> list = parse_names(*r);
      if (list.empty()) continue;
      Node g = Node::mapping();
      g.put("names", persons(list));
      g.put("role", Node::scalar(std::string(role)));
      groups.items.push_back(std::move(g));
    }
    if (!groups.items.empty()) into.put("affiliated", std::move(groups));
  }

  // "date" wins over year and month. It is only stripped by bare, not LaTeX-decoded, so "~" keeps
  // its EDTF meaning.
  void date(Node& into) const {
    if (std::optional<std::string> d = raw("date")) {
      into.put("date", Node::scalar(edtf_date(bare(*d))));
    } else if (std::optional<std::string> y = raw("year")) {
      std::optional<std::string> m = raw("month");
      into.put("date", Node::scalar(year_month_date(
                           decode_latex(*y, false),
                           m ? std::optional<std::string_view>(decode_latex(*m, false)) : std::nullopt)));
    }
  }

  // The location, falling back to address, is nested with the publisher as {name, location}.
  void publisher(Node& into) const {
    std::optional<std::string> p = raw("publisher");
    if (!p) return;
    // Several publishers ("A and B") stay one text.
    Node name = Node::scalar(decode_latex(*p, true));
    std::optional<std::string> loc = raw("location");
    if (!loc) loc = raw("address");
    if (loc) {
      Node m = Node::mapping();
      m.put("name", std::move(name));
      m.put("location", Node::scalar(decode_latex(*loc, true)));
      into.put("publisher", std::move(m));
    } else {
      into.put("publisher", std::move(name));
    }
  }

  // The first of organization, institution and school that is present is used, and the others are
  // ignored.
  void organization(Node& into) const {
    for (std::string_view f : {"organization", "institution", "school"}) {
      if (std::optional<std::string> r = raw(f)) {
        into.put("organization", Node::scalar(decode_latex(*r, true)));
        return;
      }
    }
  }

  // when lets the caller skip a field already placed elsewhere. location falls back to address.
  void formattable(Node& into, std::string_view field, std::string out, bool when) const {
    if (!when) return;
    std::optional<std::string> r = raw(field);
    if (!r && field == "location") r = raw("address");
    if (r) into.put(std::move(out), Node::scalar(decode_latex(*r, true)));
  }

  // number falls back to issue. The decoded text goes through number_or_text.
  void number(Node& into, std::string_view field, std::string out, bool when) const {
    if (!when) return;
    std::optional<std::string> r = raw(field);
    if (!r && field == "number") r = raw("issue");
    if (r) into.put(std::move(out), sources::tree::number_or_text(decode_latex(*r, false)));
  }

  // The work of several volumes that holds this one.
  void main_work(Node& into) const {
    if (!raw("maintitle")) return;
    Node p = Node::mapping();
    p.put("type", Node::scalar("book"));
    title(p, "maintitle", "mainsubtitle", "");
    into.put("parent", std::move(p));
  }

  // Page ranges keep the model's plain hyphen, whatever dash the text used.
  void pages(Node& into) const {
    std::optional<std::string> r = raw("pages");
    if (!r) return;
    std::string text;
    for (std::size_t i = 0; i < r->size(); ++i) {
      if ((*r)[i] == '-') {
        while (i + 1 < r->size() && (*r)[i + 1] == '-') ++i;
      }
      text += (*r)[i];
    }
    into.put("page-range", sources::tree::number_or_text(decode_latex(text, false)));
  }

  // The URL is not LaTeX-decoded: braces are dropped, and a backslash before _ % & # ~ or $ is
  // removed. So "a\_b" gives "a_b". A urldate turns it into {value, date}.
  void url(Node& into) const {
    std::optional<std::string> u = raw("url");
    if (!u) return;
    std::string address;
    for (std::size_t i = 0; i < u->size(); ++i) {
      const char c = (*u)[i];
      if (c == '{' || c == '}') continue;
      if (c == '\\' && i + 1 < u->size() && std::string_view("_%&#~$").find((*u)[i + 1]) != std::string_view::npos)
        continue;
      address += c;
    }
    if (std::optional<std::string> d = raw("urldate")) {
      Node m = Node::mapping();
      m.put("value", Node::scalar(address));
      m.put("date", Node::scalar(edtf_date(bare(*d))));
      into.put("url", std::move(m));
    } else {
      into.put("url", Node::scalar(address));
    }
  }

  // doi, isbn and issn share one "serial-number" mapping, written only when at least one is
  // present.
  void serials(Node& into) const {
    Node m = Node::mapping();
    for (std::string_view f : {"doi", "isbn", "issn"}) {
      if (std::optional<std::string> r = raw(f)) m.put(std::string(f), Node::scalar(decode_latex(*r, false)));
    }
    if (!m.members.empty()) into.put("serial-number", std::move(m));
  }

  // langid is preferred over language.
  void language(Node& into) const {
    std::optional<std::string> r = raw("langid");
    if (!r) r = raw("language");
    if (r) into.put("language", Node::scalar(decode_latex(*r, false)));
  }

  // Checks the BibLaTeX type, not the kind: inproceedings also maps to "article" but takes the
  // booktitle branch. Journal titles come from journaltitle, else journal.
  Node parent(std::string_view kind) const {
    Node p = Node::mapping();
    p.put("type", Node::scalar(std::string(kind)));
    if (e_.type == "article" || e_.type == "suppperiodical") {
      std::optional<std::string> t = raw("journaltitle");
      if (!t) t = raw("journal");
      if (t) {
        std::string text = decode_latex(*t, true);
        if (std::optional<std::string> s = raw("journalsubtitle")) text += ": " + decode_latex(*s, true);
        p.put("title", Node::scalar(text));
      }
      publisher(p);
      number(p, "volume", "volume", true);
      number(p, "number", "issue", true);
      return p;
    }
    title(p, "booktitle", "booksubtitle", "");
    names(p, "bookauthor", "author");
    names(p, "editor", "editor");
    publisher(p);
    number(p, "volume", "volume", true);
    number(p, "edition", "edition", true);
    return p;
  }
};

// Formats a conversion error as "line L: key: text", matching the syntax errors.
std::string with_line(std::size_t line, std::string_view key, std::string_view what) {
  return "line " + std::to_string(line) + ": " + std::string(key) + ": " + std::string(what);
}

}  // namespace

// "and" in any case splits names only as a whole token at brace depth 0, so "{Smith and Sons}"
// stays one name. Adjacent "and"s produce no empty name. "Doe, John and others" gives two names,
// the second marked others.
std::vector<Name> parse_names(std::string_view raw) {
  std::vector<Token> tokens = tokens_of(raw);
  std::vector<Name> out;
  std::vector<Token> current;
  auto flush = [&] {
    if (!current.empty()) out.push_back(one_name(current));
    current.clear();
  };
  for (Token& t : tokens) {
    if (!t.comma && lower(t.text) == "and") {
      flush();
    } else {
      current.push_back(std::move(t));
    }
  }
  flush();
  return out;
}

// Each non-xdata key is built once, from its first entry. A failed resolve skips the entry, since
// its error is already in errors_. An Error thrown while building, for example by a date, names,
// or entry_from_tree, becomes a line error for that entry alone.
Result convert(std::vector<RawEntry> entries) {
  Resolver resolver(std::move(entries));
  Result result;
  std::set<std::string> seen;
  for (const RawEntry& e : resolver.entries()) {
    if (e.type == "xdata" || !seen.insert(e.key).second) continue;
    std::optional<RawEntry> full = resolver.resolve(e.key);
    if (!full) continue;
    try {
      Node node = EntryBuilder(*full).build();
      result.entries.emplace_back(e.key, sources::tree::entry_from_tree(node));
    } catch (const Error& err) {
      result.errors.push_back(with_line(e.line, e.key, err.text()));
    }
  }
  // Inheritance errors are placed before build errors. They are copied only after every entry was
  // resolved, so those found mid-loop are included.
  result.errors.insert(result.errors.begin(), resolver.errors_.begin(), resolver.errors_.end());
  return result;
}

}  // namespace kestle::biblatex
