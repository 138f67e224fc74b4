// The source model to CSL variables, in one table.
#include <map>

#include "sources/csl.hpp"

namespace kestle::csl {
namespace {

// Only "article" looks at the first parent's kind: newspaper, proceedings or conference, and
// periodical parents pick the type, and any other parent or none gives "article".
std::string csl_type(const sources::SourceEntry& e) {
  const std::string parent = e.parent.empty() ? "" : e.parent.front().kind;
  if (e.kind == "article") {
    if (parent == "newspaper") return "article-newspaper";
    if (parent == "proceedings" || parent == "conference") return "paper-conference";
    if (parent == "periodical") return "article-journal";
    return "article";
  }
  static const std::map<std::string_view, std::string_view> table = {
      {"chapter", "chapter"},
      {"entry", "entry-encyclopedia"},
      {"anthos", "chapter"},
      {"report", "report"},
      {"thesis", "thesis"},
      {"web", "webpage"},
      {"scene", "motion_picture"},
      {"artwork", "graphic"},
      {"patent", "patent"},
      {"case", "legal_case"},
      {"newspaper", "article-newspaper"},
      {"legislation", "legislation"},
      {"manuscript", "manuscript"},
      {"post", "post"},
      {"misc", "document"},
      {"performance", "performance"},
      {"periodical", "periodical"},
      {"proceedings", "book"},
      {"book", "book"},
      {"blog", "post-weblog"},
      {"reference", "book"},
      {"conference", "event"},
      {"anthology", "book"},
      {"repository", "dataset"},
      {"thread", "post"},
      {"video", "motion_picture"},
      {"audio", "song"},
      {"exhibition", "event"},
      {"original", "document"},
  };
  // Kinds not in the table become "document".
  auto it = table.find(e.kind);
  return it == table.end() ? "document" : std::string(it->second);
}

// With et_al given, a final "others" that is not the only name and has no given name or prefix
// sets *et_al and is dropped; without the pointer, as for editors, it stays an ordinary name.
std::vector<Name> names_of(const std::vector<sources::Person>& persons, bool* et_al) {
  std::vector<Name> out;
  for (std::size_t i = 0; i < persons.size(); ++i) {
    const sources::Person& p = persons[i];
    if (et_al && i + 1 == persons.size() && i > 0 && p.name == "others" && !p.given_name && !p.prefix) {
      *et_al = true;
      break;
    }
    Name n;
    n.family = p.name;
    n.given = p.given_name.value_or("");
    n.non_dropping_particle = p.prefix.value_or("");
    n.suffix = p.suffix.value_or("");
    // A person with neither family nor given name is skipped, so the result may be shorter than
    // persons, or empty.
    if (n.family.empty() && n.given.empty()) continue;
    out.push_back(std::move(n));
  }
  return out;
}

// approximate becomes circa; a zero month or day stays zero, meaning none.
DateValue date_of(const sources::Date& d) { return DateValue{d.year, d.month, d.day, d.approximate}; }

// First writer wins: a variable already set is never overwritten and empty values are never
// stored, so the order of set calls in item_from_entry is their priority.
void set(Item& item, const char* var, const std::optional<std::string>& v) {
  if (v && !v->empty() && !item.vars.contains(var)) item.vars[var] = *v;
}
// Stores the formattable text's value with its braces.
void set(Item& item, const char* var, const std::optional<sources::FormattableText>& v) {
  if (!v || v->value.empty() || item.vars.contains(var)) return;
  item.vars[var] = v->value;
}

// Kinds that take their parent's title as collection-title rather than container-title.
bool standalone(std::string_view kind) {
  return kind == "book" || kind == "anthology" || kind == "proceedings" || kind == "report" || kind == "thesis" ||
         kind == "reference" || kind == "periodical";
}

}  // namespace

Item item_from_entry(std::string_view key, const sources::SourceEntry& e) {
  Item item;
  item.id = std::string(key);
  item.type = csl_type(e);
  set(item, "title", e.title);
  // title-short is assigned directly, so it replaces any earlier value.
  if (e.title && e.title->short_form) item.vars["title-short"] = *e.title->short_form;
  // Only the author list can report et al.
  if (!e.author.empty()) item.names["author"] = names_of(e.author, &item.et_al);
  if (!e.editor.empty()) item.names["editor"] = names_of(e.editor, nullptr);
  for (const sources::ContributorGroup& g : e.affiliated) {
    // Each role keeps its first group; a role already set, such as "author" or "editor" above, is
    // not replaced.
    if (!g.names.empty() && !item.names.contains(g.role)) item.names[g.role] = names_of(g.names, nullptr);
  }
  if (e.date) item.dates["issued"] = date_of(*e.date);
  // The structured publisher comes first, so an organization only fills publisher when no
  // publisher name was set.
  if (e.publisher) {
    set(item, "publisher", std::optional<sources::FormattableText>(e.publisher->name));
    set(item, "publisher-place", e.publisher->location);
  }
  set(item, "event-place", e.location);
  set(item, "publisher", e.organization);
  // Reports, patents and legislation carry issue as "number"; every other kind as "issue".
  const bool numbered = e.kind == "report" || e.kind == "patent" || e.kind == "legislation";
  set(item, numbered ? "number" : "issue", e.issue);
  set(item, "chapter-number", e.chapter);
  set(item, "volume", e.volume);
  set(item, "number-of-volumes", e.volume_total);
  set(item, "edition", e.edition);
  set(item, "page", e.page_range);
  set(item, "number-of-pages", e.page_total);
  // An access date is kept only together with a URL.
  if (e.url) {
    set(item, "URL", std::optional<std::string>(e.url->value));
    if (e.url->date) item.dates["accessed"] = date_of(*e.url->date);
  }
  // The first DOI, ISBN and ISSN each win; later ones of the same kind are ignored.
  for (const sources::SerialNumber& s : e.serial_number) {
    if (s.kind == "doi") set(item, "DOI", std::optional<std::string>(s.value));
    if (s.kind == "isbn") set(item, "ISBN", std::optional<std::string>(s.value));
    if (s.kind == "issn") set(item, "ISSN", std::optional<std::string>(s.value));
  }
  set(item, "language", e.language);
  set(item, "archive", e.archive);
  set(item, "archive_location", e.archive_location);
  set(item, "call-number", e.call_number);
  set(item, "note", e.note);
  set(item, "abstract", e.abstract);
  set(item, "genre", e.genre);

  // Parent fields only fill gaps, since set keeps the entry's own values; e.g. an entry with
  // volume "2" keeps it over the parent's.
  if (!e.parent.empty()) {
    const sources::SourceEntry& p = e.parent.front();
    // A book within a work of several volumes names that work as its collection.
    const char* container = standalone(e.kind) ? "collection-title" : "container-title";
    set(item, container, p.title);
    if (p.title && p.title->short_form) item.vars[std::string(container) + "-short"] = *p.title->short_form;
    if (!p.author.empty()) item.names["container-author"] = names_of(p.author, nullptr);
    // The parent's editors are used only when the entry has none.
    if (!p.editor.empty() && !item.names.contains("editor")) item.names["editor"] = names_of(p.editor, nullptr);
    if (p.publisher) {
      set(item, "publisher", std::optional<sources::FormattableText>(p.publisher->name));
      set(item, "publisher-place", p.publisher->location);
    }
    set(item, "volume", p.volume);
    set(item, "issue", p.issue);
    set(item, "edition", p.edition);
    if (p.date && !item.dates.contains("issued")) item.dates["issued"] = date_of(*p.date);
    // The grandparent's title fills collection-title only while it is unset, so it has no effect
    // for a standalone kind whose parent title already took it.
    if (!p.parent.empty()) set(item, "collection-title", p.parent.front().title);
  }
  return item;
}

namespace {

// Braced parts as nocase spans, escapes resolved, for a processor that reads CSL-JSON.
std::string html_of(std::string_view formattable) {
  std::string out;
  int depth = 0;
  for (std::size_t i = 0; i < formattable.size(); ++i) {
    const char c = formattable[i];
    // A backslash makes the next byte literal, still escaping "<" and "&"; a backslash at the very
    // end is copied as is.
    if (c == '\\' && i + 1 < formattable.size()) {
      const char n = formattable[++i];
      if (n == '<')
        out += "&lt;";
      else if (n == '&')
        out += "&amp;";
      else
        out += n;
    } else if (c == '{') {
      // Only the outermost brace opens a span and inner braces are dropped: "{DNA} and {{RNA}}"
      // gives <span class="nocase">DNA</span> and <span class="nocase">RNA</span>.
      if (depth++ == 0) out += "<span class=\"nocase\">";
    } else if (c == '}') {
      // A "}" with no open brace is dropped.
      if (depth > 0 && --depth == 0) out += "</span>";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '&') {
      out += "&amp;";
    } else {
      out += c;
    }
  }
  while (depth-- > 0) out += "</span>";
  return out;
}

// The variables written through html_of; any other, such as DOI or URL, is copied raw.
bool formattable_var(std::string_view var) {
  return var == "title" || var == "title-short" || var == "container-title" || var == "container-title-short" ||
         var == "collection-title" || var == "publisher" || var == "publisher-place" || var == "event-place" ||
         var == "note" || var == "abstract" || var == "genre" || var == "archive" || var == "archive_location" ||
         var == "call-number";
}

}  // namespace

nlohmann::json item_to_json(const Item& item) {
  nlohmann::json j = nlohmann::json::object();
  j["id"] = item.id;
  j["type"] = item.type;
  for (const auto& [k, v] : item.vars) j[k] = formattable_var(k) ? html_of(v) : v;
  for (const auto& [k, list] : item.names) {
    nlohmann::json arr = nlohmann::json::array();
    for (const Name& n : list) {
      nlohmann::json o = nlohmann::json::object();
      // Only non-empty name parts are written; names_of never sets literal.
      if (!n.literal.empty()) o["literal"] = n.literal;
      if (!n.family.empty()) o["family"] = n.family;
      if (!n.given.empty()) o["given"] = n.given;
      if (!n.non_dropping_particle.empty()) o["non-dropping-particle"] = n.non_dropping_particle;
      if (!n.suffix.empty()) o["suffix"] = n.suffix;
      arr.push_back(std::move(o));
    }
    j[k] = std::move(arr);
  }
  for (const auto& [k, d] : item.dates) {
    // date-parts is a nested array; e.g. year 1999, month 4, day 0 gives [[1999, 4]]. circa is
    // written only when true.
    nlohmann::json parts = nlohmann::json::array({d.year});
    if (d.month) parts.push_back(d.month);
    if (d.day) parts.push_back(d.day);
    nlohmann::json o = {{"date-parts", nlohmann::json::array({parts})}};
    if (d.circa) o["circa"] = true;
    j[k] = std::move(o);
  }
  return j;
}

// Texts only; italic, bold and links are dropped.
std::string plain(const Rich& rich) {
  std::string out;
  for (const Run& r : rich) out += r.text;
  return out;
}

}  // namespace kestle::csl
