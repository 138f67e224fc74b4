#include "base/json_text.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "base/json_runs.hpp"
#include "base/utf8.hpp"
#include "base/utf8_check.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestle::util::json {
namespace {

[[noreturn]] void internal(const char* what) { throw Error(ErrorKind::Internal, what); }

// Spare room in a compact text read from a reader, so that a record can be written around it in
// the same memory.
constexpr std::size_t kRoomAround = 256;

// ---------------------------------------------------------------------------------------
// Numbers

// An integer in decimal, written in place: replies carry thousands of counts.
template <class Int>
void append_decimal(std::string& out, Int v) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, end);
}

template <class Int>
std::size_t decimal_size(Int v) {
  char digits[24];
  return static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, v).ptr - digits);
}

// The shortest digits of a finite value: value = <digits[0]>.<digits[1..]> x 10^exp.
struct Shortest {
  bool negative = false;
  std::string digits;
  int exp = 0;
};

template <class F>
Shortest shortest(F v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
  Shortest out;
  if (!s.empty() && s[0] == '-') {
    out.negative = true;
    s.remove_prefix(1);
  }
  std::size_t e = s.find('e');
  for (char c : s.substr(0, e)) {
    if (c != '.') out.digits += c;
  }
  std::string_view ex = s.substr(e + 1);
  if (!ex.empty() && ex[0] == '+') ex.remove_prefix(1);
  std::from_chars(ex.data(), ex.data() + ex.size(), out.exp);
  return out;
}

// Layout of a JSON number: plain within a window of magnitudes, exponent form outside.
// `max_int` is the widest integer part written plainly; below 1, values with fewer than
// -min_exp zeros after the point are written plainly too.
std::string layout_number(const Shortest& v, int max_int, int min_exp) {
  std::string out = v.negative ? "-" : "";
  const std::string& d = v.digits;
  const int n = static_cast<int>(d.size());
  const int kk = v.exp + 1;  // 10^(kk-1) <= |value| < 10^kk
  const int k = kk - n;      // value = digits x 10^k
  if (k >= 0 && kk <= max_int) {
    out += d;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= max_int) {
    out += d.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += d.substr(static_cast<std::size_t>(kk));
  } else if (kk > min_exp && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += d;
  } else {
    out += d[0];
    if (n > 1) {
      out += '.';
      out += d.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

// A double as messages show it: plain digits, never an exponent, ".0" on whole values.
std::string plain_f64(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v < 0 ? "-inf" : "inf");
  Shortest s = shortest(v);
  std::string out = s.negative ? "-" : "";
  const int n = static_cast<int>(s.digits.size());
  const int kk = s.exp + 1;
  if (kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += s.digits;
  } else if (kk >= n) {
    out += s.digits;
    out.append(static_cast<std::size_t>(kk - n), '0');
    out += ".0";
  } else {
    out += s.digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += s.digits.substr(static_cast<std::size_t>(kk));
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Strings

// Bit k set when byte k of the sixteen at p is a quote, a backslash or a control character.
unsigned special_bytes(const unsigned char* p) {
#if defined(__SSE2__)
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\\')));
  hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
#else
  unsigned mask = 0;
  for (unsigned k = 0; k < 16; ++k) {
    if (p[k] == '"' || p[k] == '\\' || p[k] < 0x20) mask |= 1u << k;
  }
  return mask;
#endif
}

// The first byte at or after `i` that a string cannot hold as it is: a quote, a backslash or a
// control character; s.size() when there is none. Sixteen bytes are looked at a time: strings
// are long runs of plain text between rare escapes. When `check_utf8`, the bytes passed are
// added to `utf8`, so that a string's text is read and its UTF-8 checked in one pass.
template <bool check_utf8>
std::size_t scan_plain(std::string_view s, std::size_t i, util::Utf8Check& utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  util::Utf8Check check = utf8;  // kept in registers while the run lasts
  for (; n - i >= 16; i += 16) {
    const unsigned special = special_bytes(p + i);
    const unsigned limit = special != 0 ? static_cast<unsigned>(__builtin_ctz(special)) : 16;
    if constexpr (check_utf8) check.add(p + i, limit);
    if (special != 0) {
      utf8 = check;
      return i + limit;
    }
  }
  if (i < n) {
    // The last few bytes of the text, in a block whose spare bytes end the run.
    unsigned char last[16];
    std::memset(last, '"', sizeof last);
    std::memcpy(last, p + i, n - i);
    const auto limit = static_cast<unsigned>(__builtin_ctz(special_bytes(last)));
    if constexpr (check_utf8) check.add(last, limit);
    i += limit;
  }
  utf8 = check;
  return i;
}

#if defined(KESTLE_UTF8_WIDE)
// The same thirty-two bytes at a time, for processors with AVX2: the scan and the UTF-8 check
// are most of the time of reading a request of long paragraphs.
[[gnu::target("avx2"), gnu::always_inline]] inline unsigned special_bytes_wide(__m256i block) {
  __m256i hit = _mm256_or_si256(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('"')),
                                _mm256_cmpeq_epi8(block, _mm256_set1_epi8('\\')));
  hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(_mm256_min_epu8(block, _mm256_set1_epi8(0x1F)), block));
  return static_cast<unsigned>(_mm256_movemask_epi8(hit));
}

[[gnu::target("avx2")]] std::size_t scan_plain_wide(std::string_view s, std::size_t i, bool& well_formed) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  util::Utf8CheckWide check;
  for (; n - i >= 32; i += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const unsigned special = special_bytes_wide(block);
    if (special != 0) {
      const auto limit = static_cast<unsigned>(__builtin_ctz(special));
      check.add_last(block, limit);
      well_formed = well_formed && check.whole();
      return i + limit;
    }
    check.add(block);
  }
  if (i < n) {
    alignas(32) unsigned char last[32];
    std::memset(last, '"', sizeof last);
    std::memcpy(last, p + i, n - i);
    const __m256i block = _mm256_load_si256(reinterpret_cast<const __m256i*>(last));
    const auto limit = static_cast<unsigned>(__builtin_ctz(special_bytes_wide(block)));
    check.add_last(block, limit);
    i += limit;
  }
  well_formed = well_formed && check.whole();
  return i;
}

// Asked once; before it is known (a text read while the program starts) the narrow blocks serve.
const bool kWideBlocks = util::cpu_has_avx2();
#endif

// The end of the run of plain text from `i`, as scan_plain finds it; `well_formed` is cleared
// unless the run is well-formed UTF-8 that ends with a whole character.
std::size_t scan_plain_checked(std::string_view s, std::size_t i, bool& well_formed) {
#if defined(KESTLE_UTF8_WIDE)
  if (kWideBlocks) return scan_plain_wide(s, i, well_formed);
#endif
  util::Utf8Check utf8;
  i = scan_plain<true>(s, i, utf8);
  well_formed = well_formed && utf8.whole();
  return i;
}

std::size_t next_special(std::string_view s, std::size_t i) {
  util::Utf8Check unchecked;
  return scan_plain<false>(s, i, unchecked);
}

// The escape of a quote, a backslash or a control character, written into `room` (six bytes at least).
std::string_view escape_of(unsigned char c, char* room) {
  static constexpr char hex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      room[0] = '\\';
      room[1] = 'u';
      room[2] = '0';
      room[3] = '0';
      room[4] = hex[c >> 4];
      room[5] = hex[c & 0xF];
      return {room, 6};
  }
}

void append_escape(std::string& out, unsigned char c) {
  char room[6];
  out += escape_of(c, room);
}

constexpr auto needs_escape = [](char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; };

void append_escaped(std::string& out, std::string_view s) {
  out += '"';
  // Member names: short, and hardly ever with a byte to escape; a look at each byte costs less
  // than putting a block together from them.
  if (s.size() < 16 && std::none_of(s.begin(), s.end(), needs_escape)) {
    out.append(s);
    out += '"';
    return;
  }
  std::size_t from = 0;
  for (std::size_t i = next_special(s, 0); i < s.size(); i = next_special(s, from)) {
    out.append(s.data() + from, i - from);
    from = i + 1;
    append_escape(out, static_cast<unsigned char>(s[i]));
  }
  out.append(s.data() + from, s.size() - from);
  out += '"';
}

// `"name":` as a compact object writes it; a short name with nothing to escape in one piece, as
// objects by the thousand have such names.
void append_name(std::string& out, std::string_view name) {
  char room[40];
  if (name.size() + 3 <= sizeof room && std::none_of(name.begin(), name.end(), needs_escape)) {
    room[0] = '"';
    std::memcpy(room + 1, name.data(), name.size());
    room[name.size() + 1] = '"';
    room[name.size() + 2] = ':';
    out.append(room, name.size() + 3);
    return;
  }
  append_escaped(out, name);
  out += ':';
}

// Decodes one UTF-8 sequence at s[i]; an invalid one gives nothing and advances past its
// first byte.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (len == 0 || c > 0xF4 || i + len > s.size()) {
    ++i;
    return std::nullopt;
  }
  char32_t cp = c & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      ++i;
      return std::nullopt;
    }
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return std::nullopt;
  }
  i += static_cast<std::size_t>(len);
  return cp;
}

// Characters that a quoted string in a message shows as an escape: controls, formats,
// separators other than the blank, unassigned and private-use code points, and marks
// that would join the character before them.
bool shown_escaped(char32_t cp) {
  if (cp == ' ') return false;
  auto c = static_cast<UChar32>(cp);
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return true;
    default:
      return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) != 0;
  }
}

}  // namespace

namespace detail {

PlainRun plain_run_narrow(std::string_view s, std::size_t i) {
  util::Utf8Check utf8;
  const std::size_t end = scan_plain<true>(s, i, utf8);
  return {end, utf8.whole()};
}

std::optional<PlainRun> plain_run_wide(std::string_view s, std::size_t i) {
#if defined(KESTLE_UTF8_WIDE)
  if (util::cpu_has_avx2()) {
    PlainRun out;
    out.end = scan_plain_wide(s, i, out.well_formed);
    return out;
  }
#endif
  (void)s;
  (void)i;
  return std::nullopt;
}

}  // namespace detail

std::string quoted_for_message(std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = next_code_point(s, i).value_or(0xFFFD);
    switch (cp) {
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\0':
        out += "\\0";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      default:
        break;
    }
    if (shown_escaped(cp)) {
      std::string digits;
      for (char32_t v = cp; v != 0 || digits.empty(); v >>= 4) digits.insert(digits.begin(), hex[v & 0xF]);
      out += "\\u{" + digits + "}";
    } else {
      util::append_utf8(out, cp);
    }
  }
  out += '"';
  return out;
}

namespace {

nlohmann::json scalar_value(Scalar&& v) {
  switch (v.type) {
    case Scalar::Type::null:
      return nullptr;
    case Scalar::Type::boolean:
      return v.boolean;
    case Scalar::Type::unsigned_integer:
      return v.u;
    case Scalar::Type::signed_integer:
      return v.i;
    case Scalar::Type::floating:
      return v.f;
    case Scalar::Type::string:
      return std::move(v.text);
  }
  return nullptr;
}

// The scalar that a parsed value holds; none for arrays and objects.
std::optional<Scalar> scalar_of(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  Scalar s;
  switch (v.type()) {
    case T::array:
    case T::binary:
    case T::object:
      return std::nullopt;
    case T::null:
    case T::discarded:
      break;
    case T::boolean:
      s.type = Scalar::Type::boolean, s.boolean = v.get<bool>();
      break;
    case T::number_unsigned:
      s.type = Scalar::Type::unsigned_integer, s.u = v.get<std::uint64_t>();
      break;
    case T::number_integer: {
      // Values built in code may hold a non-negative number as signed.
      auto i = v.get<std::int64_t>();
      if (i < 0) {
        s.type = Scalar::Type::signed_integer, s.i = i;
      } else {
        s.type = Scalar::Type::unsigned_integer, s.u = static_cast<std::uint64_t>(i);
      }
      break;
    }
    case T::number_float:
      s.type = Scalar::Type::floating, s.f = v.get<double>();
      break;
    case T::string:
      s.type = Scalar::Type::string, s.text = v.get<std::string>();
      break;
  }
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Text layout

std::string format_f64(double v) {
  if (!std::isfinite(v)) return "null";
  return layout_number(shortest(v), 16, -5);
}

std::string format_f32(float v) {
  if (!std::isfinite(v)) return "null";
  return layout_number(shortest(v), 13, -6);
}

void Writer::newline_indent() {
  out_ += '\n';
  out_.append(2 * levels_.size(), ' ');
}

void Writer::before_value() {
  if (done_) internal("a JSON text holds one value");
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (level.object) {
    if (!key_pending_) internal("an object member needs a key");
    key_pending_ = false;
    return;
  }
  if (!level.empty) out_ += ',';
  level.empty = false;
  if (layout_ == Layout::pretty) newline_indent();
}

Writer& Writer::key(std::string_view name) {
  if (levels_.empty() || !levels_.back().object || key_pending_) internal("a key belongs inside an object");
  Level& level = levels_.back();
  if (!level.empty) out_ += ',';
  level.empty = false;
  if (layout_ == Layout::pretty) newline_indent();
  append_escaped(out_, name);
  out_ += layout_ == Layout::pretty ? ": " : ":";
  key_pending_ = true;
  return *this;
}

Writer& Writer::begin_object() {
  before_value();
  out_ += '{';
  levels_.push_back({true});
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_ += '[';
  levels_.push_back({false});
  return *this;
}

void Writer::close(bool object) {
  if (levels_.empty() || levels_.back().object != object || key_pending_) internal("unbalanced JSON containers");
  bool empty = levels_.back().empty;
  levels_.pop_back();
  if (layout_ == Layout::pretty && !empty) newline_indent();
  out_ += object ? '}' : ']';
  if (levels_.empty()) done_ = true;
}

Writer& Writer::end_object() {
  close(true);
  return *this;
}

Writer& Writer::end_array() {
  close(false);
  return *this;
}

template <class F>
Writer& Writer::put(F&& write) {
  before_value();
  write();
  if (levels_.empty()) done_ = true;  // a scalar at the top is the whole text
  return *this;
}

Writer& Writer::null() {
  return put([&] { out_ += "null"; });
}
Writer& Writer::boolean(bool v) {
  return put([&] { out_ += v ? "true" : "false"; });
}
Writer& Writer::u64(std::uint64_t v) {
  return put([&] { append_decimal(out_, v); });
}
Writer& Writer::i64(std::int64_t v) {
  return put([&] { append_decimal(out_, v); });
}
Writer& Writer::f64(double v) {
  return put([&] { out_ += format_f64(v); });
}
Writer& Writer::f32(float v) {
  return put([&] { out_ += format_f32(v); });
}
Writer& Writer::string(std::string_view v) {
  return put([&] { append_escaped(out_, v); });
}

namespace {

// Marks a binary value as a compact node; no reader of stored or sent JSON makes binary values.
constexpr std::uint64_t kCompactNodeSubtype = 0x4a;

}  // namespace

nlohmann::json compact_node(const CompactText& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.text.data());
  return nlohmann::json::binary(nlohmann::json::binary_t::container_type(bytes, bytes + text.text.size()),
                                kCompactNodeSubtype);
}

const nlohmann::json::binary_t* compact_node_text(const nlohmann::json& v) {
  if (!v.is_binary()) return nullptr;
  const nlohmann::json::binary_t& b = v.get_binary();
  return b.has_subtype() && b.subtype() == kCompactNodeSubtype ? &b : nullptr;
}

namespace {

// The text a compact node holds, as text.
std::optional<std::string_view> kept_text(const nlohmann::json& v) {
  const nlohmann::json::binary_t* bytes = compact_node_text(v);
  if (bytes == nullptr) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

}  // namespace

void expand_compact_nodes(nlohmann::json& v) {
  if (const std::optional<std::string_view> text = kept_text(v)) {
    v = parse(*text);
  } else if (v.is_structured()) {
    for (nlohmann::json& e : v) expand_compact_nodes(e);
  }
}

namespace {

// Appends the compact text of a value to a string: the bytes the Writer lays out token by token,
// without its bookkeeping at every token and with one look at the room left per token (a reply of
// thousands of small objects spent most of its dump there). The string grows as appending would grow
// it; `finish` cuts it to the text written.
class CompactWriter {
 public:
  explicit CompactWriter(std::string& out) : out_(out), p_(out.data() + out.size()), end_(p_) {}

  void finish() { out_.resize(static_cast<std::size_t>(p_ - out_.data())); }

  void write(const nlohmann::json& v) {
    using T = nlohmann::json::value_t;
    switch (v.type()) {
      case T::null:
      case T::discarded:
        return put("null");
      case T::boolean:
        return put(v.get<bool>() ? "true" : "false");
      case T::number_unsigned:
        return number(v.get<std::uint64_t>());
      case T::number_integer:
        return number(v.get<std::int64_t>());
      case T::number_float:
        return put(format_f64(v.get<double>()));
      case T::string:
        return string(v.get_ref<const std::string&>());
      case T::array: {
        put('[');
        bool first = true;
        for (const nlohmann::json& e : v.get_ref<const nlohmann::json::array_t&>()) {
          if (!first) put(',');
          first = false;
          write(e);
        }
        return put(']');
      }
      case T::binary: {
        if (const std::optional<std::string_view> text = kept_text(v)) return put(*text);
        put('[');
        bool first = true;
        for (auto b : v.get_binary()) {
          if (!first) put(',');
          first = false;
          number(static_cast<std::uint64_t>(b));
        }
        return put(']');
      }
      case T::object: {
        put('{');
        bool first = true;
        for (const auto& [name, member] : v.get_ref<const nlohmann::json::object_t&>()) {
          if (!first) put(',');
          first = false;
          string(name);
          put(':');
          write(member);
        }
        return put('}');
      }
    }
  }

 private:
  // Room for `bytes` more: what the string holds already first, then twice as much.
  void room(std::size_t bytes) {
    if (static_cast<std::size_t>(end_ - p_) >= bytes) return;
    const std::size_t used = static_cast<std::size_t>(p_ - out_.data());
    const std::size_t need = used + bytes;
    out_.resize(need <= out_.capacity() ? out_.capacity() : std::max(need, 2 * out_.size()));
    p_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  void put(char c) {
    room(1);
    *p_++ = c;
  }

  void put(std::string_view text) {
    room(text.size());
    std::memcpy(p_, text.data(), text.size());
    p_ += text.size();
  }

  template <class Int>
  void number(Int v) {
    room(24);
    p_ = std::to_chars(p_, end_, v).ptr;
  }

  void string(std::string_view s) {
    room(s.size() + 2);  // the escapes ask for more as they come
    *p_++ = '"';
    std::size_t from = 0;
    for (std::size_t i = next_special(s, 0); i < s.size(); i = next_special(s, from)) {
      put(s.substr(from, i - from));
      from = i + 1;
      char text[6];
      put(escape_of(static_cast<unsigned char>(s[i]), text));
    }
    put(s.substr(from));
    put('"');
  }

  std::string& out_;
  char* p_;
  char* end_;
};

// Appends the compact text of `v`.
void append_compact(std::string& out, const nlohmann::json& v) {
  CompactWriter w(out);
  w.write(v);
  w.finish();
}

}  // namespace

Writer& Writer::value(const nlohmann::json& v) {
  if (layout_ == Layout::compact) return put([&] { append_compact(out_, v); });
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded:
      return null();
    case T::boolean:
      return boolean(v.get<bool>());
    case T::number_unsigned:
      return u64(v.get<std::uint64_t>());
    case T::number_integer:
      return i64(v.get<std::int64_t>());
    case T::number_float:
      return f64(v.get<double>());
    case T::string:
      return string(v.get_ref<const std::string&>());
    case T::array:
      begin_array();
      for (const auto& e : v) value(e);
      return end_array();
    case T::binary:
      if (compact_node_text(v) != nullptr) internal("compact text in a pretty layout");
      begin_array();
      for (auto b : v.get_binary()) u64(b);
      return end_array();
    case T::object:
      begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) key(it.key()).value(it.value());
      return end_object();
  }
  return *this;
}

Writer& Writer::value(const CompactText& v) {
  if (layout_ != Layout::compact) internal("compact text in a pretty layout");
  return put([&] { out_ += v.text; });
}

Writer& Writer::reserve(std::size_t bytes) {
  out_.reserve(out_.size() + bytes);
  return *this;
}

std::string Writer::take() {
  if (!done_) internal("unfinished JSON text");
  return std::move(out_);
}

std::string dump(const nlohmann::json& v, Layout layout) {
  Writer w(layout);
  w.value(v);
  return w.take();
}

namespace {

std::size_t escaped_size(std::string_view s) {
  std::size_t size = s.size() + 2;
  for (std::size_t i = next_special(s, 0); i < s.size(); i = next_special(s, i + 1)) {
    switch (s[i]) {
      case '"':
      case '\\':
      case '\b':
      case '\f':
      case '\n':
      case '\r':
      case '\t':
        size += 1;
        break;
      default:
        size += 5;
    }
  }
  return size;
}

}  // namespace

std::size_t compact_size(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded:
      return 4;
    case T::boolean:
      return v.get<bool>() ? 4 : 5;
    case T::number_unsigned:
      return decimal_size(v.get<std::uint64_t>());
    case T::number_integer:
      return decimal_size(v.get<std::int64_t>());
    case T::number_float:
      return format_f64(v.get<double>()).size();
    case T::string:
      return escaped_size(v.get_ref<const std::string&>());
    case T::binary: {
      if (const std::optional<std::string_view> text = kept_text(v)) return text->size();
      std::size_t size = 2 + (v.get_binary().empty() ? 0 : v.get_binary().size() - 1);
      for (auto b : v.get_binary()) size += std::to_string(b).size();
      return size;
    }
    case T::array: {
      const auto& elements = v.get_ref<const nlohmann::json::array_t&>();
      std::size_t size = 2 + (elements.empty() ? 0 : elements.size() - 1);
      for (const nlohmann::json& e : elements) size += compact_size(e);
      return size;
    }
    case T::object: {
      const auto& members = v.get_ref<const nlohmann::json::object_t&>();
      std::size_t size = 2 + (members.empty() ? 0 : members.size() - 1);
      for (const auto& [name, member] : members) size += escaped_size(name) + 1 + compact_size(member);
      return size;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Message texts

std::string found_text(const Scalar& v) {
  switch (v.type) {
    case Scalar::Type::null:
      return "null";
    case Scalar::Type::boolean:
      return v.boolean ? "boolean `true`" : "boolean `false`";
    case Scalar::Type::unsigned_integer:
      return "integer `" + std::to_string(v.u) + "`";
    case Scalar::Type::signed_integer:
      return "integer `" + std::to_string(v.i) + "`";
    case Scalar::Type::floating:
      return "floating point `" + plain_f64(v.f) + "`";
    case Scalar::Type::string:
      return "string " + quoted_for_message(v.text);
  }
  return "null";
}

std::string found_text(const nlohmann::json& v) {
  if (auto s = scalar_of(v)) return found_text(*s);
  return v.is_object() ? "map" : "sequence";
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

// ---------------------------------------------------------------------------------------
// Reader

void Reader::pass_text(std::size_t) { internal("only a reader of text passes over text"); }

void Reader::fail(std::string message) {
  raise(std::move(message));
  internal("a reader went on past its error");
}

void Reader::fail_type(std::string_view expected) {
  Kind k = peek();
  std::string found = k == Kind::array ? "sequence" : k == Kind::object ? "map" : found_text(scalar());
  fail(invalid_type(found, expected));
}

// ---------------------------------------------------------------------------------------
// TextReader

namespace {
// Deeper nesting than this is refused rather than risking the stack.
constexpr std::size_t max_depth = 127;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// a < b in byte order; names mostly differ in their first byte, which settles it without a call.
bool name_before(const std::string& a, const std::string& b) {
  if (!a.empty() && !b.empty() && a[0] != b[0])
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  return a < b;
}
}  // namespace

void TextReader::fail_at(std::string message, std::size_t at, ErrorKind kind) {
  at = std::min(at, s_.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < at; ++k) {
    if (s_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  message += " at line " + std::to_string(line) + " column " + std::to_string(at - line_start);
  throw Error(kind, std::move(message));
}

void TextReader::fail_here(std::string message) {
  ErrorKind kind = message.starts_with("EOF ") ? ErrorKind::UnexpectedEof : ErrorKind::InvalidData;
  fail_at(std::move(message), i_, kind);
}

// For a fault in the byte not yet consumed: the position includes it.
void TextReader::fail_peek(std::string message) {
  ErrorKind kind = message.starts_with("EOF ") ? ErrorKind::UnexpectedEof : ErrorKind::InvalidData;
  fail_at(std::move(message), i_ + 1, kind);
}

void TextReader::raise(std::string message) { fail_at(std::move(message), i_, ErrorKind::InvalidData); }

inline void TextReader::skip_space() {
  while (!at_end() && is_space(s_[i_])) ++i_;
}

inline void TextReader::before_value() {
  if (colon_pending_) {
    skip_space();
    if (at_end()) fail_peek("EOF while parsing an object");
    if (s_[i_] != ':') fail_peek("expected `:`");
    ++i_;
    colon_pending_ = false;
  }
  skip_space();
}

Kind TextReader::peek() {
  before_value();
  if (at_end()) fail_peek("EOF while parsing a value");
  switch (s_[i_]) {
    case 'n':
      return Kind::null;
    case 't':
    case 'f':
      return Kind::boolean;
    case '"':
      return Kind::string;
    case '[':
      return Kind::array;
    case '{':
      return Kind::object;
    default:
      if (s_[i_] == '-' || is_digit(s_[i_])) return Kind::number;
      fail_peek("expected value");
  }
}

void TextReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (at_end()) fail_here("EOF while parsing a value");
    if (s_[i_++] != expected) fail_here("expected ident");
  }
}

Scalar TextReader::scalar() {
  Scalar v;
  switch (peek()) {
    case Kind::null:
      ++i_;
      parse_ident("ull");
      return v;
    case Kind::boolean:
      v.type = Scalar::Type::boolean;
      v.boolean = s_[i_++] == 't';
      parse_ident(v.boolean ? "rue" : "alse");
      return v;
    case Kind::number:
      return parse_number();
    case Kind::string:
      v.type = Scalar::Type::string;
      parse_string(v.text);
      return v;
    default:
      internal("a container is not a scalar");
  }
}

bool TextReader::string(std::string& out) {
  if (peek() != Kind::string) return false;
  parse_string(out);
  return true;
}

Scalar TextReader::parse_number() {
  const std::size_t start = i_;
  const bool negative = s_[i_] == '-';
  if (negative) ++i_;
  if (at_end()) fail_here("EOF while parsing a value");
  char c = s_[i_++];
  if (c == '0') {
    if (!at_end() && is_digit(s_[i_])) fail_peek("invalid number");
  } else if (is_digit(c)) {
    while (!at_end() && is_digit(s_[i_])) ++i_;
  } else {
    fail_here("invalid number");
  }
  bool floating = false;
  if (!at_end() && s_[i_] == '.') {
    ++i_;
    if (at_end()) fail_peek("EOF while parsing a value");
    if (!is_digit(s_[i_])) fail_peek("invalid number");
    while (!at_end() && is_digit(s_[i_])) ++i_;
    floating = true;
  }
  if (!at_end() && (s_[i_] == 'e' || s_[i_] == 'E')) {
    ++i_;
    if (!at_end() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
    if (at_end()) fail_here("EOF while parsing a value");
    if (!is_digit(s_[i_++])) fail_here("invalid number");
    while (!at_end() && is_digit(s_[i_])) ++i_;
    floating = true;
  }
  const char* first = s_.data() + start;
  const char* last = s_.data() + i_;
  Scalar v;
  if (!floating) {
    // Integers too wide for 64 bits are read as floats; so is "-0".
    if (!negative) {
      auto r = std::from_chars(first, last, v.u);
      if (r.ec == std::errc()) {
        v.type = Scalar::Type::unsigned_integer;
        return v;
      }
    } else {
      auto r = std::from_chars(first, last, v.i);
      if (r.ec == std::errc() && v.i != 0) {
        v.type = Scalar::Type::signed_integer;
        return v;
      }
    }
  }
  v.type = Scalar::Type::floating;
  auto r = std::from_chars(first, last, v.f);
  if (r.ec == std::errc::result_out_of_range) {
    // Out of range at either end: a tiny magnitude reads as zero, a huge one is refused.
    std::string_view t(first, static_cast<std::size_t>(last - first));
    std::size_t epos = t.find_first_of("eE");
    std::string_view mant = t.substr(0, epos);
    long long exp10 = 0;
    if (epos != std::string_view::npos) {
      std::string_view e = t.substr(epos + 1);
      bool minus = e[0] == '-';
      if (e[0] == '+' || e[0] == '-') e.remove_prefix(1);
      if (std::from_chars(e.data(), e.data() + e.size(), exp10).ec != std::errc()) exp10 = 1'000'000'000;
      if (minus) exp10 = -exp10;
    }
    std::size_t point = std::min(mant.find('.'), mant.size());
    std::size_t sig = mant.find_first_of("123456789");
    long long lead = sig < point ? static_cast<long long>(point - sig) - 1 : -static_cast<long long>(sig - point);
    if (lead + exp10 > 0) fail_here("number out of range");
    v.f = negative ? -0.0 : 0.0;
  }
  return v;
}

std::uint32_t TextReader::hex4() {
  if (s_.size() - i_ < 4) {
    i_ = s_.size();
    fail_here("EOF while parsing a string");
  }
  std::uint32_t n = 0;
  for (int k = 0; k < 4; ++k) {
    char c = s_[i_ + static_cast<std::size_t>(k)];
    int d = is_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) {
      i_ += 4;
      fail_here("invalid escape");
    }
    n = n * 16 + static_cast<std::uint32_t>(d);
  }
  i_ += 4;
  return n;
}

void TextReader::parse_string(std::string& out) {
  out.clear();
  scan_string<false>(out);
}

template <bool escaped>
void TextReader::scan_string(std::string& out) {
  ++i_;  // the opening quote
  if constexpr (escaped) out += '"';
  // Whether the raw text so far is well-formed UTF-8; judged at the closing quote, so that a
  // string cut short or holding a control character reports that first.
  bool well_formed = true;
  for (;;) {
    // A run of plain text goes over whole, its UTF-8 checked on the way. It holds no byte that
    // needs an escape, so it is its own escaped form too. A sequence cut short by the byte that
    // ends the run is ill-formed.
    const std::size_t run = i_;
    i_ = scan_plain_checked(s_, i_, well_formed);
    out.append(s_.data() + run, i_ - run);
    if (at_end()) fail_here("EOF while parsing a string");
    const char c = s_[i_];
    if (c == '"') {
      ++i_;
      if (!well_formed) fail_here("invalid unicode code point");
      if constexpr (escaped) out += '"';
      return;
    }
    ++i_;
    if (c != '\\') fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    if (at_end()) fail_here("EOF while parsing a string");
    std::uint32_t n = 0;
    switch (s_[i_++]) {
      case '"':
        n = '"';
        break;
      case '\\':
        n = '\\';
        break;
      case '/':
        n = '/';
        break;
      case 'b':
        n = '\b';
        break;
      case 'f':
        n = '\f';
        break;
      case 'n':
        n = '\n';
        break;
      case 'r':
        n = '\r';
        break;
      case 't':
        n = '\t';
        break;
      case 'u': {
        n = hex4();
        if (n >= 0xDC00 && n <= 0xDFFF) fail_here("lone leading surrogate in hex escape");
        if (n >= 0xD800 && n <= 0xDBFF) {
          for (char want : {'\\', 'u'}) {
            if (at_end()) fail_here("EOF while parsing a string");
            if (s_[i_] != want) fail_here("unexpected end of hex escape");
            ++i_;
          }
          std::uint32_t low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) fail_here("lone leading surrogate in hex escape");
          n = 0x10000 + ((n - 0xD800) << 10) + (low - 0xDC00);
        }
        break;
      }
      default:
        fail_here("invalid escape");
    }
    if (escaped && (n == '"' || n == '\\' || n < 0x20)) {
      append_escape(out, static_cast<unsigned char>(n));
    } else if (n < 0x80) {
      out += static_cast<char>(n);
    } else {
      util::append_utf8(out, n);
    }
  }
}

void TextReader::enter(bool object) {
  if (peek() != (object ? Kind::object : Kind::array)) internal("entering a value of another kind");
  if (frames_.size() >= max_depth) fail_peek("recursion limit exceeded");
  ++i_;
  frames_.push_back({object});
}

void TextReader::enter_object() { enter(true); }
void TextReader::enter_array() { enter(false); }

bool TextReader::next_member(std::string& name) {
  if (frames_.empty() || !frames_.back().object || colon_pending_) internal("no object to walk");
  Frame& f = frames_.back();
  skip_space();
  if (at_end()) fail_peek("EOF while parsing an object");
  if (s_[i_] == '}') {
    ++i_;
    frames_.pop_back();
    return false;
  }
  if (!f.first) {
    if (s_[i_] != ',') fail_peek("expected `,` or `}`");
    ++i_;
    skip_space();
  }
  f.first = false;
  if (at_end()) fail_peek("EOF while parsing a value");
  if (s_[i_] == '"') {
    if (!read_plain_name(name)) parse_string(name);
    colon_pending_ = true;
    return true;
  }
  if (s_[i_] == '}') fail_peek("trailing comma");
  fail_peek("key must be a string");
}

// A name of printable ASCII alone, as nearly every name is, read as it stands; anything else is
// left to parse_string, with its checks and messages.
bool TextReader::read_plain_name(std::string& name) {
  const std::size_t from = i_ + 1;
#if defined(__SSE2__)
  if (s_.size() - from >= 16) {
    const auto* p = reinterpret_cast<const unsigned char*>(s_.data()) + from;
    const unsigned special = special_bytes(p);
    if (special == 0) return false;
    const auto end = static_cast<unsigned>(__builtin_ctz(special));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    if (p[end] != '"' || (high & ((1u << end) - 1)) != 0) return false;
    name.assign(s_.data() + from, end);
    i_ = from + end + 1;
    return true;
  }
#endif
  const std::size_t stop = std::min(s_.size(), from + 32);
  for (std::size_t k = from; k < stop; ++k) {
    const auto c = static_cast<unsigned char>(s_[k]);
    if (c == '"') {
      name.assign(s_.data() + from, k - from);
      i_ = k + 1;
      return true;
    }
    if (c < 0x20 || c >= 0x80 || c == '\\') return false;
  }
  return false;
}

bool TextReader::next_element() {
  if (frames_.empty() || frames_.back().object || colon_pending_) internal("no array to walk");
  Frame& f = frames_.back();
  skip_space();
  if (at_end()) fail_peek("EOF while parsing a list");
  if (s_[i_] == ']') {
    ++i_;
    frames_.pop_back();
    return false;
  }
  if (!f.first) {
    if (s_[i_] != ',') fail_peek("expected `,` or `]`");
    ++i_;
    skip_space();
    if (!at_end() && s_[i_] == ']') fail_peek("trailing comma");
  }
  f.first = false;
  return true;
}

std::optional<std::string_view> TextReader::text_ahead() {
  before_value();
  return s_.substr(std::min(i_, s_.size()));
}

void TextReader::pass_text(std::size_t n) {
  before_value();
  if (n == 0 || n > s_.size() - std::min(i_, s_.size())) internal("passing text beyond the end");
  i_ += n;
}

void TextReader::skip() {
  switch (peek()) {
    case Kind::array:
      enter_array();
      while (next_element()) skip();
      return;
    case Kind::object: {
      enter_object();
      std::string name;
      while (next_member(name)) skip();
      return;
    }
    default:
      scalar();
  }
}

nlohmann::json TextReader::raw() {
  switch (peek()) {
    case Kind::array: {
      nlohmann::json out = nlohmann::json::array();
      enter_array();
      while (next_element()) out.push_back(raw());
      return out;
    }
    case Kind::object: {
      nlohmann::json out = nlohmann::json::object();
      enter_object();
      std::string name;
      while (next_member(name)) out[name] = raw();
      return out;
    }
    default:
      return scalar_value(scalar());
  }
}

CompactText TextReader::compact() {
  CompactText out;
  out.text.clear();
  // Never much longer than the text it comes from: room for that at once, and for a record
  // written around it in place.
  out.text.reserve(s_.size() - std::min(i_, s_.size()) + kRoomAround);
  write_compact(out.text);
  return out;
}

// The same calls in the same order as raw(), so that a text that does not read fails the same way.
void TextReader::write_compact(std::string& out) {
  switch (peek()) {
    case Kind::string:
      scan_string<true>(out);
      return;
    case Kind::array: {
      enter_array();
      out += '[';
      for (bool first = true; next_element(); first = false) {
        if (!first) out += ',';
        write_compact(out);
      }
      out += ']';
      return;
    }
    case Kind::object: {
      enter_object();
      out += '{';
      const std::size_t first = members_.size();
      std::string name;
      while (next_member(name)) {
        if (members_.size() > first) out += ',';
        const std::size_t begin = out.size();
        append_name(out, name);
        write_compact(out);
        members_.push_back({std::move(name), begin, out.size()});
      }
      order_members(out, first);
      members_.resize(first);
      out += '}';
      return;
    }
    default: {
      const Scalar v = scalar();
      switch (v.type) {
        case Scalar::Type::null:
          out += "null";
          return;
        case Scalar::Type::boolean:
          out += v.boolean ? "true" : "false";
          return;
        case Scalar::Type::unsigned_integer:
          append_decimal(out, v.u);
          return;
        case Scalar::Type::signed_integer:
          append_decimal(out, v.i);
          return;
        case Scalar::Type::floating:
          out += format_f64(v.f);
          return;
        case Scalar::Type::string:
          internal("a string read as another scalar");
      }
    }
  }
}

// Puts the members of the object just written (members_ from `first` on) in byte order of their
// names, a repeated name keeping its last value, as a parsed object holds them. Members already
// in place stay where they are: in the usual object only a few short ones move.
void TextReader::order_members(std::string& out, std::size_t first) {
  const std::span<const Member> members(members_.data() + first, members_.size() - first);
  const std::size_t n = members.size();
  bool ordered = true;
  for (std::size_t k = 1; k < n && ordered; ++k) ordered = name_before(members[k - 1].name, members[k].name);
  if (ordered) return;

  // The members' places in name order; on the stack for the usual few, as the page sends every
  // paragraph's members out of order.
  std::array<std::size_t, 16> few;
  std::vector<std::size_t> many;
  std::size_t* order = few.data();
  if (n > few.size()) {
    many.resize(n);
    order = many.data();
  }
  for (std::size_t k = 0; k < n; ++k) order[k] = k;
  auto before = [&](std::size_t a, std::size_t b) { return name_before(members[a].name, members[b].name); };
  if (n > few.size()) {
    std::stable_sort(order, order + n, before);
  } else {
    for (std::size_t k = 1; k < n; ++k) {
      const std::size_t m = order[k];
      std::size_t j = k;
      for (; j > 0 && before(m, order[j - 1]); --j) order[j] = order[j - 1];
      order[j] = m;
    }
  }
  std::size_t kept = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (k + 1 < n && members[order[k]].name == members[order[k + 1]].name) continue;  // a later value follows
    order[kept++] = order[k];
  }
  // Without repeats only the span from the first to the last member out of place is rewritten;
  // with them, everything from the first member on, and the object gets shorter.
  std::size_t lo = 0;
  std::size_t hi = n;
  if (kept == n) {
    while (order[lo] == lo) ++lo;
    while (order[hi - 1] == hi - 1) --hi;
  }
  const std::size_t begin = members[lo].begin;
  const std::size_t end = members[hi - 1].end;
  reordered_.assign(out, begin, end - begin);
  char* to = out.data() + begin;
  for (std::size_t k = lo; k < (kept == n ? hi : kept); ++k) {
    if (k != lo) *to++ = ',';
    const Member& m = members[order[k]];
    to = std::copy_n(reordered_.data() + (m.begin - begin), m.end - m.begin, to);
  }
  if (kept != n) out.resize(static_cast<std::size_t>(to - out.data()));
}

void TextReader::finish() {
  if (!frames_.empty() || colon_pending_) internal("the value was not read to its end");
  skip_space();
  if (!at_end()) fail_peek("trailing characters");
}

// ---------------------------------------------------------------------------------------
// ValueReader

const nlohmann::json& ValueReader::current() const {
  if (frames_.empty()) return *root_;
  const Frame& f = frames_.back();
  if (!f.started || f.it == f.node->cend()) internal("no value at the cursor");
  return *f.it;
}

Kind ValueReader::peek() {
  using T = nlohmann::json::value_t;
  switch (current().type()) {
    case T::null:
    case T::discarded:
      return Kind::null;
    case T::boolean:
      return Kind::boolean;
    case T::number_unsigned:
    case T::number_integer:
    case T::number_float:
      return Kind::number;
    case T::string:
      return Kind::string;
    case T::array:
    case T::binary:
      return Kind::array;
    case T::object:
      return Kind::object;
  }
  return Kind::null;
}

Scalar ValueReader::scalar() {
  const nlohmann::json& v = current();
  if (consume_ && v.is_string()) {
    Scalar s;
    s.type = Scalar::Type::string;
    s.text = std::move(*const_cast<nlohmann::json&>(v).get_ptr<std::string*>());
    return s;
  }
  std::optional<Scalar> s = scalar_of(v);
  if (!s) internal("a container is not a scalar");
  return std::move(*s);
}

nlohmann::json ValueReader::raw() {
  if (consume_) return std::move(const_cast<nlohmann::json&>(current()));
  return current();
}

CompactText ValueReader::compact() {
  const std::size_t size = compact_size(current());
  std::string text;
  text.reserve(size + kRoomAround);
  append_compact(text, current());
  return {std::move(text)};
}

void ValueReader::enter_object() {
  const nlohmann::json& v = current();
  if (!v.is_object()) internal("entering a value of another kind");
  frames_.push_back({&v, v.cbegin()});
}

void ValueReader::enter_array() {
  const nlohmann::json& v = current();
  if (!v.is_array()) internal("entering a value of another kind");
  frames_.push_back({&v, v.cbegin()});
}

bool ValueReader::next(bool object, std::string* name) {
  if (frames_.empty() || frames_.back().node->is_object() != object) internal("no container to walk");
  Frame& f = frames_.back();
  if (f.started) {
    ++f.it;
  } else {
    f.started = true;
  }
  if (f.it == f.node->cend()) {
    frames_.pop_back();
    return false;
  }
  if (name) *name = f.it.key();
  return true;
}

bool ValueReader::next_member(std::string& name) { return next(true, &name); }
bool ValueReader::next_element() { return next(false, nullptr); }

std::optional<std::size_t> ValueReader::object_size() {
  const nlohmann::json& v = current();
  if (!v.is_object()) return std::nullopt;
  return v.size();
}

void ValueReader::raise(std::string message) { throw Error(kind_, std::move(message)); }

nlohmann::json parse(std::string_view text) {
  return read_text(text, [](Reader& r) { return r.raw(); });
}

}  // namespace kestle::util::json
