// The BibLaTeX syntax: entries, @string, @comment, @preamble, values with "#", all with line
// numbers for the author's sake and caps against hostile text (see the header).
#include "sources/biblatex.hpp"

#include <algorithm>
#include <map>

#include "sources/biblatex_raw.hpp"

namespace kestle::biblatex {
namespace {

// A parse failure: the byte offset it is reported at and its message. run catches it and turns it
// into one error line.
struct SyntaxError {
  std::size_t at;
  std::string what;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// Bytes at or above 0x80 count as name characters, so every byte of a multi-byte UTF-8 sequence
// stays inside a name or key.
bool is_name_char(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || u >= 0x80 ||
         std::string_view("_-:.+/*!?&;<>[]|^").find(c) != std::string_view::npos;
}
std::string lower(std::string_view s) {
  std::string out(s);
  // Only ASCII letters are lowered, so @string names and field names compare case-insensitively
  // for ASCII only.
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

// Walks the text once by byte offset. It keeps the @string table it has defined so far, and
// collects entries and error texts into out_.
class Parser {
 public:
  // Newline offsets are gathered up front so line_of can binary-search them. The month macros are
  // preset, so jan expands to "1" and dec to "12".
  explicit Parser(std::string_view text) : s_(text) {
    for (std::size_t i = 0; i < s_.size(); ++i) {
      if (s_[i] == '\n') newlines_.push_back(i);
    }
    static constexpr std::string_view months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                  "jul", "aug", "sep", "oct", "nov", "dec"};
    for (int m = 0; m < 12; ++m) strings_[std::string(months[m])] = std::to_string(m + 1);
  }

  // Every "@" not consumed by an earlier entry starts a new one. After a SyntaxError, the error is
  // recorded with its line and parsing resumes at the next "@" that starts a line.
  RawText run() {
    while (true) {
      const std::size_t at = s_.find('@', i_);
      if (at == std::string_view::npos) break;
      i_ = at + 1;
      try {
        entry(at);
      } catch (const SyntaxError& e) {
        out_.errors.push_back(line_text(e.at) + e.what);
        skip_to_next_entry(e.at);
      }
    }
    // out_ is moved out, so run is meant to be called once per Parser.
    return std::move(out_);
  }

  std::size_t line_of(std::size_t at) const {
    return static_cast<std::size_t>(std::lower_bound(newlines_.begin(), newlines_.end(), at) - newlines_.begin()) + 1;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  std::vector<std::size_t> newlines_;
  std::map<std::string, std::string> strings_;
  RawText out_;

  std::string line_text(std::size_t at) const { return "line " + std::to_string(line_of(at)) + ": "; }

  // After an error, go on at the next "@" that starts a line.
  void skip_to_next_entry(std::size_t from) {
    // Starting past both the failing offset and the current position guarantees progress, so a bad
    // entry cannot be retried forever.
    std::size_t j = std::max(from + 1, i_);
    while (j < s_.size()) {
      const std::size_t at = s_.find('@', j);
      if (at == std::string_view::npos) break;
      std::size_t k = at;
      while (k > 0 && (s_[k - 1] == ' ' || s_[k - 1] == '\t')) --k;
      // Only spaces and tabs may precede the "@", so an "@" inside a value, as in an email
      // address, is not taken for an entry.
      if (k == 0 || s_[k - 1] == '\n') {
        i_ = at;
        return;
      }
      j = at + 1;
    }
    i_ = s_.size();
  }

  bool at_end() const { return i_ >= s_.size(); }
  void skip_space() {
    while (!at_end() && is_space(s_[i_])) ++i_;
  }
  [[noreturn]] void fail(std::string what, std::size_t at) const { throw SyntaxError{at, std::move(what)}; }
  // The offset is clamped to the text length so a failure at the end still maps to a valid line.
  [[noreturn]] void fail(std::string what) const { fail(std::move(what), std::min(i_, s_.size())); }

  std::string_view name() {
    const std::size_t start = i_;
    while (!at_end() && is_name_char(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }

  void expect(char c, std::string_view after) {
    skip_space();
    if (at_end() || s_[i_] != c) {
      fail(std::string("expected “") + c + "” " + std::string(after));
    }
    ++i_;
  }

  // Entries may use braces or parentheses. close remembers which one must end this entry.
  void entry(std::size_t at) {
    skip_space();
    const std::string type = lower(name());
    if (type.empty()) fail("“@” is not followed by an entry type", at);
    skip_space();
    if (at_end() || (s_[i_] != '{' && s_[i_] != '(')) fail("expected “{” after @" + type);
    const char close = s_[i_] == '{' ? '}' : ')';
    const std::size_t open_at = i_;
    ++i_;
    if (type == "comment") {
      skip_balanced(open_at, close);
      return;
    }
    // The preamble value is parsed, so its syntax errors are still reported, and then discarded.
    if (type == "preamble") {
      value(open_at);
      expect(close, "to end @preamble");
      return;
    }
    // A comma before the closing delimiter is allowed. A later @string of the same name replaces
    // the earlier one for all text after it.
    if (type == "string") {
      skip_space();
      const std::string macro = lower(name());
      if (macro.empty()) fail("@string needs a name");
      expect('=', "after the @string name");
      std::string v;
      try {
        v = value(open_at);
      } catch (const SyntaxError&) {
        // Reported once here; later uses of the name must not repeat it.
        strings_[macro] = "";
        throw;
      }
      skip_space();
      if (!at_end() && s_[i_] == ',') ++i_;
      expect(close, "to end @string");
      strings_[macro] = std::move(v);
      return;
    }
    RawEntry e;
    e.type = type;
    e.line = line_of(at);
    skip_space();
    // The key runs up to a space, a comma, the closing delimiter or a brace, so keys may hold
    // characters that field names may not.
    const std::size_t key_start = i_;
    while (!at_end() && !is_space(s_[i_]) && s_[i_] != ',' && s_[i_] != close && s_[i_] != '{' && s_[i_] != '}') ++i_;
    e.key = std::string(s_.substr(key_start, i_ - key_start));
    if (e.key.empty()) fail("an @" + type + " entry has no key", at);
    skip_space();
    // An entry with only a key, such as "@book{k}", is kept with no fields.
    if (!at_end() && s_[i_] == close) {
      ++i_;
      out_.entries.push_back(std::move(e));
      return;
    }
    expect(',', "after the key " + e.key);
    while (true) {
      skip_space();
      if (at_end()) fail("the entry " + e.key + " is never closed", at);
      if (s_[i_] == close) {
        ++i_;
        break;
      }
      const std::size_t field_at = i_;
      const std::string field = lower(name());
      if (field.empty()) fail("expected a field name in " + e.key);
      expect('=', "after the field " + field);
      // The value is read before the duplicate check, so a broken value is reported ahead of the
      // repetition. The duplicate is reported at the second field's name.
      RawField f{field, value(field_at), line_of(field_at)};
      for (const RawField& other : e.fields) {
        if (other.name == field) fail("the field " + field + " is given twice in " + e.key, field_at);
      }
      e.fields.push_back(std::move(f));
      skip_space();
      if (!at_end() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (!at_end() && s_[i_] == close) {
        ++i_;
        break;
      }
      fail("expected “,” or “" + std::string(1, close) + "” after the field " + field);
    }
    out_.entries.push_back(std::move(e));
  }

  // Inside parentheses, both bracket kinds nest interchangeably. For "@comment(x{)})", depth goes
  // 1, 2, 1, 0 and ends at the "}". Inside braces, only braces count.
  void skip_balanced(std::size_t open_at, char close) {
    std::size_t depth = 1;
    while (!at_end()) {
      const char c = s_[i_++];
      if (c == '{' || (close == ')' && c == '(')) ++depth;
      if (c == close || (close == ')' && c == '}')) {
        if (--depth == 0) return;
      }
    }
    fail("this @comment is never closed", open_at);
  }

  // The size is checked before appending, so no value ever holds more than kMaxValueBytes. This
  // bounds what repeated @string expansion can build.
  void grow(std::string& v, std::string_view piece, std::size_t at) {
    if (v.size() + piece.size() > kMaxValueBytes) fail("a value grows past 1 MiB", at);
    v += piece;
  }

  // A value: pieces joined by "#"; braces inside are kept for the field readers.
  std::string value(std::size_t owner_at) {
    std::string v;
    while (true) {
      skip_space();
      if (at_end()) fail("a value is missing", owner_at);
      const std::size_t piece_at = i_;
      const char c = s_[i_];
      if (c == '{') {
        ++i_;
        grow(v, delimited('}', piece_at), piece_at);
      } else if (c == '"') {
        ++i_;
        grow(v, delimited('"', piece_at), piece_at);
      } else if (c >= '0' && c <= '9') {
        const std::size_t start = i_;
        while (!at_end() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        grow(v, s_.substr(start, i_ - start), piece_at);
      } else if (is_name_char(c)) {
        const std::string macro = lower(name());
        auto it = strings_.find(macro);
        if (it == strings_.end()) fail("unknown @string " + macro, piece_at);
        grow(v, it->second, piece_at);
      } else {
        fail(std::string("expected a value, found “") + c + "”");
      }
      skip_space();
      if (!at_end() && s_[i_] == '#') {
        ++i_;
        continue;
      }
      return v;
    }
  }

  // The text up to the closing delimiter at brace depth 0, braces kept.
  std::string_view delimited(char close, std::size_t open_at) {
    const std::size_t start = i_;
    std::size_t depth = 0;
    while (!at_end()) {
      const char c = s_[i_];
      if (c == '\\' && i_ + 1 < s_.size()) {
        i_ += 2;
        continue;
      }
      if (c == '{') {
        // Depth is counted before the check, so the 65th nested brace is the one that fails.
        if (++depth > kMaxBraceDepth) fail("braces nested deeper than 64", i_);
      } else if (c == '}') {
        if (depth == 0) {
          if (close == '}') {
            ++i_;
            return s_.substr(start, i_ - 1 - start);
          }
          fail("a “}” closes nothing", i_);
        }
        --depth;
      } else if (c == close && depth == 0) {
        ++i_;
        return s_.substr(start, i_ - 1 - start);
      }
      ++i_;
    }
    fail("this value is never closed", open_at);
  }
};

}  // namespace

RawText read_raw(std::string_view text) { return Parser(text).run(); }

// convert still runs after syntax errors, so its errors are reported in the same pass.
Result parse(std::string_view text) {
  RawText raw = read_raw(text);
  Result result = convert(std::move(raw.entries));
  // Syntax errors come first: they are what the author fixes first.
  raw.errors.insert(raw.errors.end(), result.errors.begin(), result.errors.end());
  result.errors = std::move(raw.errors);
  if (!result.errors.empty()) result.entries.clear();
  return result;
}

}  // namespace kestle::biblatex
