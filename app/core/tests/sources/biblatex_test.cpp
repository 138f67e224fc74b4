// The BibLaTeX reader: names, LaTeX, the caps on hostile text, and agreement with Debian's biber
// on names, dates and inherited fields of one library that uses every construct.
#include "sources/biblatex.hpp"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdlib>

#include "base/util.hpp"
#include "sources/sources.hpp"
#include "temp_folder.hpp"

namespace kestle::biblatex {
namespace {

// Reads the shared library file from the test data folder.
std::string library_text() { return util::read_file(std::string(KESTLE_TEST_DATA) + "/sources/library.bib"); }

// Formats a name as first|von|last|jr, with "<others>" for the "and others" marker.
std::string show(const Name& n) {
  if (n.others) return "<others>";
  return n.first + "|" + n.von + "|" + n.last + "|" + n.jr;
}

// The same name parts come out of "First von Last", "von Last, First" and "Last, Jr, First". A
// braced corporate name stays whole as the last name.
TEST(BibNames, SplitsFirstVonLastAndJrInEveryOrder) {
  struct Case {
    std::string raw;
    std::string want;
  };
  const Case cases[] = {
      {"Donald E. Knuth", "Donald E.||Knuth|"},
      {"Ludwig van Beethoven", "Ludwig|van|Beethoven|"},
      {"van Beethoven, Ludwig", "Ludwig|van|Beethoven|"},
      {"de la Fontaine, Jean", "Jean|de la|Fontaine|"},
      {"King, Jr., Martin Luther", "Martin Luther||King|Jr."},
      {"{Barnes and Noble, Inc.}", "||Barnes and Noble, Inc.|"},
      {"Jean de la Fontaine", "Jean|de la|Fontaine|"},
      {"{\\'E}mile Zola", "Émile||Zola|"},
      {"Plato", "||Plato|"},
      {"others", "<others>"},
  };
  for (const Case& c : cases) {
    std::vector<Name> names = parse_names(c.raw);
    ASSERT_EQ(names.size(), 1u) << c.raw;
    EXPECT_EQ(show(names[0]), c.want) << c.raw;
  }
  // An uppercase AND also separates names, but the braced "and" does not, which gives 3.
  EXPECT_EQ(parse_names("A One AND B Two and {C and D}").size(), 3u);
}

// With formattable set, protective braces, math and \$ survive, an accent group such as {\"O} is
// unwrapped, \% becomes %, and \textbackslash{} becomes an escaped backslash. Double and triple
// hyphens become en and em dashes, and \i takes the diaeresis to give ï.
TEST(BibLatex, DecodesAccentsAndMacrosToComposedText) {
  struct Case {
    std::string raw;
    bool formattable;
    std::string want;
  };
  const Case cases[] = {
      {"Erd{\\H o}s", false, "Erdős"},
      {"\\'e\\`a\\^{o}\\\"u\\~n\\c{c}\\v{s}", false, "éàôüñçš"},
      {"{\\\"O}sterreich", true, "Österreich"},
      {"Stra\\ss e and \\ae{} \\o", false, "Straße and æ ø"},
      {"Pages 1--2---3", false, "Pages 1–2—3"},
      {"A {DNA} study of \\emph{Homo}", true, "A {DNA} study of Homo"},
      {"$x^2$ costs 5\\$ and 100\\%", true, "$x^2$ costs 5\\$ and 100%"},
      {"\\{braces\\} and \\textbackslash{}", true, "\\{braces\\} and \\\\"},
      {"``quoted''", false, "“quoted”"},
      {"\\\"{\\i}", false, "ï"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_latex(c.raw, c.formattable), c.want) << c.raw;
}

// All 40 entries come back in the order they appear in the file.
TEST(BibLatex, ReadsTheWholeLibraryInTextOrder) {
  const Result r = parse(library_text());
  ASSERT_TRUE(r.errors.empty()) << r.errors.front();
  ASSERT_EQ(r.entries.size(), 40u);
  EXPECT_EQ(r.entries.front().first, "knuth1984");
  EXPECT_EQ(r.entries.back().first, "hopper1952b");
  auto entry = [&](std::string_view key) -> const sources::SourceEntry& {
    for (const auto& [k, e] : r.entries) {
      if (k == key) return e;
    }
    throw std::runtime_error("no entry " + std::string(key));
  };
  EXPECT_EQ(entry("beethoven1802").publisher->name.value, "Oxford University Press");
  // A date of year and month leaves the other parts zero.
  EXPECT_EQ(entry("beethoven1802").date, (sources::Date{1802, 3}));
  EXPECT_EQ(entry("erdos1950").parent[0].title->value, "Journal of the American Statistical Association");
  EXPECT_EQ(entry("erdos1950").page_range, "1-10, 22");
  EXPECT_EQ(entry("knuth1984").page_range, "97-111");
  EXPECT_EQ(entry("many2010").author.back().name, "others");
  // The fourth member marks the date as approximate.
  EXPECT_EQ(entry("many2010").date, (sources::Date{2010, 0, 0, true}));
  // Only the start of the range is kept.
  EXPECT_EQ(entry("range2011").date, (sources::Date{2011, 3}));
  EXPECT_EQ(entry("paper2015").parent[0].kind, "proceedings");
  EXPECT_EQ(entry("chapter2000").kind, "anthos");
  EXPECT_EQ(entry("chapter2000").parent[0].kind, "anthology");
  EXPECT_EQ(entry("site2020").url->date, (sources::Date{2020, 6, 1}));
  EXPECT_EQ(entry("site2020").url->value, "https://example.org/a_b?x=1");
  EXPECT_EQ(entry("math2022").title->value, "The Equation $E = mc^2$ and 100% of \\{it\\}");
  EXPECT_EQ(entry("corporate2001").author[1].name, "Barnes and Noble, Inc.");
  EXPECT_EQ(entry("war1900").parent[0].title->value, "Complete Works");
}

TEST(BibLatex, AnyErrorImportsNothingAndNamesItsLine) {
  struct Case {
    std::string text;
    std::vector<std::string> errors;
  };
  std::string bomb = "@string{a = \"xxxxxxxxxxxxxxxx\"}\n";
  for (char c = 'b'; c <= 'z'; ++c) {
    bomb += std::string("@string{") + c + " = " + char(c - 1) + " # " + char(c - 1) + "}\n";
  }
  bomb += "@book{k, title = z}\n";
  std::string deep = "@book{k,\n title = {";
  for (int i = 0; i < 70; ++i) deep += "{";
  for (int i = 0; i < 71; ++i) deep += "}";
  deep += "}\n";
  // Any error leaves entries empty. A circle is reported on the line of the entry that closes it.
  // A key is reused even across entry types, and several errors can be gathered in one pass.
  const Case cases[] = {
      {"@book{a, crossref = {b}, title = {A}}\n@book{b, crossref = {a}, title = {B}}\n@book{ok, title = {Fine}}",
       {"line 2: crossref goes round in a circle: a → b → a"}},
      {"@book{self, crossref = {self}}", {"line 1: crossref goes round in a circle: self → self"}},
      {"@xdata{x, xdata = {y}}\n@xdata{y, xdata = {x}}\n@book{k, xdata = {x}}",
       {"line 2: xdata goes round in a circle: x → y → x"}},
      {"@book{k, xdata = {nowhere}}", {"line 1: k takes xdata from nowhere, which is no @xdata entry of this text"}},
      {bomb, {"line 18: a value grows past 1 MiB"}},
      {deep, {"line 2: braces nested deeper than 64"}},
      {"@book{a, title = {One}}\n@book{a, title = {Two}}", {"line 2: the key a is used twice"}},
      {"@xdata{p}@o{p}", {"line 1: the key p is used twice"}},
      {"@book{a,\n  title = {Unclosed\n", {"line 2: this value is never closed"}},
      {"@book{a, title = undefined}\n@book{b, year = {soon}}",
       {"line 1: unknown @string undefined", "line 2: b: year “soon” is not a year"}},
      {"@book{a, date = {2020-13}}", {"line 1: a: date “2020-13” is not a date"}},
      {"@book{a, author = {A, B, C, D}}", {"line 1: a: a name has too many commas"}},
      {"@online{a, url = {example.org}}", {"line 1: a: “url” is not an absolute address: “example.org”"}},
      {"@book{a title = {x}}", {"line 1: expected “,” after the key a"}},
  };
  for (const Case& c : cases) {
    const Result r = parse(c.text);
    EXPECT_TRUE(r.entries.empty()) << c.text.substr(0, 80);
    EXPECT_EQ(r.errors, c.errors) << c.text.substr(0, 80);
  }
}

// ---- Agreement with biber ----

std::string joined_parts(const pugi::xml_node& part) {
  if (!part.first_child() || part.first_child().type() == pugi::node_pcdata) return part.text().get();
  std::string out;
  for (const pugi::xml_node& p : part.children("bltx:namepart")) {
    if (!out.empty()) out += ' ';
    out += p.text().get();
  }
  return out;
}

// Names as "given|prefix|family|suffix", with "<others>" for "and others".
std::vector<std::string> biber_names(const pugi::xml_node& entry, std::string_view type) {
  std::vector<std::string> out;
  for (const pugi::xml_node& names : entry.children("bltx:names")) {
    if (type != names.attribute("type").value()) continue;
    for (const pugi::xml_node& name : names.children("bltx:name")) {
      std::string part[4];
      for (const pugi::xml_node& p : name.children("bltx:namepart")) {
        const std::string_view t = p.attribute("type").value();
        const int i = t == "given" ? 0 : t == "prefix" ? 1 : t == "family" ? 2 : 3;
        part[i] = joined_parts(p);
      }
      out.push_back(part[0] + "|" + part[1] + "|" + part[2] + "|" + part[3]);
    }
    if (names.attribute("morenames").as_bool()) out.push_back("<others>");
  }
  return out;
}

// A person named "others" with no given name is the "and others" marker.
std::vector<std::string> our_names(const std::vector<sources::Person>& persons) {
  std::vector<std::string> out;
  for (const sources::Person& p : persons) {
    if (p.name == "others" && !p.given_name) {
      out.push_back("<others>");
      continue;
    }
    out.push_back(p.given_name.value_or("") + "|" + p.prefix.value_or("") + "|" + p.name + "|" + p.suffix.value_or(""));
  }
  return out;
}

// biber's date text ("2010~", "2020~-02-29", a start and end) as the model's date text.
std::string biber_date(const pugi::xml_node& entry) {
  for (const pugi::xml_node& d : entry.children("bltx:date")) {
    if (d.attribute("type")) continue;
    std::string text = d.child("bltx:start") ? d.child("bltx:start").text().get() : d.text().get();
    const bool approximate = text.find_first_of("~%") != std::string::npos;
    std::string bare;
    for (char c : text) {
      if (c != '~' && c != '%' && c != '?') bare += c;
    }
    return (approximate ? "~" : "") + bare;
  }
  return "";
}

// When the field is a list, only its first item is compared.
std::string list_text(const pugi::xml_node& entry, const char* field) {
  const pugi::xml_node f = entry.child(field);
  if (f.child("bltx:list")) return f.child("bltx:list").child("bltx:item").text().get();
  return f.text().get();
}

// biber runs in the temporary folder with crossrefs and xdata resolved into
// library_bibertool.bltxml. A failing or missing biber fails the test, with its log shown.
TEST(BibLatex, AgreesWithBiberOnNamesDatesAndInheritedFields) {
  testing::TempFolder dir;
  util::write_file(dir / "library.bib", library_text());
  const std::string command = "cd '" + dir.path().string() +
                              "' && biber --quiet --tool --output-format=biblatexml --output-resolve library.bib "
                              ">biber.log 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << util::read_file(dir / "biber.log");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file((dir / "library_bibertool.bltxml").c_str()));

  const Result ours = parse(library_text());
  ASSERT_TRUE(ours.errors.empty());
  std::size_t compared = 0;
  for (const pugi::xml_node& entry : doc.child("bltx:entries").children("bltx:entry")) {
    const std::string key = entry.attribute("id").value();
    const std::string type = entry.attribute("entrytype").value();
    // The comparison skips biber's xdata entries.
    if (type == "xdata") continue;
    const sources::SourceEntry* e = nullptr;
    for (const auto& [k, v] : ours.entries) {
      if (k == key) e = &v;
    }
    ASSERT_NE(e, nullptr) << key;
    ++compared;
    const sources::SourceEntry* parent = e->parent.empty() ? nullptr : &e->parent.front();
    // Outside articles, a parent's editor is the editor biber reports on the child entry.
    const bool editor_on_parent = parent && type != "article";

    EXPECT_EQ(our_names(e->author), biber_names(entry, "author")) << key;
    EXPECT_EQ(our_names(editor_on_parent ? parent->editor : e->editor), biber_names(entry, "editor")) << key;
    if (!biber_names(entry, "bookauthor").empty()) {
      ASSERT_NE(parent, nullptr) << key;
      EXPECT_EQ(our_names(parent->author), biber_names(entry, "bookauthor")) << key;
    }
    std::vector<std::string> translators;
    for (const sources::ContributorGroup& g : e->affiliated) {
      if (g.role == "translator") translators = our_names(g.names);
    }
    EXPECT_EQ(translators, biber_names(entry, "translator")) << key;
    EXPECT_EQ(e->date ? sources::date_text(*e->date) : "", biber_date(entry)) << key;

    // Fields that come from a crossref or xdata parent.
    if (entry.child("bltx:booktitle")) {
      ASSERT_NE(parent, nullptr) << key;
      std::string want = entry.child("bltx:booktitle").text().get();
      if (entry.child("bltx:booksubtitle")) want += std::string(": ") + entry.child("bltx:booksubtitle").text().get();
      EXPECT_EQ(sources::plain_title(parent->title->value), want) << key;
    }
    if (entry.child("bltx:maintitle")) {
      // The main title sits on the grandparent when there is one, and otherwise on the parent.
      const sources::SourceEntry& holder = parent && !parent->parent.empty() ? parent->parent.front() : *parent;
      EXPECT_EQ(holder.title->value, entry.child("bltx:maintitle").text().get()) << key;
    }
    if (entry.child("bltx:publisher")) {
      // The publisher is looked for on the parent when the entry is not an article and the parent
      // has a parent of its own. Otherwise it is looked for on a parent that has a publisher, and
      // failing that on the entry itself.
      const sources::SourceEntry& holder = parent && type != "article" && !parent->parent.empty() ? *parent
                                           : parent && parent->publisher                          ? *parent
                                                                                                  : *e;
      ASSERT_TRUE(holder.publisher.has_value()) << key;
      EXPECT_EQ(holder.publisher->name.value, decode_latex(list_text(entry, "bltx:publisher"), true)) << key;
      if (entry.child("bltx:location")) {
        ASSERT_TRUE(holder.publisher->location.has_value()) << key;
        EXPECT_EQ(holder.publisher->location->value, decode_latex(list_text(entry, "bltx:location"), true)) << key;
      }
    }
  }
  // Every entry of ours must have been matched to one of biber's.
  EXPECT_EQ(compared, ours.entries.size());
}

}  // namespace
}  // namespace kestle::biblatex
