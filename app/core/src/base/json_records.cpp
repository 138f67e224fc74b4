#include "base/json_records.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include "base/bounded_lru.hpp"

namespace kestle::util::json {

// ---------------------------------------------------------------------------------------
// Message texts of records

std::string one_of(std::span<const std::string_view> names) {
  auto tick = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  if (names.empty()) return "nothing";
  if (names.size() == 1) return tick(names[0]);
  if (names.size() == 2) return tick(names[0]) + " or " + tick(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += tick(names[i]);
  }
  return out;
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  return "unknown variant `" + std::string(name) + "`, expected " + one_of(names);
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

std::string invalid_length(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

std::string elements_in_sequence(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence");
}

// ---------------------------------------------------------------------------------------
// Value readers

std::string read_string(Reader& r) {
  std::string out;
  if (!r.string(out)) r.fail_type("a string");
  return out;
}

bool read_bool(Reader& r) {
  if (r.peek() != Kind::boolean) r.fail_type("a boolean");
  return r.scalar().boolean;
}

std::uint64_t read_unsigned(Reader& r, std::uint64_t max, std::string_view expected) {
  if (r.peek() != Kind::number) r.fail_type(expected);
  Scalar v = r.scalar();
  switch (v.type) {
    case Scalar::Type::unsigned_integer:
      if (v.u > max) r.fail(invalid_value(found_text(v), expected));
      return v.u;
    case Scalar::Type::signed_integer:
      r.fail(invalid_value(found_text(v), expected));
    default:
      r.fail(invalid_type(found_text(v), expected));
  }
}

namespace {
template <class F>
F read_float(Reader& r, std::string_view expected) {
  if (r.peek() != Kind::number) r.fail_type(expected);
  Scalar v = r.scalar();
  switch (v.type) {
    case Scalar::Type::unsigned_integer:
      return static_cast<F>(v.u);
    case Scalar::Type::signed_integer:
      return static_cast<F>(v.i);
    default:
      return static_cast<F>(v.f);
  }
}
}  // namespace

double read_f64(Reader& r) { return read_float<double>(r, "f64"); }
float read_f32(Reader& r) {
  const double v = read_float<double>(r, "f32");
  // Past this magnitude the value would round to infinity, be written as null and leave
  // its record unreadable, so it is refused rather than kept.
  if (std::fabs(v) >= 0x1.ffffffp127) {
    Scalar found;
    found.type = Scalar::Type::floating;
    found.f = v;
    r.fail(invalid_value(found_text(found), "f32"));
  }
  return static_cast<float>(v);
}

std::map<std::string, std::string> read_string_map(Reader& r) {
  if (r.peek() != Kind::object) r.fail_type("a map");
  std::map<std::string, std::string> out;
  r.enter_object();
  std::string name;
  while (r.next_member(name)) out.insert_or_assign(name, read_string(r));
  return out;
}

std::size_t read_enum(Reader& r, std::span<const std::string_view> names) {
  auto match = [&](const std::string& name) {
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) r.fail(unknown_variant(name, names));
    return static_cast<std::size_t>(it - names.begin());
  };
  const char* single = "map with a single key";
  switch (r.peek()) {
    case Kind::string:
      return match(r.scalar().text);
    case Kind::object: {
      if (auto n = r.object_size(); n && *n != 1) r.fail(invalid_value("map", single));
      r.enter_object();
      std::string name;
      if (!r.next_member(name)) r.fail(invalid_value("map", single));
      std::size_t index = match(name);
      // The variant carries no data: null or an empty object.
      Kind k = r.peek();
      if (k == Kind::object) {
        r.enter_object();
        std::string inner;
        if (r.next_member(inner)) r.fail(invalid_type("map", "unit"));
      } else if (k == Kind::null) {
        r.skip();
      } else {
        r.fail_type("unit");
      }
      if (r.next_member(name)) r.fail(invalid_value("map", single));
      return index;
    }
    default:
      r.fail_type("string or map");
  }
}

// ---------------------------------------------------------------------------------------
// Known elements

namespace {

// Elements are found by their first bytes; shorter ones cost little to lay out and are not kept.
constexpr std::size_t kKnownStart = 256;
// Room after a list for a record written around it in place, as compact() leaves.
constexpr std::size_t kRoomAfterList = 256;

}  // namespace

struct KnownElements::Memo {
  struct Entry {
    std::string text;    // as it was written
    std::string layout;  // its compact text; empty when the same as `text`
  };
  explicit Memo(std::size_t max_bytes) : lru(SIZE_MAX, max_bytes) {}

  std::shared_ptr<const Entry> find(std::string_view ahead) {
    if (ahead.size() < kKnownStart) return nullptr;
    const std::string key(ahead.substr(0, kKnownStart));
    std::lock_guard lock(mutex);
    std::shared_ptr<const Entry> e = lru.find(key);
    if (e == nullptr || e->text.size() > ahead.size() ||
        std::memcmp(e->text.data(), ahead.data(), e->text.size()) != 0) {
      return nullptr;
    }
    return e;
  }

  void keep(std::string_view text, std::string_view layout) {
    if (text.size() < kKnownStart) return;
    auto e = std::make_shared<Entry>(Entry{std::string(text), layout == text ? std::string() : std::string(layout)});
    const std::size_t bytes = sizeof(Entry) + e->text.size() + e->layout.size() + kKnownStart;
    std::lock_guard lock(mutex);
    // An element edited after its first bytes takes the place of the one it was.
    if (lru.keeps(bytes)) lru.put(std::string(text.substr(0, kKnownStart)), std::move(e), bytes);
  }

  mutable std::mutex mutex;
  BoundedLru<std::string, const Entry> lru;
};

KnownElements::KnownElements(std::size_t max_bytes) : memo_(std::make_unique<Memo>(max_bytes)) {}

KnownElements::~KnownElements() = default;

// The same calls in the same order as compact() makes for a list, so that a text that does not
// read fails the same way.
CompactText KnownElements::read(Reader& r) {
  const std::optional<std::string_view> rest = r.text_ahead();
  if (!rest || r.peek() != Kind::array) return r.compact();
  CompactText out;
  out.text.clear();
  out.text.reserve(rest->size() + kRoomAfterList);
  r.enter_array();
  out.text += '[';
  for (bool first = true; r.next_element(); first = false) {
    if (!first) out.text += ',';
    const std::string_view ahead = *r.text_ahead();
    if (std::shared_ptr<const Memo::Entry> known = memo_->find(ahead)) {
      out.text += known->layout.empty() ? known->text : known->layout;
      r.pass_text(known->text.size());
      continue;
    }
    const std::size_t from = r.text_read();
    const std::size_t at = out.text.size();
    r.compact_into(out.text);
    memo_->keep(ahead.substr(0, r.text_read() - from), std::string_view(out.text).substr(at));
  }
  out.text += ']';
  return out;
}

std::size_t KnownElements::entries() const {
  std::lock_guard lock(memo_->mutex);
  return memo_->lru.entries();
}

std::size_t KnownElements::bytes() const {
  std::lock_guard lock(memo_->mutex);
  return memo_->lru.bytes();
}

// ---------------------------------------------------------------------------------------
// Records

namespace detail {
namespace {

std::string length_text(std::string_view expecting, std::size_t n) {
  return std::string(expecting) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

bool none_when_null(Presence p) { return p == Presence::optional || p == Presence::nullable; }

// Compared in place, byte by byte: names are a few bytes long, and a call to compare them costs
// more than the comparing.
bool same_name(std::string_view rule, const std::string& key) {
  if (rule.size() != key.size()) return false;
  for (std::size_t k = 0; k < rule.size(); ++k) {
    if (rule[k] != key[k]) return false;
  }
  return true;
}

void read_members(Reader& r, Fields& fields) {
  const std::size_t n = fields.size();
  // Records are read by the thousand in one request: no allocation for the usual few fields.
  // The rules are looked up once per record rather than once per member.
  constexpr std::size_t kFew = 32;
  // The room for rules is left as it is, not cleared: a record of three fields must not pay for
  // clearing thirty-two.
  std::array<char, kFew> few{};
  static_assert(std::is_trivially_destructible_v<FieldRule>, "rules are made in place and never destroyed");
  alignas(FieldRule) unsigned char few_rules[kFew * sizeof(FieldRule)];
  std::vector<char> many;
  std::vector<FieldRule> many_rules;
  char* seen = few.data();
  auto* rules = reinterpret_cast<FieldRule*>(few_rules);
  if (n > kFew) {
    many.assign(n, 0);
    many_rules.resize(n);
    seen = many.data();
    rules = many_rules.data();
  }
  for (std::size_t i = 0; i < n; ++i) new (rules + i) FieldRule(fields.rule(i));
  std::string key;
  r.enter_object();
  while (r.next_member(key)) {
    std::size_t index = n;
    for (std::size_t i = 0; i < n; ++i) {
      if (same_name(rules[i].name, key) || (!rules[i].alias.empty() && same_name(rules[i].alias, key))) {
        index = i;
        break;
      }
    }
    if (index == n) {
      r.skip();
      continue;
    }
    const FieldRule& rule = rules[index];
    if (seen[index]) r.fail(duplicate_field(rule.name));
    seen[index] = 1;
    if (none_when_null(rule.presence) && r.peek() == Kind::null) {
      r.skip();
      continue;
    }
    fields.read(index, r);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!seen[i] && rules[i].presence == Presence::required) r.fail(missing_field(rules[i].name));
  }
}

}  // namespace

void read_record_rest(Reader& r, std::string_view expecting, Fields& fields) {
  const std::size_t n = fields.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!r.next_element()) {
      for (std::size_t j = i; j < n; ++j) {
        Presence p = fields.rule(j).presence;
        if (p == Presence::required || p == Presence::nullable) {
          r.fail(invalid_length(j, length_text(expecting, n)));
        }
      }
      return;
    }
    if (none_when_null(fields.rule(i).presence) && r.peek() == Kind::null) {
      r.skip();
      continue;
    }
    fields.read(i, r);
  }
  if (r.next_element()) {
    std::size_t given = n;
    do {
      r.skip();
      ++given;
    } while (r.next_element());
    r.fail(invalid_length(given, elements_in_sequence(n)));
  }
}

void read_record(Reader& r, std::string_view expecting, Fields& fields) {
  switch (r.peek()) {
    case Kind::object:
      read_members(r, fields);
      return;
    case Kind::array:
      r.enter_array();
      read_record_rest(r, expecting, fields);
      return;
    default:
      r.fail_type(expecting);
  }
}

}  // namespace detail

}  // namespace kestle::util::json

namespace kestle::util {

std::uint64_t json_read_u64(json::Reader& r) { return json::read_u64(r); }

std::optional<std::uint64_t> json_read_opt_u64(json::Reader& r) { return json::read_nullable(r, json::read_u64); }

}  // namespace kestle::util
