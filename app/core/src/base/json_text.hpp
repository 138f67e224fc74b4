#pragma once
// JSON as text: the writer of the exact layout of every stored file and reply, number forms, and
// the cursor that reads a file's text or a parsed value, with the texts its errors are made of.
// Record tables are in base/json_records.hpp, reply values in base/json_values.hpp.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.hpp"

namespace kestle::util::json {

// ---------------------------------------------------------------------------------------
// Text layout

enum class Layout {
  compact,  // no white space between tokens
  pretty,   // one member or element per line, two-space indent, ": " after keys
};

// One JSON value kept as its text in the compact layout, exactly the bytes dump() writes for it
// (objects' members in byte order of their names, each name once): a value the core carries
// through without looking inside, read from a text and written back without a tree between.
// `text` always holds one whole value; the default is null.
struct CompactText {
  std::string text = "null";

  bool operator==(const CompactText&) const = default;
};

// A CompactText carried inside a value tree, for a tree that is only written out: dump() and
// compact_size() take its text as it is, so a part kept as text already is not made into a tree
// again for every reply. To any other reader, and in the pretty layout, it is a binary value;
// expand_compact_nodes() turns the tree back into plain values.
nlohmann::json compact_node(const CompactText& text);
// The text of a compact node, or none for any other value.
const nlohmann::json::binary_t* compact_node_text(const nlohmann::json& v);
// Replaces every compact node in `v` with the value its text reads as.
void expand_compact_nodes(nlohmann::json& v);

// Shortest decimal that reads back as the same double; whole values keep ".0"
// (612.0); very large and very small magnitudes take an exponent (1e20, 1.5e-7).
// Non-finite values give "null".
std::string format_f64(double v);
// The same for a 32-bit value with its own shortest digits (595.3, 612.0).
std::string format_f32(float v);

// Streams one JSON text. Misuse (a value without a key inside an object, unbalanced
// containers) throws ErrorKind::Internal.
class Writer {
 public:
  explicit Writer(Layout layout = Layout::compact) : layout_(layout) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);

  Writer& null();
  Writer& boolean(bool v);
  Writer& u64(std::uint64_t v);
  Writer& i64(std::int64_t v);
  Writer& f64(double v);  // null when not finite
  Writer& f32(float v);   // stored 32-bit form; null when not finite
  Writer& string(std::string_view v);
  Writer& value(const nlohmann::json& v);  // objects in the value's (byte) key order
  // The value's text as it is. Compact layout only: in the pretty one it throws ErrorKind::Internal.
  Writer& value(const CompactText& v);
  // Room for this many more bytes of text, so that a long text is not copied as it grows.
  Writer& reserve(std::size_t bytes);

  // The finished text (no final newline).
  std::string take();

 private:
  struct Level {
    bool object;
    bool empty = true;
  };
  void before_value();
  void newline_indent();
  void close(bool object);
  template <class F>
  Writer& put(F&& write);

  Layout layout_;
  std::string out_;
  std::vector<Level> levels_;
  bool key_pending_ = false;
  bool done_ = false;
};

// One JSON value as text.
std::string dump(const nlohmann::json& v, Layout layout = Layout::compact);
// The length of dump(v) in the compact layout, found without writing it.
std::size_t compact_size(const nlohmann::json& v);

// ---------------------------------------------------------------------------------------
// Reading: the cursor interface shared by file text and parsed values

enum class Kind { null, boolean, number, string, array, object };

// A value that has no parts.
struct Scalar {
  enum class Type { null, boolean, unsigned_integer, signed_integer, floating, string };
  Type type = Type::null;
  bool boolean = false;
  std::uint64_t u = 0;  // unsigned_integer
  std::int64_t i = 0;   // signed_integer (always negative)
  double f = 0;         // floating
  std::string text;     // string
};

// A cursor over one JSON value and, inside containers, over its members or elements.
// After next_member or next_element gives true, exactly one value must be consumed
// (by scalar, skip, raw, or enter_* followed by iteration to the end).
class Reader {
 public:
  virtual ~Reader() = default;

  // Kind of the value at the cursor; a byte that starts no value fails.
  virtual Kind peek() = 0;
  // Consumes a null, boolean, number or string.
  virtual Scalar scalar() = 0;
  // Consumes a string into `out` and gives true; anything else is left at the cursor (false).
  virtual bool string(std::string& out) {
    if (peek() != Kind::string) return false;
    out = std::move(scalar().text);
    return true;
  }
  virtual void enter_object() = 0;
  // Next member's name, or false once the object has ended (then the object is consumed).
  virtual bool next_member(std::string& name) = 0;
  virtual void enter_array() = 0;
  // Whether another element follows; false once the array has ended (and is consumed).
  virtual bool next_element() = 0;
  // Consumes the value at the cursor unexamined (text is still checked for syntax).
  virtual void skip() = 0;
  // Consumes the value at the cursor as a generic value; a repeated member keeps its last value.
  virtual nlohmann::json raw() = 0;
  // Consumes the value at the cursor as compact text: the bytes dump(raw()) gives, and raw()'s
  // errors for a value that does not read. The text has spare room for a few hundred bytes more,
  // so that a record can be written around it in place.
  virtual CompactText compact() = 0;
  // The same, appended to `out`.
  virtual void compact_into(std::string& out) { out += compact().text; }
  // Number of members of the object at the cursor when known without reading it.
  virtual std::optional<std::size_t> object_size() { return std::nullopt; }
  // For a reader of text: the text from the value at the cursor to the end. None for a parsed value.
  virtual std::optional<std::string_view> text_ahead() { return std::nullopt; }
  // For a reader of text: how many bytes of the text have been read.
  virtual std::size_t text_read() const { return 0; }
  // Moves the cursor over the first `n` bytes of text_ahead(), which the caller found to be one
  // whole value, the same bytes as a value read before at the same depth.
  virtual void pass_text(std::size_t n);
  // Throws the error with this message (file text adds the position).
  [[noreturn]] void fail(std::string message);

  // "invalid type: {found}, expected {expected}" for the value at the cursor.
  [[noreturn]] void fail_type(std::string_view expected);

 protected:
  // Throws the error for `message`; never returns.
  virtual void raise(std::string message) = 0;
};

// Reads a file's text. Every error ends with " at line L column C" (lines from 1; the
// column counts the bytes of the line read so far); ErrorKind::UnexpectedEof when the
// text stops early, else ErrorKind::InvalidData.
class TextReader final : public Reader {
 public:
  explicit TextReader(std::string_view text) : s_(text) {}

  Kind peek() override;
  Scalar scalar() override;
  bool string(std::string& out) override;
  void enter_object() override;
  bool next_member(std::string& name) override;
  void enter_array() override;
  bool next_element() override;
  void skip() override;
  nlohmann::json raw() override;
  // Laid out in one pass over the text, without a tree: strings are checked and escaped by
  // runs, and an object's members are put in order where it closes.
  CompactText compact() override;
  void compact_into(std::string& out) override { write_compact(out); }

  std::optional<std::string_view> text_ahead() override;
  std::size_t text_read() const override { return i_; }
  void pass_text(std::size_t n) override;

  // Only white space may follow the value: else "trailing characters".
  void finish();

 private:
  struct Frame {
    bool object;
    bool first = true;
  };
  void before_value();
  void skip_space();
  bool at_end() const { return i_ >= s_.size(); }
  void enter(bool object);
  void parse_ident(std::string_view rest);
  Scalar parse_number();
  void parse_string(std::string& out);
  bool read_plain_name(std::string& name);
  // Appends the string at the cursor decoded, or as dump() escapes it when `escaped`.
  template <bool escaped>
  void scan_string(std::string& out);
  void write_compact(std::string& out);
  void order_members(std::string& out, std::size_t first);
  std::uint32_t hex4();
  [[noreturn]] void fail_at(std::string message, std::size_t at, ErrorKind kind);
  [[noreturn]] void fail_here(std::string message);
  [[noreturn]] void fail_peek(std::string message);
  void raise(std::string message) override;

  std::string_view s_;
  std::size_t i_ = 0;
  std::vector<Frame> frames_;
  bool colon_pending_ = false;
  // For compact(): the members of the objects open so far, innermost last, each as its name and
  // the place of `"name":value` in the text being written; and room for reordering them.
  struct Member {
    std::string name;
    std::size_t begin;
    std::size_t end;
  };
  std::vector<Member> members_;
  std::string reordered_;
};

// Reads an already parsed value (a request). Errors carry no position.
class ValueReader final : public Reader {
 public:
  explicit ValueReader(const nlohmann::json& value, ErrorKind kind = ErrorKind::InvalidInput)
      : root_(&value), kind_(kind) {}
  // The reader points into the value, which must outlive it.
  explicit ValueReader(const nlohmann::json&& value, ErrorKind kind = ErrorKind::InvalidInput) = delete;
  // A reader that moves strings and raw values out of `value` as it reads them instead of
  // copying them: for a value read once and then dropped, such as a request being decoded.
  // What was read is left behind emptied.
  static ValueReader consuming(nlohmann::json& value, ErrorKind kind = ErrorKind::InvalidInput) {
    return ValueReader(&value, kind, true);
  }

  Kind peek() override;
  Scalar scalar() override;
  void enter_object() override;
  bool next_member(std::string& name) override;
  void enter_array() override;
  bool next_element() override;
  void skip() override {}
  nlohmann::json raw() override;
  CompactText compact() override;
  std::optional<std::size_t> object_size() override;

 private:
  ValueReader(const nlohmann::json* value, ErrorKind kind, bool consume)
      : root_(value), kind_(kind), consume_(consume) {}
  void raise(std::string message) override;
  struct Frame {
    const nlohmann::json* node;
    nlohmann::json::const_iterator it;
    bool started = false;
  };
  const nlohmann::json& current() const;
  bool next(bool object, std::string* name);

  const nlohmann::json* root_;
  ErrorKind kind_;
  std::vector<Frame> frames_;
  bool consume_ = false;  // root_ then points at a value the caller gave as modifiable
};

// ---------------------------------------------------------------------------------------
// What a value is, as messages show it

// What was found: "null", "boolean `true`", "integer `-3`", "floating point `2.0`",
// "string \"4\"", "sequence", "map".
std::string found_text(const Scalar& v);
std::string found_text(const nlohmann::json& v);
// A text in double quotes as messages show it: backslash escapes for quotes, backslashes,
// \n, \r, \t and \0, "\u{hex}" for other control and invisible characters.
std::string quoted_for_message(std::string_view s);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);

// ---------------------------------------------------------------------------------------
// Whole texts

// Decodes one file text with `decode(reader)`; only white space may follow the value.
template <class F>
auto read_text(std::string_view text, F&& decode) -> std::invoke_result_t<F&, Reader&> {
  TextReader r(text);
  if constexpr (std::is_void_v<std::invoke_result_t<F&, Reader&>>) {
    decode(r);
    r.finish();
  } else {
    auto out = decode(r);
    r.finish();
    return out;
  }
}

// Any JSON text as a value, with the same messages and positions.
nlohmann::json parse(std::string_view text);

}  // namespace kestle::util::json
