#include "base/regex.hpp"

#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "base/error.hpp"
#include "base/util.hpp"

namespace kestle::regex {

namespace {

// Far above what the largest real documents need (a 100,000-paragraph novel stays orders of magnitude
// below), low enough that a hostile text gives up in well under a second per search position.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kHeapLimitKiB = 256 * 1024;

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct DataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using DataPtr = std::unique_ptr<pcre2_match_data, DataFree>;

// Shared by every search; PCRE2 only reads it while matching.
pcre2_match_context* match_context() {
  static pcre2_match_context* const context = [] {
    pcre2_match_context* c = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(c, kMatchLimit);
    pcre2_set_heap_limit(c, kHeapLimitKiB);
    return c;
  }();
  return context;
}

std::string compile_message(int code) {
  std::array<PCRE2_UCHAR, 256> buffer{};
  pcre2_get_error_message(code, buffer.data(), buffer.size());
  return reinterpret_cast<const char*>(buffer.data());
}

// ---- The shape of a pattern ------------------------------------------------------------------------
//
// Only a narrow, recognised shape is split into alternatives or given a closing text: leading options
// of "s" and "m" alone, no other "(?" construct than "(?:", no backreference, verb, quoting or end
// anchor. Anything else is searched whole, exactly as PCRE2 reads it.

struct Shape {
  std::string options;                         // the leading "(?s)" or "", put before every alternative
  std::vector<std::string_view> alternatives;  // the top-level alternatives, in order
  bool plain = true;                           // nothing outside the recognised shape
};

bool is_meta(char c) {
  switch (c) {
    case '\\':
    case '^':
    case '$':
    case '.':
    case '|':
    case '?':
    case '*':
    case '+':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

// The end of a character class that starts at `at` ("["), or npos.
std::size_t class_end(std::string_view s, std::size_t at) {
  std::size_t i = at + 1;
  if (i < s.size() && s[i] == '^') ++i;
  if (i < s.size() && s[i] == ']') ++i;  // a "]" first in the class is literal
  while (i < s.size()) {
    if (s[i] == '\\') {
      i += 2;
    } else if (s[i] == '[' && i + 1 < s.size() && s[i + 1] == ':') {
      const std::size_t close = s.find(":]", i + 2);
      if (close == std::string_view::npos) return std::string_view::npos;
      i = close + 2;
    } else if (s[i] == ']') {
      return i + 1;
    } else {
      ++i;
    }
  }
  return std::string_view::npos;
}

Shape read_shape(std::string_view source) {
  Shape shape;
  std::string_view body = source;
  if (body.size() >= 4 && body.substr(0, 2) == "(?") {
    const std::size_t close = body.find(')');
    const std::string_view letters = body.substr(2, close == std::string_view::npos ? 0 : close - 2);
    if (!letters.empty() && letters.find_first_not_of("sm") == std::string_view::npos) {
      shape.options = std::string(body.substr(0, close + 1));
      body.remove_prefix(close + 1);
    }
  }
  int depth = 0;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < body.size() && shape.plain) {
    const char c = body[i];
    if (c == '\\') {
      const char next = i + 1 < body.size() ? body[i + 1] : '\0';
      // Backreferences, quoting and anchors that look at the end of the text.
      if ((next >= '1' && next <= '9') || next == 'g' || next == 'k' || next == 'Q' || next == 'E' || next == 'z' ||
          next == 'Z' || next == 'G' || next == 'K') {
        shape.plain = false;
      }
      i += 2;
    } else if (c == '[') {
      i = class_end(body, i);
      if (i == std::string_view::npos) shape.plain = false;
    } else if (c == '(') {
      if (i + 1 < body.size() &&
          (body[i + 1] == '*' || (body[i + 1] == '?' && (i + 2 >= body.size() || body[i + 2] != ':')))) {
        shape.plain = false;
      }
      ++depth;
      ++i;
    } else if (c == ')') {
      if (--depth < 0) shape.plain = false;
      ++i;
    } else if (c == '$') {
      shape.plain = false;
    } else if (c == '|' && depth == 0) {
      shape.alternatives.push_back(body.substr(start, i - start));
      start = ++i;
    } else {
      ++i;
    }
  }
  if (depth != 0) shape.plain = false;
  shape.alternatives.push_back(body.substr(start));
  return shape;
}

// The fixed text every match of the alternative ends with: the literal characters after its last
// other token. Empty when it ends in anything else.
std::string closing_text(std::string_view alternative) {
  std::size_t run = std::string_view::npos;
  std::size_t i = 0;
  while (i < alternative.size()) {
    const char c = alternative[i];
    if (c == '\\') {
      run = std::string_view::npos;
      i += 2;
    } else if (c == '[') {
      run = std::string_view::npos;
      i = class_end(alternative, i);
      if (i == std::string_view::npos) return {};
    } else if (is_meta(c)) {
      run = std::string_view::npos;
      ++i;
    } else {
      if (run == std::string_view::npos) run = i;
      ++i;
    }
  }
  return run == std::string_view::npos ? std::string() : std::string(alternative.substr(run));
}

}  // namespace

// One compiled alternative (or the whole pattern); its groups are the pattern's groups from
// `group_offset` + 1 on.
struct Pattern::Piece {
  std::unique_ptr<pcre2_code, CodeFree> code;
  std::size_t group_offset = 0;
  std::size_t group_count = 0;
  std::string closing;  // every match ends with this text; empty when unknown
};

namespace {

Pattern::Piece compile_piece(std::string_view full_source, std::string_view source, bool jit = true) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), PCRE2_UTF | PCRE2_UCP,
                                   &error, &offset, nullptr);
  if (code == nullptr) {
    throw Error(ErrorKind::InvalidInput, "the pattern " + std::string(full_source) + " does not compile: " +
                                             compile_message(error) + " at offset " + std::to_string(offset));
  }
  if (jit) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // without JIT support the interpreter runs it
  std::uint32_t groups = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
  Pattern::Piece piece;
  piece.code.reset(code);
  piece.group_count = groups;
  return piece;
}

// One search of one piece from `from`, the text cut after `horizon`. The offsets go to `data`.
// False for no match, a limit hit, or a text that is not UTF-8.
bool search(const Pattern::Piece& piece, std::string_view text, std::size_t horizon, std::size_t from,
            pcre2_match_data* data) {
  if (horizon == std::string_view::npos || from > horizon) return false;
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  const std::uint32_t options = PCRE2_NO_UTF_CHECK;  // the searcher checked the whole text once
  int rc = pcre2_match(piece.code.get(), subject, horizon, from, options, data, match_context());
  // The machine code's own stack is small; the interpreter keeps its frames on the heap, under the limit.
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    rc = pcre2_match(piece.code.get(), subject, horizon, from, options | PCRE2_NO_JIT, data, match_context());
  }
  return rc > 0;
}

// Where the piece's matches must end by: after the last occurrence of its closing text; nowhere (npos)
// when that text does not occur.
std::size_t horizon_of(const Pattern::Piece& piece, std::string_view text) {
  const std::string& closing = piece.closing;
  if (closing.empty()) return text.size();
  if (closing.size() > text.size()) return std::string_view::npos;
  // Backwards from one occurrence of the closing text's last byte to the next.
  const std::size_t lead = closing.size() - 1;
  std::size_t end = text.size();
  while (end > lead) {
    const void* hit = memrchr(text.data() + lead, closing.back(), end - lead);
    if (hit == nullptr) break;
    const std::size_t last = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    std::size_t k = lead;  // the closing texts are short: compare inline, from the end
    while (k > 0 && text[last - lead + k - 1] == closing[k - 1]) --k;
    if (k == 0) return last + 1;
    end = last;
  }
  return std::string_view::npos;
}

// Match data kept per thread for reuse: a search allocates nothing once a thread has done a few.
class DataPool {
 public:
  static constexpr std::uint32_t kPairs = 16;

  static DataPtr take(std::uint32_t pairs) {
    auto& free = list();
    if (pairs <= kPairs && !free.empty()) {
      DataPtr data = std::move(free.back());
      free.pop_back();
      return data;
    }
    DataPtr data(pcre2_match_data_create(std::max(pairs, kPairs), nullptr));
    if (data == nullptr) throw std::bad_alloc();
    return data;
  }

  static void give(DataPtr data) {
    auto& free = list();
    if (data && pcre2_get_ovector_count(data.get()) == kPairs && free.size() < 64) free.push_back(std::move(data));
  }

 private:
  static std::vector<DataPtr>& list() {
    thread_local std::vector<DataPtr> free;
    return free;
  }
};

// The next character boundary after `at` in UTF-8 text.
std::size_t next_char(std::string_view text, std::size_t at) {
  ++at;
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  return at;
}

// Searches every piece and keeps, per piece, its next match until the search passes it: the leftmost
// match of the whole pattern is the earliest of them, the lower piece winning a tie.
class Searcher {
 public:
  Searcher(const std::vector<Pattern::Piece>& pieces, std::size_t group_count, std::string_view text)
      : pieces_(pieces), text_(text), group_count_(group_count) {
    if (!util::is_utf8(text)) return;  // no pieces to search: no match
    std::uint32_t pairs = 1;
    for (const auto& piece : pieces) pairs = std::max<std::uint32_t>(pairs, piece.group_count + 1);
    for (const auto& piece : pieces) {
      State state;
      state.horizon = horizon_of(piece, text);
      state.data = DataPool::take(pairs);
      states_.push_back(std::move(state));
    }
  }
  ~Searcher() {
    for (State& state : states_) DataPool::give(std::move(state.data));
  }
  Searcher(const Searcher&) = delete;
  Searcher& operator=(const Searcher&) = delete;

  // The index of the piece holding the leftmost match at or after `from`, or none.
  std::optional<std::size_t> next(std::size_t from) {
    std::optional<std::size_t> best;
    std::size_t best_start = 0;
    for (std::size_t k = 0; k < states_.size(); ++k) {
      State& s = states_[k];
      if (s.done) continue;
      if (!s.found || s.start < from) {
        s.found = search(pieces_[k], text_, s.horizon, from, s.data.get());
        if (!s.found) {
          s.done = true;  // nothing from here on means nothing further on either
          continue;
        }
        s.start = pcre2_get_ovector_pointer(s.data.get())[0];
      }
      if (!best || s.start < best_start) {
        best = k;
        best_start = s.start;
      }
    }
    return best;
  }

  Span span(std::size_t k) const {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(states_[k].data.get());
    return {ov[0], ov[1]};
  }

  Match match(std::size_t k) const {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(states_[k].data.get());
    Match m;
    m.span = {ov[0], ov[1]};
    m.groups.assign(group_count_ + 1, std::nullopt);
    m.groups[0] = text_.substr(ov[0], ov[1] - ov[0]);
    const Pattern::Piece& piece = pieces_[k];
    for (std::size_t g = 1; g <= piece.group_count; ++g) {
      if (ov[2 * g] == PCRE2_UNSET) continue;
      m.groups[piece.group_offset + g] = text_.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
    }
    return m;
  }

  void used(std::size_t k) { states_[k].found = false; }

 private:
  struct State {
    std::size_t horizon = 0;
    DataPtr data;
    bool found = false;
    bool done = false;
    std::size_t start = 0;
  };
  const std::vector<Pattern::Piece>& pieces_;
  std::string_view text_;
  std::size_t group_count_;
  std::vector<State> states_;
};

}  // namespace

Pattern::Pattern(std::string_view source) : source_(source) {
  const Shape shape = read_shape(source);
  bool split = false;
  if (shape.plain) {
    for (const std::string_view alternative : shape.alternatives) {
      if (!closing_text(alternative).empty()) split = true;
    }
  }
  if (split && shape.alternatives.size() > 1) {
    for (const std::string_view alternative : shape.alternatives) {
      Piece piece = compile_piece(source, shape.options + std::string(alternative));
      piece.closing = closing_text(alternative);
      piece.group_offset = group_count_;
      group_count_ += piece.group_count;
      pieces_.push_back(std::move(piece));
    }
    // The whole pattern too, so that its own errors and group count are PCRE2's.
    const Piece whole = compile_piece(source, source, false);
    if (whole.group_count != group_count_) {
      throw Error(ErrorKind::Internal, "the pattern " + source_ + " was split into other groups");
    }
    return;
  }
  Piece whole = compile_piece(source, source);
  if (split) whole.closing = closing_text(shape.alternatives.front());
  group_count_ = whole.group_count;
  pieces_.push_back(std::move(whole));
}

Pattern::~Pattern() = default;
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;

std::optional<Span> Pattern::first(std::string_view text) const {
  Searcher searcher(pieces_, group_count_, text);
  const auto k = searcher.next(0);
  if (!k) return std::nullopt;
  return searcher.span(*k);
}

std::optional<Match> Pattern::first_groups(std::string_view text) const {
  Searcher searcher(pieces_, group_count_, text);
  const auto k = searcher.next(0);
  if (!k) return std::nullopt;
  return searcher.match(*k);
}

std::vector<Match> Pattern::all(std::string_view text) const {
  std::vector<Match> out;
  Searcher searcher(pieces_, group_count_, text);
  std::size_t from = 0;
  while (from <= text.size()) {
    const auto k = searcher.next(from);
    if (!k) break;
    Match m = searcher.match(*k);
    searcher.used(*k);
    from = m.span.end > m.span.start ? m.span.end : next_char(text, m.span.end);
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace kestle::regex
