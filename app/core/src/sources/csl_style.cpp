// The built-in styles and their locales: parsed once from the embedded files, terms and date formats
// merged in the order en-US, the style's default locale, the style's own locale blocks.
#include <mutex>

#include "sources/csl_engine.hpp"

namespace kestle::csl {
namespace data {
extern const std::pair<std::string_view, std::string_view> kFiles[];
extern const std::size_t kFileCount;
}  // namespace data

namespace {

// Looks up an embedded file by exact id with a linear scan over the table. An unknown id gives an
// empty view, and callers treat an empty file the same way as a missing one.
std::string_view file(std::string_view id) {
  for (std::size_t i = 0; i < data::kFileCount; ++i) {
    if (data::kFiles[i].first == id) return data::kFiles[i].second;
  }
  return {};
}

// Later calls overwrite what earlier calls stored, so the order of calls decides precedence. Each
// term is keyed "name|form", and the form defaults to "long": a term named "page" with no form is
// stored under "page|long". With a "single" child, the singular and plural are read from "single"
// and "multiple"; otherwise the term's own text serves as both.
void merge_locale(Style& style, const pugi::xml_node& locale) {
  for (const pugi::xml_node& term : locale.child("terms").children("term")) {
    const std::string name = term.attribute("name").value();
    const std::string form = term.attribute("form") ? term.attribute("form").value() : "long";
    Term t;
    if (term.child("single")) {
      t.single = term.child("single").text().get();
      t.multiple = term.child("multiple").text().get();
    } else {
      t.single = t.multiple = term.text().get();
    }
    t.match = term.attribute("match").value();
    // A gendered variant of an ordinal is kept apart; the neuter form is the one used.
    if (term.attribute("gender-form")) continue;
    style.terms[name + "|" + form] = std::move(t);
  }
  // Date formats are keyed by their "form" attribute, and a later locale's date of the same form
  // replaces the earlier node.
  for (const pugi::xml_node& date : locale.children("date")) {
    style.locale_dates[date.attribute("form").value()] = date;
  }
  // Each option changes only when its attribute is present, so a value set by an earlier locale
  // survives a later locale that omits it.
  if (pugi::xml_node opts = locale.child("style-options")) {
    if (opts.attribute("punctuation-in-quote"))
      style.punctuation_in_quote = opts.attribute("punctuation-in-quote").as_bool();
    if (opts.attribute("limit-day-ordinals-to-day-1"))
      style.limit_day_ordinals = opts.attribute("limit-day-ordinals-to-day-1").as_bool();
  }
}

// Returns null when the style's file is missing, empty or fails to parse. The parsed document is
// kept inside the Style because "root", the macros and the citation and bibliography nodes are
// pugixml handles into it.
std::unique_ptr<Style> load(std::string_view id) {
  const std::string_view text = file(id);
  if (text.empty()) return nullptr;
  auto style = std::make_unique<Style>();
  style->id = std::string(id);
  if (!style->doc.load_buffer(text.data(), text.size())) return nullptr;
  const pugi::xml_node root = style->doc.child("style");
  style->root = root;
  style->note = std::string_view(root.attribute("class").value()) == "note";
  // With no "default-locale" attribute, the style is treated as en-US.
  const std::string lang = root.attribute("default-locale") ? root.attribute("default-locale").value() : "en-US";

  // A locale file that is missing or does not parse is skipped without notice. Its document is
  // moved into locale_docs because locale_dates holds nodes that point into it.
  auto load_locale = [&](std::string_view name) {
    const std::string_view t = file("locale:" + std::string(name));
    if (t.empty()) return;
    auto doc = std::make_unique<pugi::xml_document>();
    if (!doc->load_buffer(t.data(), t.size())) return;
    merge_locale(*style, doc->child("locale"));
    style->locale_docs.push_back(std::move(doc));
  };
  load_locale("en-US");
  // The en-US file is merged only once, even when it is also the default locale.
  if (lang != "en-US") load_locale(lang);
  for (const pugi::xml_node& locale : root.children("locale")) {
    const std::string_view l = locale.attribute("xml:lang").value();
    // Only locale blocks with no xml:lang, with "en", or with exactly the default locale are
    // merged. For a style whose default is "de-DE", a block marked "fr-FR" is skipped. These
    // blocks come last, so they override the locale files.
    if (l.empty() || l == "en" || l == lang) merge_locale(*style, locale);
  }
  style->lang = lang;
  // Macros are indexed by name; when two macros share a name, the later one wins.
  for (const pugi::xml_node& m : root.children("macro")) style->macros[m.attribute("name").value()] = m;
  // These may be null nodes when the style has no such element.
  style->citation = root.child("citation");
  style->bibliography = root.child("bibliography");
  return style;
}

}  // namespace

// The fixed set of built-in styles; find_style loads them in this order.
const std::vector<std::string_view>& style_ids() {
  static const std::vector<std::string_view> ids = {"chicago-author-date",
                                                    "chicago-notes",
                                                    "apa",
                                                    "mla",
                                                    "harvard-cite-them-right",
                                                    "modern-humanities-research-association",
                                                    "ieee",
                                                    "vancouver"};
  return ids;
}

const Style* find_style(std::string_view id) {
  // All styles are loaded together on the first call, once even under concurrent callers. A style
  // that fails to load is left out, so find_style returns null for it just as it does for an
  // unknown id.
  static std::once_flag once;
  // std::less<> lets find() take a string_view without building a std::string.
  static std::map<std::string, std::unique_ptr<Style>, std::less<>> styles;
  std::call_once(once, [] {
    for (std::string_view sid : style_ids()) {
      if (std::unique_ptr<Style> s = load(sid)) styles.emplace(std::string(sid), std::move(s));
    }
  });
  auto it = styles.find(id);
  return it == styles.end() ? nullptr : it->second.get();
}

// True only when the style's class attribute is exactly "note".
bool is_note_style(const Style& style) { return style.note; }

}  // namespace kestle::csl
