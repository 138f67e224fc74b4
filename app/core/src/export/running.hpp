#pragma once
// Running heads and feet of a typeset, and the two an export uses when its typeset sets none.
// Each part may hold the placeholders "{title}", "{author}", "{surname}", "{page}" and "{pages}",
// which the exports fill in.
#include <string>

#include "base/record_shape.hpp"

namespace kestle::running {

// Three parts of a running line; each may be empty.
struct Line {
  std::string left;
  std::string center;
  std::string right;

  bool empty() const { return left.empty() && center.empty() && right.empty(); }
  bool operator==(const Line&) const = default;
};

struct Running {
  Line header;
  Line footer;
  bool omit_on_first = false;  // nothing running on the first page

  bool operator==(const Running&) const = default;
};

// The page number centred in the footer; for tabs that are not the manuscript.
Running default_page_number();

// "{surname} / {title} / {page}" at the header's right, left off the first page: the standard
// manuscript's head.
Running default_manuscript_header();

}  // namespace kestle::running

// The stored and sent form of these records.
namespace kestle::record_shape {

template <>
struct Shape<running::Line> {
  using L = running::Line;
  static constexpr std::string_view expecting = "struct Line";
  static constexpr auto fields =
      std::make_tuple(dflt<Str>("left", &L::left), dflt<Str>("center", &L::center), dflt<Str>("right", &L::right));
};

template <>
struct Shape<running::Running> {
  using R = running::Running;
  static constexpr std::string_view expecting = "struct Running";
  static constexpr auto fields =
      std::make_tuple(dflt<Rec<running::Line>>("header", &R::header), dflt<Rec<running::Line>>("footer", &R::footer),
                      dflt<Bool>("omit_on_first", &R::omit_on_first));
};

}  // namespace kestle::record_shape
