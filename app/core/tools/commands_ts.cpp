// Writes the page's typed command list (TypeScript) from the core's request table, so
// that the page's calls are checked against the fields the core decodes; and the hosts of
// the calendars the core submits proofs to, which the settings panel lists.
//
//   commands_ts OUT   writes OUT; without OUT, standard output
//
// Per command: the fields as the page may send them in the object shape. Required
// fields are required; optional ones may be left out or sent as null; defaulted ones may
// be left out but never sent as null (the core refuses null there).
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "export/running.hpp"
#include "model/canonical.hpp"
#include "model/presentation.hpp"
#include "notes/cards.hpp"
#include "proofs/ots.hpp"
#include "protocol/request.hpp"
#include "protocol/request_commands.hpp"
#include "writing/habits.hpp"

namespace {

using namespace kestle;
namespace rd = request::read;

using Members = std::vector<std::string>;

// The record interfaces met so far, in the order first met.
struct Records {
  std::vector<std::pair<std::string, Members>> written;  // name, members (for "Block": alternatives)
  std::map<std::string, std::type_index> owner;

  // Claims `name` for type `t`; two record types under one name would make the page's
  // types lie, so that stops the build.
  bool claim(const std::string& name, std::type_index t) {
    auto [it, fresh] = owner.emplace(name, t);
    if (!fresh && it->second != t) {
      std::cerr << "commands_ts: two records are both named " << name << "\n";
      std::exit(1);
    }
    return fresh;
  }
};

// The interface name of a record: its decoding name without "struct ", unless that
// name is already taken by another record.
template <class T>
std::string record_name() {
  constexpr std::string_view prefix = "struct ";
  std::string_view e = rd::Shape<T>::expecting;
  if (e.substr(0, prefix.size()) == prefix) e.remove_prefix(prefix.size());
  return std::string(e);
}
template <>
std::string record_name<canonical::Item>() {
  return "ParaItem";
}
template <>
std::string record_name<cards::Item>() {
  return "CardItem";
}
template <>
std::string record_name<habits::List>() {
  return "HabitList";
}
template <>
std::string record_name<running::Line>() {
  return "RunningLine";
}

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

template <class K>
struct Ts;

template <class T>
Members fields_of(Records& out);

std::string join(const Members& members, std::string_view sep) {
  std::string s;
  for (const auto& m : members) s += (s.empty() ? "" : std::string(sep)) + m;
  return s;
}

template <>
struct Ts<rd::Str> {
  static std::string type(Records&) { return "string"; }
};
template <>
struct Ts<rd::Bool> {
  static std::string type(Records&) { return "boolean"; }
};
template <class U, std::uint64_t Max, const char* Name>
struct Ts<rd::Unsigned<U, Max, Name>> {
  static std::string type(Records&) { return "number"; }
};
template <>
struct Ts<rd::F64> {
  static std::string type(Records&) { return "number"; }
};
template <>
struct Ts<rd::F32> {
  static std::string type(Records&) { return "number"; }
};
template <>
struct Ts<rd::Raw> {
  static std::string type(Records&) { return "unknown"; }
};
template <>
struct Ts<rd::StrMap> {
  static std::string type(Records&) { return "Record<string, string>"; }
};
template <class K>
struct Ts<rd::ListOf<K>> {
  static std::string type(Records& out) {
    const std::string inner = Ts<K>::type(out);
    return inner.find(' ') == std::string::npos ? inner + "[]" : "(" + inner + ")[]";
  }
};
template <class T>
struct Ts<rd::Rec<T>> {
  static std::string type(Records& out) {
    const std::string name = record_name<T>();
    if (out.claim(name, typeid(T))) {
      const std::size_t slot = out.written.size();
      out.written.emplace_back(name, Members{});
      out.written[slot].second = fields_of<T>(out);
    }
    return name;
  }
};
template <>
struct Ts<rd::AlignKind> {
  static std::string type(Records&) {
    using presentation::Align;
    std::string s;
    for (Align a : {Align::Left, Align::Center, Align::Right, Align::Justify}) {
      s += (s.empty() ? "" : " | ") + quoted(presentation::align_name(a));
    }
    return s;
  }
};
template <>
struct Ts<rd::DirectionKind> {
  static std::string type(Records&) {
    using cards::Direction;
    std::string s;
    for (Direction d : {Direction::Left, Direction::Right, Direction::Up, Direction::Down}) {
      s += (s.empty() ? "" : " | ") + quoted(cards::direction_name(d));
    }
    return s;
  }
};
template <>
struct Ts<rd::BlockKind> {
  // Tagged by "kind", the kind names in alternative order.
  template <std::size_t... I>
  static Members kinds(Records& out, std::index_sequence<I...>) {
    Members s;
    (s.push_back("{ kind: " + quoted(cards::block_kind_name(I)) + "; " +
                 join(fields_of<std::variant_alternative_t<I, decltype(cards::Block::content)>>(out), "; ") + " }"),
     ...);
    return s;
  }
  static std::string type(Records& out) {
    const std::string name = "Block";
    if (out.claim(name, typeid(cards::Block))) {
      const std::size_t slot = out.written.size();
      out.written.emplace_back(name, Members{});
      out.written[slot].second =
          kinds(out, std::make_index_sequence<std::variant_size_v<decltype(cards::Block::content)>>{});
    }
    return name;
  }
};
template <>
struct Ts<rd::WorkingCopyKind> {
  // The tabs are kept as the page sent them.
  static std::string type(Records& out) {
    if (out.claim("WorkingCopy", typeid(working::WorkingCopy))) {
      out.written.emplace_back("WorkingCopy", Members{"head?: string | null", "saved_ms: number", "tabs: unknown[]"});
    }
    return "WorkingCopy";
  }
};
// Read with a memo, written as the list it is.
template <>
struct Ts<rd::KnownParas> {
  static std::string type(Records& out) { return Ts<rd::Paras>::type(out); }
};
template <>
struct Ts<rd::SizeTripleKind> {
  static std::string type(Records&) { return "[card: string, cols: number, rows: number]"; }
};

// "name: type" per field.
template <class T>
Members fields_of(Records& out) {
  using util::json::Presence;
  Members s;
  std::apply(
      [&](const auto&... f) {
        [[maybe_unused]] auto one = [&](const auto& field) {
          using F = std::remove_cvref_t<decltype(field)>;
          const std::string type = Ts<typename F::kind>::type(out);
          std::string m(field.name);
          switch (F::presence) {
            case Presence::required:
              m += ": " + type;
              break;
            case Presence::optional:
            case Presence::nullable:
              m += "?: " + type + " | null";
              break;
            case Presence::defaulted:
              m += "?: " + type;
              break;
          }
          s.push_back(std::move(m));
        };
        (one(f), ...);
      },
      rd::Shape<T>::fields);
  return s;
}

template <std::size_t... I>
std::string commands(Records& out, std::index_sequence<I...>) {
  std::string s;
  auto one = [&](std::string_view name, const Members& fields) {
    s += "  " + std::string(name) + ": " +
         (fields.empty() ? "Record<string, never>" : "{ " + join(fields, "; ") + " }") + ";\n";
  };
  (one(rd::Shape<std::variant_alternative_t<I, request::Request>>::name,
       fields_of<std::variant_alternative_t<I, request::Request>>(out)),
   ...);
  return s;
}

std::string document() {
  Records records;
  const std::string table = commands(records, std::make_index_sequence<request::kCommandCount>{});
  std::ostringstream o;
  o << "// Written by the build (app/core/tools/commands_ts.cpp) from the core's request table; do not\n"
       "// edit. The fields every command takes as the core decodes them: a required field must be\n"
       "// sent, an optional one may be left out or null, a defaulted one may be left out but not null.\n\n";
  for (const auto& [name, members] : records.written) {
    if (name == "Block") {
      o << "export type Block =\n  | " << join(members, "\n  | ") << ";\n\n";
    } else {
      o << "export interface " << name << " {\n  " << join(members, ";\n  ") << ";\n}\n\n";
    }
  }
  o << "export interface CommandFields {\n" << table << "}\n\n";
  o << "export type CommandName = keyof CommandFields;\n\n";
  o << "/** Every command name, in the core's order. */\n";
  o << "export const commandNames: readonly CommandName[] = [\n";
  for (std::string_view name : request::kCommandNames) o << "  " << quoted(name) << ",\n";
  o << "];\n\n";
  o << "/** The hosts of the timestamp calendars the core submits proofs to, in its order. */\n";
  o << "export const submitCalendarHosts: readonly string[] = [\n";
  for (const std::string& address : ots::calendars().submit) o << "  " << quoted(ots::url_host(address)) << ",\n";
  o << "];\n";
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string text = document();
  if (argc < 2) {
    std::cout << text;
    return 0;
  }
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) {
    std::cerr << "commands_ts: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
