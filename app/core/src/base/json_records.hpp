#pragma once
// Reading records from JSON: the value readers with their expected texts, and field tables
// (member name, presence rule, decode callback) that read a record from its object or array form
// with the same messages for stored files and requests. See base/util_json.hpp for an example.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json_text.hpp"

namespace kestle::util::json {

// ---------------------------------------------------------------------------------------
// Message texts of records

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);
// "unknown variant `{name}`, expected {one_of(names)}".
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
// "invalid length {n}, expected {expected}".
std::string invalid_length(std::size_t n, std::string_view expected);
// "{n} elements in sequence", "1 element in sequence".
std::string elements_in_sequence(std::size_t n);

// ---------------------------------------------------------------------------------------
// Value readers: each reads the value at the cursor or fails with its expected text

std::string read_string(Reader& r);  // "a string"
bool read_bool(Reader& r);           // "a boolean"
std::uint64_t read_unsigned(Reader& r, std::uint64_t max, std::string_view expected);
inline std::uint64_t read_u64(Reader& r) { return read_unsigned(r, UINT64_MAX, "u64"); }
inline std::size_t read_usize(Reader& r) { return read_unsigned(r, SIZE_MAX, "usize"); }
inline std::uint32_t read_u32(Reader& r) { return static_cast<std::uint32_t>(read_unsigned(r, UINT32_MAX, "u32")); }
inline std::uint8_t read_u8(Reader& r) { return static_cast<std::uint8_t>(read_unsigned(r, 255, "u8")); }
double read_f64(Reader& r);  // any number, "f64"
float read_f32(Reader& r);   // any number, nearest 32-bit value, "f32"; beyond 32-bit range an invalid value
inline nlohmann::json read_raw(Reader& r) { return r.raw(); }
inline CompactText read_compact(Reader& r) { return r.compact(); }
std::map<std::string, std::string> read_string_map(Reader& r);  // "a map"; a repeated name keeps the last

// The compact texts of the elements of lists read before, by the bytes each was written in.
//
// A list sent again and again with most elements unchanged (the page sends every tab with every
// save) is laid out by comparing bytes: an element written in exactly the bytes of one read before
// lays out as that one did, since the layout reads nothing but those bytes. Elements are compared
// whole, never by a digest that could collide. For lists read at one place only, so that an element
// is always met at the depth it was first read at. Bounded by bytes, the least recently used going
// first; safe to use from several threads.
class KnownElements {
 public:
  explicit KnownElements(std::size_t max_bytes);
  ~KnownElements();
  KnownElements(const KnownElements&) = delete;
  KnownElements& operator=(const KnownElements&) = delete;

  // The value at the cursor as compact() gives it, with the same errors; the elements of a list
  // read by a reader of text are looked for here, and kept.
  CompactText read(Reader& r);

  std::size_t entries() const;
  std::size_t bytes() const;

 private:
  struct Memo;
  std::unique_ptr<Memo> memo_;
};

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

}  // namespace kestle::util::json

namespace kestle::util {

// Readers of stored time fields: an unsigned 64-bit integer ("u64"); a negative one is an
// invalid value, a fraction, an exponent or a number beyond 64 bits an invalid type.
std::uint64_t json_read_u64(json::Reader& r);
// The same, with null giving none.
std::optional<std::uint64_t> json_read_opt_u64(json::Reader& r);
// Other modules know the same readers by these names.
inline std::uint64_t json_read_i64(json::Reader& r) { return json_read_u64(r); }
inline std::optional<std::uint64_t> json_read_opt_i64(json::Reader& r) { return json_read_opt_u64(r); }

}  // namespace kestle::util
