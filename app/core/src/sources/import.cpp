// Import of pasted text: CSL-JSON read here into the neutral tree, BibLaTeX through its reader,
// both checked by the source model's one reader.
#include "sources/import.hpp"

#include <map>

#include "base/error.hpp"
#include "base/project_lock.hpp"
#include "base/util_json.hpp"
#include "model/canonical.hpp"
#include "sources/biblatex.hpp"
#include "sources/source_tree.hpp"

namespace kestle::sources {
namespace {

using nlohmann::json;
using tree::Node;

// Maps a CSL type onto an entry kind, plus the kind of the container entry to create as its parent
// when "parent" is not empty.
struct CslType {
  std::string_view kind;
  std::string_view parent;  // empty: none
};

// Unknown types give none, and parse_csl_json then reads the item as "misc" and records a problem.
// For example, "article-journal" becomes an "article" with a "periodical" parent.
std::optional<CslType> csl_type(std::string_view type) {
  static const std::map<std::string_view, CslType> table = {
      {"article", {"article", "periodical"}},
      {"article-journal", {"article", "periodical"}},
      {"review", {"article", "periodical"}},
      {"review-book", {"article", "periodical"}},
      {"article-magazine", {"article", "periodical"}},
      {"article-newspaper", {"article", "newspaper"}},
      {"paper-conference", {"article", "proceedings"}},
      {"chapter", {"chapter", "book"}},
      {"entry", {"chapter", "book"}},
      {"entry-dictionary", {"chapter", "book"}},
      {"entry-encyclopedia", {"chapter", "book"}},
      {"book", {"book", ""}},
      {"webpage", {"web", ""}},
      {"post", {"web", ""}},
      {"post-weblog", {"web", ""}},
      {"song", {"audio", ""}},
      {"broadcast", {"video", ""}},
      {"motion_picture", {"video", ""}},
      {"bill", {"legislation", ""}},
      {"legislation", {"legislation", ""}},
      {"legal_case", {"case", ""}},
      {"thesis", {"thesis", ""}},
      {"report", {"report", ""}},
      {"patent", {"patent", ""}},
      {"manuscript", {"manuscript", ""}},
      {"dataset", {"repository", ""}},
      {"document", {"misc", ""}},
  };
  auto it = table.find(type);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// A string member, or a number member as its decimal text.
std::optional<std::string> text_of(const json& item, std::string_view member) {
  auto it = item.find(member);
  if (it == item.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  // The unsigned test comes first because nlohmann also reports unsigned numbers as integers, and
  // reading a value above the int64 range as int64 would misreport it. Booleans, null, arrays and
  // objects give none.
  if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>());
  if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
  if (it->is_number_float()) return util::json::format_f64(it->get<double>());
  return std::nullopt;
}

// Gives none when the member is absent, is not an array, or yields no usable name, so the field is
// then left out. Names that csl_name cannot read are dropped one by one. Other names stay as
// "Family, Given" text for the model's person reader to split.
std::optional<Node> csl_names(const json& item, std::string_view member) {
  auto it = item.find(member);
  if (it == item.end() || !it->is_array()) return std::nullopt;
  Node list = Node::sequence();
  for (const json& name : *it) {
    std::optional<std::string> person = csl_name(name);
    if (!person) continue;
    // A literal name is one name whole: "Acme, Inc." must not split into a family and a given name.
    if (auto lit = name.find("literal"); lit != name.end() && lit->is_string()) {
      Node whole = Node::mapping();
      whole.put("name", Node::scalar(*person));
      list.items.push_back(std::move(whole));
    } else {
      list.items.push_back(Node::scalar(*person));
    }
  }
  if (list.items.empty()) return std::nullopt;
  return list;
}

// Accepts a JSON integer, or a string of at most 12 digits with an optional sign; the 12-digit cap
// keeps stoll within range. For example, "2021" gives 2021 and "+05" gives 5, while "5a", "-", ""
// and floats give none.
std::optional<std::int64_t> date_part(const json& v) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (!v.is_string()) return std::nullopt;
  const std::string s = v.get<std::string>();
  std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (i == s.size() || s.size() - i > 12) return std::nullopt;
  for (std::size_t j = i; j < s.size(); ++j) {
    if (s[j] < '0' || s[j] > '9') return std::nullopt;
  }
  return std::stoll(s);
}

// Zero-pads the magnitude and then puts back the sign: (7, 2) gives "07", (-44, 4) gives "-0044",
// and (12345, 4) stays "12345".
std::string padded(std::int64_t v, std::size_t width) {
  std::string digits = std::to_string(v < 0 ? -v : v);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return v < 0 ? "-" + digits : digits;
}

// Only the first date-parts array is read, so the end of a range is ignored. Readable parts become
// "YYYY[-MM[-DD]]": [2021, 3, 9] gives "2021-03-09" and [2021] gives "2021". Without a date-parts
// array, a "raw" string is passed on unchanged.
std::optional<std::string> csl_date(const json& item) {
  auto it = item.find("issued");
  if (it == item.end() || !it->is_object()) return std::nullopt;
  auto parts = it->find("date-parts");
  if (parts != it->end() && parts->is_array() && !parts->empty() && parts->front().is_array()) {
    std::vector<std::int64_t> p;
    for (const json& v : parts->front()) {
      if (std::optional<std::int64_t> n = date_part(v)) p.push_back(*n);
    }
    if (p.empty()) return std::nullopt;
    std::string out = padded(p[0], 4);
    if (p.size() >= 2) out += "-" + padded(p[1], 2);
    if (p.size() >= 3) out += "-" + padded(p[2], 2);
    return out;
  }
  auto raw = it->find("raw");
  if (raw != it->end() && raw->is_string()) return raw->get<std::string>();
  return std::nullopt;
}

// One CSL-JSON item as an entry tree of the given kind.
Node csl_entry(const json& item, const CslType& type) {
  Node e = Node::mapping();
  e.put("type", Node::scalar(std::string(type.kind)));
  // Writes the field only when text_of finds a string or number, so absent or non-text members
  // leave no trace.
  auto put_text = [&](Node& into, std::string_view member, std::string field) {
    if (std::optional<std::string> t = text_of(item, member)) into.put(std::move(field), Node::scalar(*t));
  };
  put_text(e, "title", "title");
  if (std::optional<Node> a = csl_names(item, "author")) e.put("author", std::move(*a));
  if (std::optional<std::string> d = csl_date(item)) e.put("date", Node::scalar(*d));
  if (std::optional<Node> ed = csl_names(item, "editor")) e.put("editor", std::move(*ed));
  put_text(e, "page", "page-range");
  put_text(e, "edition", "edition");
  put_text(e, "URL", "url");
  put_text(e, "language", "language");
  put_text(e, "note", "note");
  // Identifiers are gathered into one "serial-number" mapping, which is added only when at least
  // one of DOI, ISBN or ISSN is present.
  Node serials = Node::mapping();
  put_text(serials, "DOI", "doi");
  put_text(serials, "ISBN", "isbn");
  put_text(serials, "ISSN", "issn");
  if (!serials.members.empty()) e.put("serial-number", std::move(serials));

  // A publisher place without a publisher name is dropped. The publisher is attached to the parent
  // when the type has a parent kind, and to the entry otherwise.
  std::optional<Node> publisher = tree::publisher(text_of(item, "publisher"), text_of(item, "publisher-place"));
  const std::optional<std::string> container = text_of(item, "container-title");
  // Container data moves onto the parent. For example, an "article-journal" gets a "periodical"
  // parent carrying the journal title, container authors, publisher, volume and issue.
  if (!type.parent.empty()) {
    Node parent = Node::mapping();
    parent.put("type", Node::scalar(std::string(type.parent)));
    if (container) parent.put("title", Node::scalar(*container));
    if (std::optional<Node> a = csl_names(item, "container-author")) parent.put("author", std::move(*a));
    if (publisher) parent.put("publisher", std::move(*publisher));
    put_text(parent, "volume", "volume");
    put_text(parent, "issue", "issue");
    e.put("parent", std::move(parent));
  } else {
    if (publisher) e.put("publisher", std::move(*publisher));
    put_text(e, "volume", "volume");
    if (container) {
      Node parent = Node::mapping();
      parent.put("type", Node::scalar("misc"));
      parent.put("title", Node::scalar(*container));
      e.put("parent", std::move(parent));
    }
  }
  return e;
}

}  // namespace

// "literal" wins over the other parts. Otherwise "family" is required and "given" is appended:
// {"family":"Doe","given":"Jane"} gives "Doe, Jane", and a name with only "given" gives none.
std::optional<std::string> csl_name(const json& name) {
  if (!name.is_object()) return std::nullopt;
  if (auto lit = name.find("literal"); lit != name.end() && lit->is_string()) return lit->get<std::string>();
  auto family = name.find("family");
  if (family == name.end() || !family->is_string()) return std::nullopt;
  std::string out = family->get<std::string>();
  if (auto given = name.find("given"); given != name.end() && given->is_string()) {
    out += ", " + given->get<std::string>();
  }
  return out;
}

// A JSON syntax error gives a single problem and no entries.
ParseResult parse_csl_json(std::string_view text) {
  ParseResult result;
  json value;
  try {
    value = util::json::parse(text);
  } catch (const Error& e) {
    result.problems.push_back("CSL-JSON: " + e.text());
    return result;
  }
  std::vector<const json*> items;
  // Any other top-level value, or an "items" member that is not an array, yields no items and no
  // problems.
  if (value.is_array()) {
    for (const json& v : value) items.push_back(&v);
  } else if (value.is_object()) {
    if (auto it = value.find("items"); it != value.end()) {
      if (it->is_array()) {
        for (const json& v : *it) items.push_back(&v);
      }
    } else {
      items.push_back(&value);
    }
  }

  std::map<std::string, Node> gathered;  // byte order of keys; a later item replaces an earlier one
  // n counts from one so that problem messages number the records as a reader would.
  for (std::size_t n = 1; n <= items.size(); ++n) {
    const json& item = *items[n - 1];
    std::optional<std::string> key;
    // A non-object item cannot have a key, so it is reported as a record without an id.
    if (item.is_object()) {
      key = text_of(item, "id");
      if (!key) key = text_of(item, "citation-key");
    }
    if (!key) {
      result.problems.push_back("CSL-JSON record " + std::to_string(n) + " has no id, so nothing could cite it");
      continue;
    }
    // An item without a type is read as "document", which maps to "misc" without a problem.
    const std::string type_name = text_of(item, "type").value_or("document");
    std::optional<CslType> type = csl_type(type_name);
    if (!type) {
      result.problems.push_back(*key + ": a CSL \u201c" + type_name + "\u201d is read as a general reference");
      type = CslType{"misc", ""};
    }
    // Assignment into the map means a later item with the same key replaces the earlier one.
    gathered[*key] = csl_entry(item, *type);
  }

  // All or nothing: the first entry the model refuses clears every entry already inserted and
  // stops the loop. Problems gathered earlier stay in the result.
  for (auto& [key, node] : gathered) {
    try {
      result.entries.insert(key, tree::entry_from_tree(node));
    } catch (const Error& e) {
      result.entries = SourceLibrary{};
      result.problems.push_back("CSL-JSON: " + key + ": " + e.text());
      break;
    }
  }
  return result;
}

ParseResult parse_sources(std::string_view text) {
  // Drops one UTF-8 byte-order mark before trimming.
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  text = canonical::detail::trim_white(text);
  if (text.empty()) return {};
  // Only the first character chooses the format. A BibLaTeX text starting with "{" would therefore
  // go to the JSON reader.
  if (text.front() == '{' || text.front() == '[') return parse_csl_json(text);
  biblatex::Result parsed = biblatex::parse(text);
  ParseResult result;
  // Any BibLaTeX error discards every entry the reader produced.
  if (!parsed.errors.empty()) {
    for (const std::string& e : parsed.errors) result.problems.push_back("BibTeX: " + e);
    return result;
  }
  for (auto& [key, entry] : parsed.entries) result.entries.insert(std::move(key), std::move(entry));
  return result;
}

// The lock is held for the whole load, parse and save, so the saved library is built from the one
// loaded under the same lock.
SourcesImportResult import_sources(const std::filesystem::path& project, std::string_view text) {
  const util::ProjectLock lock(project);
  SourceLibrary library = load(project);
  ParseResult parsed = parse_sources(text);
  SourcesImportResult result;
  for (const auto& [key, entry] : parsed.entries.items()) {
    (library.insert(key, entry) ? result.updated : result.added).push_back(key);
  }
  result.problems = std::move(parsed.problems);
  // Problems alone never cause a write.
  if (!result.added.empty() || !result.updated.empty()) save(project, library);
  return result;
}

// Each list is written under its own key, even when it is empty.
json import_result_to_json(const SourcesImportResult& result) {
  json out = json::object();
  util::json_put_str_list(out, "added", result.added);
  util::json_put_str_list(out, "problems", result.problems);
  util::json_put_str_list(out, "updated", result.updated);
  return out;
}

}  // namespace kestle::sources
