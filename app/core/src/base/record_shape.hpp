#pragma once
// Field tables of records, decoded through the JSON layer: requests, the records they carry and
// the stored records that share those shapes all read through them.
//
// A record is described once by a specialisation of Shape<T>, beside the record it describes: its
// expected text and a tuple of fields in declaration order, each with its member name, presence
// rule and kind. From it come the JSON layer's record table (object and array forms, messages)
// and the debug writer, so the two cannot drift apart.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/util_json.hpp"

namespace kestle::record_shape {

namespace js = util::json;
using json = nlohmann::json;
using js::Presence;
using js::Reader;

// ---- Field kinds: how a field's value is read and written back ----

struct Str {
  using type = std::string;
  static type read(Reader& r) { return js::read_string(r); }
  static json write(const type& v) { return v; }
};

struct Bool {
  using type = bool;
  static type read(Reader& r) { return js::read_bool(r); }
  static json write(type v) { return v; }
};

template <class U, std::uint64_t Max, const char* Name>
struct Unsigned {
  using type = U;
  static type read(Reader& r) { return static_cast<U>(js::read_unsigned(r, Max, Name)); }
  static json write(type v) { return static_cast<std::uint64_t>(v); }
};
inline constexpr char kU8[] = "u8";
inline constexpr char kU32[] = "u32";
inline constexpr char kU64[] = "u64";
inline constexpr char kUsize[] = "usize";
using U8 = Unsigned<std::uint8_t, 0xFF, kU8>;
using U32 = Unsigned<std::uint32_t, 0xFFFFFFFF, kU32>;
using U64 = Unsigned<std::uint64_t, UINT64_MAX, kU64>;
using Usize = Unsigned<std::size_t, SIZE_MAX, kUsize>;

struct F64 {
  using type = double;
  static type read(Reader& r) { return js::read_f64(r); }
  static json write(type v) { return v; }
};

struct F32 {
  using type = float;
  static type read(Reader& r) { return js::read_f32(r); }
  static json write(type v) { return static_cast<double>(v); }
};

// Any value, null included, kept as it came.
struct Raw {
  using type = json;
  static type read(Reader& r) { return js::read_raw(r); }
  static json write(const type& v) { return v; }
};

struct StrMap {
  using type = std::map<std::string, std::string>;
  static type read(Reader& r) { return js::read_string_map(r); }
  static json write(const type& v) { return v; }
};

template <class K>
struct ListOf {
  using type = std::vector<typename K::type>;
  static type read(Reader& r) { return js::read_list(r, &K::read); }
  static json write(const type& v) {
    json out = json::array();
    for (const auto& e : v) out.push_back(K::write(e));
    return out;
  }
};

// ---- Tuples: arrays of a fixed number of values ----

// Enters the tuple at the cursor; anything but an array fails with `expected` ("a tuple of size 3").
void enter_tuple(Reader& r, std::string_view expected);
// Moves to value `index`; an array that ends before it fails ("invalid length {index}, ...").
void tuple_value(Reader& r, std::size_t index, std::string_view expected);
// After the tuple's `size` values: fails when more follow ("invalid length {given}, expected {size}
// elements in sequence").
void end_tuple(Reader& r, std::size_t size);

// ---- Fields and shapes ----

template <class K, Presence P>
using held_t = std::conditional_t<P == Presence::optional || P == Presence::nullable, std::optional<typename K::type>,
                                  typename K::type>;

template <class T, class K, Presence P>
struct Field {
  using kind = K;
  static constexpr Presence presence = P;
  std::string_view name;
  held_t<K, P> T::*member;
  std::string_view alias{};  // a second member name that fills the same field
};

template <class K, Presence P, class T, class M>
constexpr Field<T, K, P> field(std::string_view name, M T::*member, std::string_view alias = {}) {
  static_assert(std::is_same_v<M, held_t<K, P>>, "member type does not match the field kind and rule");
  return {name, member, alias};
}
template <class K, class T, class M>
constexpr auto req(std::string_view name, M T::*m, std::string_view alias = {}) {
  return field<K, Presence::required>(name, m, alias);
}
template <class K, class T, class M>
constexpr auto opt(std::string_view name, M T::*m) {
  return field<K, Presence::optional>(name, m);
}
template <class K, class T, class M>
constexpr auto nullable(std::string_view name, M T::*m) {
  return field<K, Presence::nullable>(name, m);
}
// Absent, the field keeps the member's initialiser.
template <class K, class T, class M>
constexpr auto dflt(std::string_view name, M T::*m) {
  return field<K, Presence::defaulted>(name, m);
}

// Specialised per record: `expecting` ("struct TabInput") and `fields`, a tuple of Field.
template <class T>
struct Shape;

template <class T>
inline constexpr std::size_t field_count = std::tuple_size_v<std::remove_cv_t<decltype(Shape<T>::fields)>>;

template <class T, std::size_t I>
void read_field(Reader& r, T& out) {
  constexpr const auto& f = std::get<I>(Shape<T>::fields);
  out.*f.member = std::remove_cvref_t<decltype(f)>::kind::read(r);
}

template <class T, std::size_t... I>
constexpr auto make_table(std::index_sequence<I...>) {
  return std::array<js::Field<T>, sizeof...(I)>{js::Field<T>{std::get<I>(Shape<T>::fields).name,
                                                             std::get<I>(Shape<T>::fields).presence, &read_field<T, I>,
                                                             std::get<I>(Shape<T>::fields).alias}...};
}
template <class T>
inline constexpr auto kTable = make_table<T>(std::make_index_sequence<field_count<T>>{});

// The JSON layer's record for T.
template <class T>
inline constexpr js::Record<T> kRecord{Shape<T>::expecting, kTable<T>};

template <class T>
json write_fields(const T& v) {
  json out = json::object();
  std::apply(
      [&](const auto&... f) {
        [[maybe_unused]] auto one = [&](const auto& fl) {
          using F = std::remove_cvref_t<decltype(fl)>;
          const auto& m = v.*fl.member;
          if constexpr (F::presence == Presence::optional || F::presence == Presence::nullable) {
            out[std::string(fl.name)] = m ? F::kind::write(*m) : json(nullptr);
          } else {
            out[std::string(fl.name)] = F::kind::write(m);
          }
        };
        (one(f), ...);
      },
      Shape<T>::fields);
  return out;
}

template <class T>
struct Rec {
  using type = T;
  static type read(Reader& r) { return js::read_record(r, kRecord<T>); }
  static json write(const type& v) { return write_fields(v); }
};

}  // namespace kestle::record_shape
