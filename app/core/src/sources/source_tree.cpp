// The source model and the neutral tree: one writer in the model's field order, one reader that
// names every value it refuses with its place.
#include <charconv>
#include <functional>

#include "base/error.hpp"
#include "sources/source_tree.hpp"

namespace kestle::sources::tree {
namespace {

using Kind = Node::Kind;

// Every refusal is an InvalidData error whose text places the node through at().
[[noreturn]] void refuse(std::string_view what, const Node& node) {
  throw Error(ErrorKind::InvalidData, at(what, node));
}

std::string curly(std::string_view s) { return "\u201c" + std::string(s) + "\u201d"; }

// Returns a reference into the node itself. The field name appears only in the error message.
const std::string& scalar_text(const Node& n, std::string_view field) {
  if (n.kind != Kind::scalar) refuse(curly(field) + " must be a text", n);
  return n.text;
}

// The members of a mapping, each name at most once.
template <class F>
void for_members(const Node& n, std::string_view what, F&& each) {
  // Keys must be texts, and each is compared with every key seen before it. Members are handed to
  // "each" in order, so a duplicate is refused only after the earlier members have been read.
  if (n.kind != Kind::mapping) refuse(std::string(what) + " must be a mapping", n);
  std::vector<std::string_view> seen;
  for (const auto& [k, v] : n.members) {
    if (k.kind != Kind::scalar) refuse("a key must be a text", k);
    for (std::string_view s : seen) {
      if (s == k.text) refuse(curly(k.text) + " is given twice", k);
    }
    seen.push_back(k.text);
    each(k, v);
  }
}

// A "number or text" value: digits alone are an integer.
bool is_plain_integer(std::string_view s) {
  // At most 18 digits, so the value fits in int64. A leading zero keeps text such as "007" as text
  // so that it reads back unchanged; "0" alone counts as an integer.
  if (s.empty() || s.size() > 18) return false;
  if (s.size() > 1 && s.front() == '0') return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// ---- Value forms ------------------------------------------------------------------------------

FormattableText read_formattable(const Node& n, std::string_view field) {
  if (n.kind == Kind::mapping) {
    FormattableText out;
    bool has_value = false;
    for_members(n, curly(field), [&](const Node& k, const Node& v) {
      if (k.text == "value") {
        out.value = scalar_text(v, "value");
        has_value = true;
      } else if (k.text == "short") {
        out.short_form = scalar_text(v, "short");
      } else {
        refuse("unknown field " + curly(k.text) + " in " + curly(field), k);
      }
    });
    if (!has_value) refuse(curly(field) + " has no " + curly("value"), n);
    return out;
  }
  return FormattableText{scalar_text(n, field), std::nullopt};
}

// The inverse of read_formattable: a bare text unless a short form exists.
Node formattable_node(const FormattableText& t) {
  if (!t.short_form) return Node::scalar(t.value);
  Node m = Node::mapping();
  m.put("value", Node::scalar(t.value));
  m.put("short", Node::scalar(*t.short_form));
  return m;
}

// Only spaces and tabs are trimmed; other white space is kept.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The text form is split by parse_person and must give a name. The mapping form needs "name", and
// every member value must be text.
Person read_person(const Node& n, std::string_view field) {
  if (n.kind == Kind::scalar) {
    Person p = parse_person(n.text);
    if (p.name.empty()) refuse("a person in " + curly(field) + " has no name", n);
    return p;
  }
  Person p;
  bool has_name = false;
  for_members(n, "a person", [&](const Node& k, const Node& v) {
    const std::string& text = scalar_text(v, k.text);
    if (k.text == "name") {
      p.name = text;
      has_name = true;
    } else if (k.text == "given-name") {
      p.given_name = text;
    } else if (k.text == "prefix") {
      p.prefix = text;
    } else if (k.text == "suffix") {
      p.suffix = text;
    } else if (k.text == "alias") {
      p.alias = text;
    } else {
      refuse("unknown field " + curly(k.text) + " in a person", k);
    }
  });
  if (!has_name) refuse("a person in " + curly(field) + " has no " + curly("name"), n);
  return p;
}

bool has_comma(const std::optional<std::string>& s) { return s && s->find(',') != std::string::npos; }
// True for a non-empty string with no leading or trailing space or tab.
bool is_trimmed(std::string_view s) { return !s.empty() && trim_blanks(s) == s; }

Node person_node(const Person& p) {
  // The short text form only where it reads back as this very person.
  const bool text_form = !p.prefix && !p.alias && is_trimmed(p.name) && p.name.find(',') == std::string::npos &&
                         (!p.given_name || (is_trimmed(*p.given_name) && !has_comma(p.given_name))) &&
                         (!p.suffix || (p.given_name && is_trimmed(*p.suffix)));
  // For example, name "Doe", given "Jane" and suffix "Jr." become "Doe, Jane, Jr.". A suffix takes
  // this form only beside a given name; otherwise the mapping is written.
  if (text_form) {
    std::string text = p.name;
    if (p.given_name) text += ", " + *p.given_name;
    if (p.suffix) text += ", " + *p.suffix;
    return Node::scalar(std::move(text));
  }
  Node m = Node::mapping();
  m.put("name", Node::scalar(p.name));
  if (p.given_name) m.put("given-name", Node::scalar(*p.given_name));
  if (p.prefix) m.put("prefix", Node::scalar(*p.prefix));
  if (p.suffix) m.put("suffix", Node::scalar(*p.suffix));
  if (p.alias) m.put("alias", Node::scalar(*p.alias));
  return m;
}

// A sequence gives one person per item; any other node is read as a single person.
std::vector<Person> read_persons(const Node& n, std::string_view field) {
  std::vector<Person> out;
  if (n.kind == Kind::sequence) {
    for (const Node& item : n.items) out.push_back(read_person(item, field));
  } else {
    out.push_back(read_person(n, field));
  }
  return out;
}

// Exactly one person is written unwrapped, which read_persons accepts back. Any other count
// becomes a sequence.
Node persons_node(const std::vector<Person>& persons) {
  if (persons.size() == 1) return person_node(persons.front());
  Node s = Node::sequence();
  for (const Person& p : persons) s.items.push_back(person_node(p));
  return s;
}

// The node must be text that parse_date accepts; a refusal quotes that text.
Date read_date(const Node& n, std::string_view field) {
  const std::string& text = scalar_text(n, field);
  std::optional<Date> d = parse_date(text);
  if (!d) refuse(curly(field) + " is not a date: " + curly(text), n);
  return *d;
}

// A year-only date that is not approximate is written as an integer: year 1999 with month 0 gives
// the number 1999. Every other date is written as date_text.
Node date_node(const Date& d) {
  if (d.month == 0 && !d.approximate) return Node::integer(std::to_string(d.year));
  return Node::scalar(date_text(d));
}

// Reads "[[days:]hours:]minutes:seconds[,mmm]", counting parts from the right. The millisecond
// part must be exactly three digits. Each colon-separated piece needs 1 to 12 digits, and there
// must be 2 to 4 pieces. For example, "1:02:03,450" gives hours 1, minutes 2, seconds 3 and millis
// 450; "45" alone and "1:2:3:4:5" give none.
std::optional<Duration> parse_duration(std::string_view s) {
  Duration d;
  std::string_view main = s;
  if (const std::size_t comma = s.find(','); comma != std::string_view::npos) {
    std::string_view ms = s.substr(comma + 1);
    if (ms.size() != 3) return std::nullopt;
    if (std::from_chars(ms.data(), ms.data() + 3, d.millis).ptr != ms.data() + 3) return std::nullopt;
    main = s.substr(0, comma);
  }
  std::vector<std::uint64_t> parts;
  while (true) {
    const std::size_t colon = main.find(':');
    std::string_view piece = main.substr(0, colon);
    std::uint64_t v = 0;
    if (piece.empty() || piece.size() > 12) return std::nullopt;
    if (std::from_chars(piece.data(), piece.data() + piece.size(), v).ptr != piece.data() + piece.size()) {
      return std::nullopt;
    }
    parts.push_back(v);
    if (colon == std::string_view::npos) break;
    main.remove_prefix(colon + 1);
  }
  if (parts.size() < 2 || parts.size() > 4) return std::nullopt;
  d.seconds = parts[parts.size() - 1];
  d.minutes = parts[parts.size() - 2];
  if (parts.size() >= 3) d.hours = parts[parts.size() - 3];
  if (parts.size() == 4) d.days = parts[0];
  return d;
}

// Pads to at least two digits: 5 gives "05", and 123 stays "123".
std::string two(std::uint64_t v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// Minutes and seconds are always written, and millis are padded to three digits. For example, 5
// minutes and 7 seconds give "05:07"; 1 day plus that gives "1:00:05:07"; 5 millis add ",005".
std::string duration_text(const Duration& d) {
  std::string out;
  // The hours are written with the days too, so that "days:hours:minutes:seconds" reads back.
  if (d.days != 0) out += std::to_string(d.days) + ":";
  if (d.days != 0 || d.hours != 0) out += two(d.hours) + ":";
  out += two(d.minutes) + ":" + two(d.seconds);
  if (d.millis != 0) {
    std::string ms = std::to_string(d.millis);
    out += "," + std::string(3 - std::min<std::size_t>(3, ms.size()), '0') + ms;
  }
  return out;
}

Duration read_duration(const Node& n, std::string_view field, std::string_view text) {
  std::optional<Duration> d = parse_duration(text);
  if (!d || d->millis > 999) refuse(curly(field) + " is not a duration: " + curly(text), n);
  return *d;
}

// Splits at the first '-'. Without one, the end equals the start. For example, "01:00-02:30" gives
// two durations, and "01:00" gives a range from 01:00 to 01:00.
DurationRange read_duration_range(const Node& n, std::string_view field) {
  const std::string& text = scalar_text(n, field);
  const std::size_t dash = text.find('-');
  DurationRange r;
  r.start = read_duration(n, field, std::string_view(text).substr(0, dash));
  r.end = dash == std::string::npos ? r.start : read_duration(n, field, std::string_view(text).substr(dash + 1));
  return r;
}

// The end is written only when it differs from the start, matching the reader's one-duration form.
std::string duration_range_text(const DurationRange& r) {
  std::string out = duration_text(r.start);
  if (!(r.end == r.start)) out += "-" + duration_text(r.end);
  return out;
}

// A bare text or a mapping with "value" and an optional access "date". Both forms must pass
// is_absolute_url.
Url read_url(const Node& n) {
  Url u;
  if (n.kind == Kind::mapping) {
    bool has_value = false;
    for_members(n, curly("url"), [&](const Node& k, const Node& v) {
      if (k.text == "value") {
        u.value = scalar_text(v, "value");
        has_value = true;
      } else if (k.text == "date") {
        u.date = read_date(v, "date");
      } else {
        refuse("unknown field " + curly(k.text) + " in " + curly("url"), k);
      }
    });
    if (!has_value) refuse(curly("url") + " has no " + curly("value"), n);
  } else {
    u.value = scalar_text(n, "url");
  }
  if (!is_absolute_url(u.value)) refuse(curly("url") + " is not an absolute address: " + curly(u.value), n);
  return u;
}

Node url_node(const Url& u) {
  if (!u.date) return Node::scalar(u.value);
  Node m = Node::mapping();
  m.put("value", Node::scalar(u.value));
  m.put("date", date_node(*u.date));
  return m;
}

// A mapping with a "name" key is read as name and location. A mapping without one is read as a
// formattable text, so {"value": "X", "short": "Y"} becomes a publisher named X with short form Y.
Publisher read_publisher(const Node& n) {
  if (n.kind == Kind::mapping) {
    bool named = false;
    for (const auto& [k, v] : n.members) named = named || (k.kind == Kind::scalar && k.text == "name");
    if (!named) return Publisher{read_formattable(n, "publisher"), std::nullopt};
    Publisher p;
    for_members(n, curly("publisher"), [&](const Node& k, const Node& v) {
      if (k.text == "name") {
        p.name = read_formattable(v, "name");
      } else if (k.text == "location") {
        p.location = read_formattable(v, "location");
      } else {
        refuse("unknown field " + curly(k.text) + " in " + curly("publisher"), k);
      }
    });
    return p;
  }
  return Publisher{read_formattable(n, "publisher"), std::nullopt};
}

// The plain formattable form is used only when there is no location and no short form; otherwise
// the name/location mapping is written.
Node publisher_node(const Publisher& p) {
  if (!p.location && !p.name.short_form) return formattable_node(p.name);
  Node m = Node::mapping();
  m.put("name", formattable_node(p.name));
  if (p.location) m.put("location", formattable_node(*p.location));
  return m;
}

// The node must be a list. Each group must be a mapping holding exactly the keys "names" and
// "role", and both are required.
std::vector<ContributorGroup> read_affiliated(const Node& n) {
  if (n.kind != Kind::sequence) refuse(curly("affiliated") + " must be a list", n);
  std::vector<ContributorGroup> out;
  for (const Node& item : n.items) {
    ContributorGroup g;
    bool has_names = false, has_role = false;
    for_members(item, "a contributor group", [&](const Node& k, const Node& v) {
      if (k.text == "names") {
        g.names = read_persons(v, "names");
        has_names = true;
      } else if (k.text == "role") {
        g.role = scalar_text(v, "role");
        has_role = true;
      } else {
        refuse("unknown field " + curly(k.text) + " in a contributor group", k);
      }
    });
    if (!has_names || !has_role) refuse("a contributor group needs " + curly("names") + " and " + curly("role"), item);
    out.push_back(std::move(g));
  }
  return out;
}

Node affiliated_node(const std::vector<ContributorGroup>& groups) {
  Node s = Node::sequence();
  for (const ContributorGroup& g : groups) {
    Node m = Node::mapping();
    m.put("names", persons_node(g.names));
    m.put("role", Node::scalar(g.role));
    s.items.push_back(std::move(m));
  }
  return s;
}

// Every key of the mapping is a kind of serial number, and its value must be text. Order is kept,
// and duplicates are refused by for_members.
std::vector<SerialNumber> read_serials(const Node& n) {
  std::vector<SerialNumber> out;
  for_members(n, curly("serial-number"), [&](const Node& k, const Node& v) {
    out.push_back({k.text, scalar_text(v, k.text)});
  });
  return out;
}

Node serials_node(const std::vector<SerialNumber>& serials) {
  Node m = Node::mapping();
  for (const SerialNumber& s : serials) m.put(s.kind, Node::scalar(s.value));
  return m;
}

// ---- The field table ---------------------------------------------------------------------------

struct Field {
  std::string_view name;
  std::function<void(const Node&, SourceEntry&)> read;
  std::function<std::optional<Node>(const SourceEntry&)> write;
};

// Each helper binds one SourceEntry member through a pointer-to-member template argument, giving
// one reader and writer per field.
template <std::optional<FormattableText> SourceEntry::*M>
Field formattable_field(std::string_view name) {
  return {name, [name](const Node& v, SourceEntry& e) { e.*M = read_formattable(v, name); },
          [](const SourceEntry& e) -> std::optional<Node> {
            if (!(e.*M)) return std::nullopt;
            return formattable_node(*(e.*M));
          }};
}

template <std::optional<std::string> SourceEntry::*M>
Field number_field(std::string_view name) {
  return {name, [name](const Node& v, SourceEntry& e) { e.*M = scalar_text(v, name); },
          [](const SourceEntry& e) -> std::optional<Node> {
            if (!(e.*M)) return std::nullopt;
            // Digit-only text is written as an integer node, for example a volume of "12", while
            // "12a" stays text.
            return number_or_text(*(e.*M));
          }};
}

template <std::optional<std::string> SourceEntry::*M>
Field text_field(std::string_view name) {
  return {name, [name](const Node& v, SourceEntry& e) { e.*M = scalar_text(v, name); },
          [](const SourceEntry& e) -> std::optional<Node> {
            if (!(e.*M)) return std::nullopt;
            return Node::scalar(*(e.*M));
          }};
}

template <std::vector<Person> SourceEntry::*M>
Field persons_field(std::string_view name) {
  return {name, [name](const Node& v, SourceEntry& e) { e.*M = read_persons(v, name); },
          [](const SourceEntry& e) -> std::optional<Node> {
            if ((e.*M).empty()) return std::nullopt;
            return persons_node(e.*M);
          }};
}

// Built once on first use. The order of this table is the key order entry_to_tree writes, whatever
// order the input had.
const std::vector<Field>& fields() {
  static const std::vector<Field> table = [] {
    std::vector<Field> t;
    t.push_back({"type",
                 [](const Node& v, SourceEntry& e) {
                   std::string kind = scalar_text(v, "type");
                   // ASCII letters are lowercased before the kind check, so "Book" is accepted as
                   // "book". The refusal quotes the original text.
                   for (char& c : kind) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
                   if (!is_kind(kind)) refuse("unknown kind " + curly(v.text), v);
                   e.kind = std::move(kind);
                 },
                 [](const SourceEntry& e) -> std::optional<Node> { return Node::scalar(e.kind); }});
    t.push_back(formattable_field<&SourceEntry::title>("title"));
    t.push_back(persons_field<&SourceEntry::author>("author"));
    t.push_back({"date", [](const Node& v, SourceEntry& e) { e.date = read_date(v, "date"); },
                 [](const SourceEntry& e) -> std::optional<Node> {
                   if (!e.date) return std::nullopt;
                   return date_node(*e.date);
                 }});
    t.push_back(persons_field<&SourceEntry::editor>("editor"));
    t.push_back({"affiliated", [](const Node& v, SourceEntry& e) { e.affiliated = read_affiliated(v); },
                 [](const SourceEntry& e) -> std::optional<Node> {
                   if (e.affiliated.empty()) return std::nullopt;
                   return affiliated_node(e.affiliated);
                 }});
    t.push_back({"publisher", [](const Node& v, SourceEntry& e) { e.publisher = read_publisher(v); },
                 [](const SourceEntry& e) -> std::optional<Node> {
                   if (!e.publisher) return std::nullopt;
                   return publisher_node(*e.publisher);
                 }});
    t.push_back(formattable_field<&SourceEntry::location>("location"));
    t.push_back(formattable_field<&SourceEntry::organization>("organization"));
    t.push_back(number_field<&SourceEntry::issue>("issue"));
    t.push_back(number_field<&SourceEntry::chapter>("chapter"));
    t.push_back(number_field<&SourceEntry::volume>("volume"));
    t.push_back(number_field<&SourceEntry::volume_total>("volume-total"));
    t.push_back(number_field<&SourceEntry::edition>("edition"));
    t.push_back(number_field<&SourceEntry::page_range>("page-range"));
    t.push_back(number_field<&SourceEntry::page_total>("page-total"));
    t.push_back({"time-range",
                 [](const Node& v, SourceEntry& e) { e.time_range = read_duration_range(v, "time-range"); },
                 [](const SourceEntry& e) -> std::optional<Node> {
                   if (!e.time_range) return std::nullopt;
                   return Node::scalar(duration_range_text(*e.time_range));
                 }});
    t.push_back(
        {"runtime",
         [](const Node& v, SourceEntry& e) { e.runtime = read_duration(v, "runtime", scalar_text(v, "runtime")); },
         [](const SourceEntry& e) -> std::optional<Node> {
           if (!e.runtime) return std::nullopt;
           return Node::scalar(duration_text(*e.runtime));
         }});
    t.push_back({"url", [](const Node& v, SourceEntry& e) { e.url = read_url(v); },
                 [](const SourceEntry& e) -> std::optional<Node> {
                   if (!e.url) return std::nullopt;
                   return url_node(*e.url);
                 }});
    t.push_back({"serial-number", [](const Node& v, SourceEntry& e) { e.serial_number = read_serials(v); },
                 [](const SourceEntry& e) -> std::optional<Node> {
                   if (e.serial_number.empty()) return std::nullopt;
                   return serials_node(e.serial_number);
                 }});
    t.push_back(text_field<&SourceEntry::language>("language"));
    t.push_back(formattable_field<&SourceEntry::archive>("archive"));
    t.push_back(formattable_field<&SourceEntry::archive_location>("archive-location"));
    t.push_back(formattable_field<&SourceEntry::call_number>("call-number"));
    t.push_back(formattable_field<&SourceEntry::note>("note"));
    t.push_back(formattable_field<&SourceEntry::abstract>("abstract"));
    t.push_back(formattable_field<&SourceEntry::genre>("genre"));
    // Parents are read through entry_from_tree, so each one is a full entry with its own type. One
    // parent is written unwrapped and several as a sequence.
    t.push_back({"parent",
                 [](const Node& v, SourceEntry& e) {
                   if (v.kind == Kind::sequence) {
                     for (const Node& item : v.items) e.parent.push_back(entry_from_tree(item));
                   } else {
                     e.parent.push_back(entry_from_tree(v));
                   }
                 },
                 [](const SourceEntry& e) -> std::optional<Node> {
                   if (e.parent.empty()) return std::nullopt;
                   if (e.parent.size() == 1) return entry_to_tree(e.parent.front());
                   Node s = Node::sequence();
                   for (const SourceEntry& p : e.parent) s.items.push_back(entry_to_tree(p));
                   return s;
                 }});
    return t;
  }();
  return table;
}

}  // namespace

// Digit-only text becomes an integer node and anything else a text, as decided by
// is_plain_integer.
Node number_or_text(std::string_view text) {
  return is_plain_integer(text) ? Node::integer(std::string(text)) : Node::scalar(std::string(text));
}

// Without a name there is no publisher, even when a location is given. A name alone stays a bare
// text.
std::optional<Node> publisher(std::optional<std::string> name, std::optional<std::string> location) {
  if (!name) return std::nullopt;
  if (!location) return Node::scalar(std::move(*name));
  Node m = Node::mapping();
  m.put("name", Node::scalar(std::move(*name)));
  m.put("location", Node::scalar(std::move(*location)));
  return m;
}

// Each member is matched to the field table by name, and unknown names are refused. A "type" key
// must appear. A repeated key is refused by for_members before it is read twice.
SourceEntry entry_from_tree(const Node& node) {
  SourceEntry e;
  bool typed = false;
  for_members(node, "an entry", [&](const Node& k, const Node& v) {
    for (const Field& f : fields()) {
      if (f.name == k.text) {
        // A null value is a field left empty: the same as leaving it out.
        if (v.kind != Kind::null) f.read(v, e);
        typed = typed || f.name == "type";
        return;
      }
    }
    refuse("unknown field " + curly(k.text), k);
  });
  if (!typed) refuse("an entry has no " + curly("type"), node);
  return e;
}

// Fields come out in table order, and empty fields are left out.
Node entry_to_tree(const SourceEntry& entry) {
  Node m = Node::mapping();
  for (const Field& f : fields()) {
    if (std::optional<Node> v = f.write(entry)) m.put(std::string(f.name), std::move(*v));
  }
  return m;
}

// A null node is an empty library. Keys must be texts and may not repeat, and entries keep the
// mapping's order.
SourceLibrary library_from_tree(const Node& node) {
  SourceLibrary lib;
  if (node.kind == Kind::null) return lib;
  if (node.kind != Kind::mapping) refuse("the library must be a mapping of citation keys", node);
  for (const auto& [k, v] : node.members) {
    if (k.kind != Kind::scalar) refuse("a citation key must be a text", k);
    if (lib.contains(k.text)) refuse("the key " + curly(k.text) + " is given twice", k);
    lib.insert(k.text, entry_from_tree(v));
  }
  return lib;
}

// Entries are written in the library's own order, each as entry_to_tree gives it.
Node library_to_tree(const SourceLibrary& library) {
  Node m = Node::mapping();
  for (const auto& [key, entry] : library.items()) m.put(key, entry_to_tree(entry));
  return m;
}

}  // namespace kestle::sources::tree
