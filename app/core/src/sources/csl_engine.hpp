#pragma once
// Inside the CSL processor: a parsed style with its merged locale.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "sources/csl.hpp"

namespace kestle::csl {

struct Term {
  std::string single, multiple, match;
};

struct Style {
  std::string id, lang;
  bool note = false;
  pugi::xml_document doc;
  pugi::xml_node root, citation, bibliography;
  std::vector<std::unique_ptr<pugi::xml_document>> locale_docs;
  std::map<std::string, Term> terms;                   // "name|form"
  std::map<std::string, pugi::xml_node> locale_dates;  // "text", "numeric"
  std::map<std::string, pugi::xml_node, std::less<>> macros;
  bool punctuation_in_quote = false;
  bool limit_day_ordinals = false;
};

}  // namespace kestle::csl
