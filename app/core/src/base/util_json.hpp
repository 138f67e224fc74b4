#pragma once
// The one home of JSON in the core: reply value builders, the exact text layout of
// every JSON file and reply, and the record readers with their error texts.
//
// Values are nlohmann::json (objects keep members unique and in ascending byte order).
//
// Writing text: util::json::Writer lays out compact or two-space pretty text; stored
// records are written field by field in their own order, values by util::json::dump.
//
//   util::json::Writer w(util::json::Layout::pretty);
//   w.begin_object().key("name").string(meta.name).key("created_ms").u64(meta.created_ms);
//   if (meta.author) w.key("author").string(*meta.author);
//   std::string text = w.end_object().take();
//
// Reading records: a record type gets a field table (member name, presence rule, a
// decode callback); util::json::read_record decodes it from the object form (members in
// any order, unknown ones skipped) or the array form (fields in declaration order).
// The same table serves stored files (util::json::read_text: errors end with
// " at line L column C") and parsed requests (util::json::ValueReader: no position).
//
//   struct TabRef { std::string name, kind, chunk, role = "material"; std::optional<std::string> work; };
//   namespace json = kestle::util::json;
//   using json::Presence;
//   const json::Field<TabRef> tab_ref_fields[] = {
//       {"name", Presence::required, json::into<&TabRef::name, json::read_string>},
//       {"kind", Presence::required, json::into<&TabRef::kind, json::read_string>},
//       {"chunk", Presence::required, json::into<&TabRef::chunk, json::read_string>},
//       {"role", Presence::defaulted, json::into<&TabRef::role, json::read_string>},
//       {"work", Presence::optional, [](json::Reader& r, TabRef& t) { t.work = json::read_string(r); }},
//   };
//   const json::Record<TabRef> tab_ref{"struct TabRef", tab_ref_fields};
//
//   TabRef a = json::read_text(text, [](json::Reader& r) { return json::read_record(r, tab_ref); });
//   json::ValueReader vr(request_value);  // the value must outlive the reader
//   TabRef b = json::read_record(vr, tab_ref);
//
// A callback is called only for a present value; for `optional` and `nullable` fields a
// null never reaches it (the field stays none). Defaults are the record's own initial
// values. Nested records, lists and enumerations are read from a callback with
// read_record, read_list (or into<&R::tabs, list<record<tab_ref>>>) and read_enum.
// A request's array form reads its command name and then calls read_record_rest; in the
// object form a member named by no field (such as "cmd") is skipped. Anything the table
// cannot say (flattened members, tagged unions) is written against Reader directly.
#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace kestle::util::json {

// ---------------------------------------------------------------------------------------
// Text layout

enum class Layout {
  compact,  // no white space between tokens
  pretty,   // one member or element per line, two-space indent, ": " after keys
};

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
  // Number of members of the object at the cursor when known without reading it.
  virtual std::optional<std::size_t> object_size() { return std::nullopt; }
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
  void enter_object() override;
  bool next_member(std::string& name) override;
  void enter_array() override;
  bool next_element() override;
  void skip() override;
  nlohmann::json raw() override;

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
  std::uint32_t hex4();
  [[noreturn]] void fail_at(std::string message, std::size_t at, ErrorKind kind);
  [[noreturn]] void fail_here(std::string message);
  [[noreturn]] void fail_peek(std::string message);
  void raise(std::string message) override;

  std::string_view s_;
  std::size_t i_ = 0;
  std::vector<Frame> frames_;
  bool colon_pending_ = false;
};

// Reads an already parsed value (a request). Errors carry no position.
class ValueReader final : public Reader {
 public:
  explicit ValueReader(const nlohmann::json& value, ErrorKind kind = ErrorKind::InvalidInput)
      : root_(&value), kind_(kind) {}
  // The reader points into the value, which must outlive it.
  explicit ValueReader(const nlohmann::json&& value, ErrorKind kind = ErrorKind::InvalidInput) = delete;

  Kind peek() override;
  Scalar scalar() override;
  void enter_object() override;
  bool next_member(std::string& name) override;
  void enter_array() override;
  bool next_element() override;
  void skip() override {}
  nlohmann::json raw() override { return current(); }
  std::optional<std::size_t> object_size() override;

 private:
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
};

// ---------------------------------------------------------------------------------------
// Message texts

// What was found: "null", "boolean `true`", "integer `-3`", "floating point `2.0`",
// "string \"4\"", "sequence", "map".
std::string found_text(const Scalar& v);
std::string found_text(const nlohmann::json& v);
// A text in double quotes as messages show it: backslash escapes for quotes, backslashes,
// \n, \r, \t and \0, "\u{hex}" for other control and invisible characters.
std::string quoted_for_message(std::string_view s);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);
// "unknown variant `{name}`, expected {one_of(names)}".
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
// "invalid length {n}, expected {expected}".
std::string invalid_length(std::size_t n, std::string_view expected);
// "{n} elements in sequence", "1 element in sequence".
std::string elements_in_sequence(std::size_t n);

// ---------------------------------------------------------------------------------------
// Value readers: each reads the value at the cursor or fails with its expected text

std::string read_string(Reader& r);                                                 // "a string"
bool read_bool(Reader& r);                                                          // "a boolean"
std::uint64_t read_unsigned(Reader& r, std::uint64_t max, std::string_view expected);
inline std::uint64_t read_u64(Reader& r) { return read_unsigned(r, UINT64_MAX, "u64"); }
inline std::size_t read_usize(Reader& r) { return read_unsigned(r, SIZE_MAX, "usize"); }
inline std::uint32_t read_u32(Reader& r) {
  return static_cast<std::uint32_t>(read_unsigned(r, UINT32_MAX, "u32"));
}
inline std::uint8_t read_u8(Reader& r) { return static_cast<std::uint8_t>(read_unsigned(r, 255, "u8")); }
double read_f64(Reader& r);  // any number, "f64"
float read_f32(Reader& r);   // any number, nearest 32-bit value, "f32"; beyond 32-bit range an invalid value
inline nlohmann::json read_raw(Reader& r) { return r.raw(); }
std::map<std::string, std::string> read_string_map(Reader& r);  // "a map"; a repeated name keeps the last

// An array ("a sequence") whose elements `element(r)` decodes in order.
template <class F>
auto read_list(Reader& r, F&& element) -> std::vector<std::invoke_result_t<F&, Reader&>> {
  if (r.peek() != Kind::array) r.fail_type("a sequence");
  std::vector<std::invoke_result_t<F&, Reader&>> out;
  r.enter_array();
  while (r.next_element()) out.push_back(element(r));
  return out;
}

// Null gives none, any other value is decoded by `inner`.
template <class F>
auto read_nullable(Reader& r, F&& inner) -> std::optional<std::invoke_result_t<F&, Reader&>> {
  if (r.peek() == Kind::null) {
    r.skip();
    return std::nullopt;
  }
  return inner(r);
}

// An enumeration without data: its name as a string, or a one-member object whose name
// is the variant and whose value is null or {}. Returns the index in `names`.
std::size_t read_enum(Reader& r, std::span<const std::string_view> names);

// ---------------------------------------------------------------------------------------
// Records

enum class Presence {
  required,   // absent member: "missing field"; short array: "invalid length"
  optional,   // absent, null or a short array: none
  nullable,   // absent or null: none; a short array: "invalid length"
  defaulted,  // absent or a short array: the record's initial value; null is a wrong value
};

template <class T>
struct Field {
  std::string_view name;
  Presence presence;
  void (*read)(Reader&, T&);
  std::string_view alias = {};  // a second accepted member name; messages use `name`
};

template <class T>
struct Record {
  std::string_view expecting;  // "struct TabInput", "struct variant Request::Log"
  std::span<const Field<T>> fields;
};

namespace detail {
struct FieldRule {
  std::string_view name;
  std::string_view alias;
  Presence presence;
};
class Fields {
 public:
  virtual std::size_t size() const = 0;
  virtual FieldRule rule(std::size_t i) const = 0;
  virtual void read(std::size_t i, Reader& r) = 0;

 protected:
  ~Fields() = default;
};
template <class T>
class FieldsOf final : public Fields {
 public:
  FieldsOf(const Record<T>& rec, T& out) : rec_(rec), out_(out) {}
  std::size_t size() const override { return rec_.fields.size(); }
  FieldRule rule(std::size_t i) const override {
    const Field<T>& f = rec_.fields[i];
    return {f.name, f.alias, f.presence};
  }
  void read(std::size_t i, Reader& r) override { rec_.fields[i].read(r, out_); }

 private:
  const Record<T>& rec_;
  T& out_;
};
void read_record(Reader& r, std::string_view expecting, Fields& fields);
void read_record_rest(Reader& r, std::string_view expecting, Fields& fields);
}  // namespace detail

// Decodes the record at the cursor (object or array form) into `out`.
template <class T>
void read_record(Reader& r, const Record<T>& rec, T& out) {
  detail::FieldsOf<T> fields(rec, out);
  detail::read_record(r, rec.expecting, fields);
}
template <class T>
T read_record(Reader& r, const Record<T>& rec) {
  T out{};
  read_record(r, rec, out);
  return out;
}
// The array form from the current position of an array already entered (a request's
// fields after its command name); counts in messages start there.
template <class T>
void read_record_rest(Reader& r, const Record<T>& rec, T& out) {
  detail::FieldsOf<T> fields(rec, out);
  detail::read_record_rest(r, rec.expecting, fields);
}

// Callbacks for field tables without writing a lambda per field:
//   {"name", Presence::required, into<&Tab::name, read_string>}
//   {"tabs", Presence::required, into<&Doc::tabs, list<record<tab_ref>>>}
template <class M>
struct member_of;
template <class C, class V>
struct member_of<V C::*> {
  using type = C;
};
template <auto Member, auto Read>
void into(Reader& r, typename member_of<decltype(Member)>::type& out) {
  out.*Member = Read(r);
}
template <auto Read>
auto list(Reader& r) {
  return read_list(r, Read);
}
template <const auto& Rec>
auto record(Reader& r) {
  return read_record(r, Rec);
}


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

namespace kestle::util {

// ---------------------------------------------------------------------------------------
// Reply value builders. Objects keep members in ascending byte order of their names and a
// put replaces; an absent optional value is null; a 32-bit float is widened exactly to 64
// bits; a NaN or an infinity becomes null.

// An object under construction with the pending key of the two-step builders.
struct JsonObject {
  nlohmann::json value = nlohmann::json::object();
  std::optional<std::string> pending_key;

  // The finished object; a key set and never used is a broken invariant.
  nlohmann::json finish() &&;
};

nlohmann::json json_string(std::string_view text);
// A finite number, or null.
nlohmann::json json_number(double v);
nlohmann::json json_number(float v);
// A deep copy in which every non-finite float is null.
nlohmann::json json_value_copy(const nlohmann::json& v);

void json_array_push_string(nlohmann::json& array, std::string_view text);

// Two-step builders: set the pending key, then put a value under it.
void json_object_key(JsonObject& obj, std::string_view key);
void json_put_opt_u64(JsonObject& obj, std::optional<std::uint64_t> v);
// Puts `v` under the pending key (the common step of the two-step builders).
void json_put_pending(JsonObject& obj, nlohmann::json v);

void json_put_str(nlohmann::json& obj, std::string_view key, std::string_view text);
void json_put_opt_str(nlohmann::json& obj, std::string_view key, std::optional<std::string_view> text);
void json_put_bool(nlohmann::json& obj, std::string_view key, bool v);
void json_put_u64(nlohmann::json& obj, std::string_view key, std::uint64_t v);
void json_put_u32(nlohmann::json& obj, std::string_view key, std::uint32_t v);
void json_put_f32(nlohmann::json& obj, std::string_view key, float v);
void json_put_opt_f32(nlohmann::json& obj, std::string_view key, std::optional<float> v);
void json_put_str_list(nlohmann::json& obj, std::string_view key, std::span<const std::string> list);

inline void json_put_str(JsonObject& o, std::string_view k, std::string_view t) { json_put_str(o.value, k, t); }
inline void json_put_opt_str(JsonObject& o, std::string_view k, std::optional<std::string_view> t) {
  json_put_opt_str(o.value, k, t);
}
inline void json_put_bool(JsonObject& o, std::string_view k, bool v) { json_put_bool(o.value, k, v); }
inline void json_put_u64(JsonObject& o, std::string_view k, std::uint64_t v) { json_put_u64(o.value, k, v); }
inline void json_put_u32(JsonObject& o, std::string_view k, std::uint32_t v) { json_put_u32(o.value, k, v); }
inline void json_put_f32(JsonObject& o, std::string_view k, float v) { json_put_f32(o.value, k, v); }
inline void json_put_opt_f32(JsonObject& o, std::string_view k, std::optional<float> v) {
  json_put_opt_f32(o.value, k, v);
}
inline void json_put_str_list(JsonObject& o, std::string_view k, std::span<const std::string> l) {
  json_put_str_list(o.value, k, l);
}

// Readers of stored time fields: an unsigned 64-bit integer ("u64"); a negative one is an
// invalid value, a fraction, an exponent or a number beyond 64 bits an invalid type.
std::uint64_t json_read_u64(json::Reader& r);
// The same, with null giving none.
std::optional<std::uint64_t> json_read_opt_u64(json::Reader& r);
// Other modules know the same readers by these names.
inline std::uint64_t json_read_i64(json::Reader& r) { return json_read_u64(r); }
inline std::optional<std::uint64_t> json_read_opt_i64(json::Reader& r) { return json_read_opt_u64(r); }

}  // namespace kestle::util
