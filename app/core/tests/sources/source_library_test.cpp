// "sources.yml": the layout of each value form, what the reader refuses, and round trips of
// random libraries.
#include <gtest/gtest.h>

#include <random>

#include "base/util.hpp"
#include "error_of.hpp"
#include "sources/sources.hpp"
#include "temp_folder.hpp"

namespace kestle::sources {
namespace {

using testing::error_of;

// Builds a book entry whose title has no short form.
SourceEntry book(std::string title) {
  SourceEntry e;
  e.kind = "book";
  e.title = FormattableText{std::move(title), std::nullopt};
  return e;
}

TEST(SourceFile, WritesEachValueFormInItsShortestReadableShape) {
  SourceLibrary lib;
  // Expected output shows the minimal YAML quoting. "2020" and "yes" are quoted so they read back
  // as text, as are "3a" and "~", while volume 12 is left bare. A single person is written as one
  // "Family, Given" scalar, and a suffix stays in that comma form. A person with a prefix is
  // written as a map. A year-only date is bare, but a full date is quoted. Fields come out in a
  // fixed order (issue before volume), and entries follow insertion order, with the key "2020"
  // quoted.
  SourceEntry one = book("2020");  // a text that looks like a number stays a text
  one.author = {Person{"Doe", "Jane"}};
  one.date = Date{2020};
  one.volume = "12";
  one.issue = "3a";
  lib.insert("one", one);
  SourceEntry two = book("yes");
  two.author = {Person{"Doe", "Jane", std::nullopt, "Jr."}, Person{"Beethoven", "Ludwig", "van"}};
  two.date = Date{2020, 5, 17};
  two.url = Url{"https://example.org", Date{2021, 1, 2}};
  two.publisher = Publisher{{"Penguin"}, FormattableText{"London"}};
  two.title->short_form = "~";
  lib.insert("two", two);
  SourceEntry three = book("A: b");
  // Zero month and day mean a year-only date, and the flag marks it approximate, which is written
  // as "~2019".
  three.date = Date{2019, 0, 0, true};
  // Written as "01:02:03,040". The leading zero field is not shown.
  three.runtime = Duration{0, 1, 2, 3, 40};
  // Ranges are written "start-end" in hours and minutes: "01:00-02:30".
  three.time_range = DurationRange{{0, 0, 1, 0, 0}, {0, 0, 2, 30, 0}};
  three.author = {Person{"Acme, Inc."}};
  lib.insert("2020", three);

  EXPECT_EQ(library_to_yaml(lib),
            "one:\n"
            "  type: book\n"
            "  title: \"2020\"\n"
            "  author: Doe, Jane\n"
            "  date: 2020\n"
            "  issue: \"3a\"\n"
            "  volume: 12\n"
            "two:\n"
            "  type: book\n"
            "  title:\n"
            "    value: \"yes\"\n"
            "    short: \"~\"\n"
            "  author:\n"
            "    - Doe, Jane, Jr.\n"
            "    - name: Beethoven\n"
            "      given-name: Ludwig\n"
            "      prefix: van\n"
            "  date: \"2020-05-17\"\n"
            "  publisher:\n"
            "    name: Penguin\n"
            "    location: London\n"
            "  url:\n"
            "    value: https://example.org\n"
            "    date: \"2021-01-02\"\n"
            "\"2020\":\n"
            "  type: book\n"
            "  title: \"A: b\"\n"
            "  author:\n"
            "    name: Acme, Inc.\n"
            "  date: \"~2019\"\n"
            "  time-range: \"01:00-02:30\"\n"
            "  runtime: \"01:02:03,040\"\n");
  // What is written reads back equal. An empty library is written as "{}\n", not as an empty file.
  EXPECT_EQ(parse_library(library_to_yaml(lib)), lib);
  EXPECT_EQ(library_to_yaml(SourceLibrary{}), "{}\n");
}

TEST(SourceFile, ReadsHandWrittenSpellings) {
  // Hand-written YAML is accepted: a comment line, flow maps, a capitalised "Book", a bare 2020
  // title read as text, quoted '2020' and '12' read as a year and a volume. The mailto URL counts
  // as absolute, and a list of two parents is read.
  const SourceLibrary lib = parse_library(
      "# hand-written\n"
      "a: {type: Book, title: 2020, date: '2020', author: [\"Doe, Jane\"], volume: '12'}\n"
      "b:\n  type: web\n  url: mailto:someone@example.org\n  parent: [{type: periodical}, {type: misc}]\n");
  ASSERT_EQ(lib.size(), 2u);
  const SourceEntry& a = *lib.find("a");
  EXPECT_EQ(a.kind, "book");
  EXPECT_EQ(a.title->value, "2020");
  EXPECT_EQ(a.date, (Date{2020}));
  EXPECT_EQ(a.volume, "12");
  EXPECT_EQ(lib.find("b")->parent.size(), 2u);
}

TEST(SourceFile, RefusesWhatWouldBeLostOrAbusedWithItsPlace) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Forty unclosed brackets go past the 32-level limit. The reader must stop there with a position
  // instead of recursing on.
  std::string deep = "a:\n  type: book\n  parent: ";
  for (int i = 0; i < 40; ++i) deep += "[";
  // Every refusal but the whole-file UTF-8 one ends with "at line L, column C". The date cases
  // show that day validity is checked, so 29 February 2021 fails.
  const Case cases[] = {
      {"a: &x {type: book}\nb: *x\n", "sources.yml: anchors are not accepted at line 1, column 4"},
      {"a:\n  type: book\n  title: x\n  title: y\n", "sources.yml: “title” is given twice at line 4, column 3"},
      {"a: {type: book}\na: {type: misc}\n", "sources.yml: the key “a” is given twice at line 2, column 1"},
      {"a:\n  type: book\n  colour: red\n", "sources.yml: unknown field “colour” at line 3, column 3"},
      {"a:\n  type: novel\n", "sources.yml: unknown kind “novel” at line 2, column 9"},
      {"a:\n  type: book\n  date: 2020-13\n", "sources.yml: “date” is not a date: “2020-13” at line 3, column 9"},
      {"a:\n  type: book\n  date: 2021-02-29\n", "sources.yml: “date” is not a date: “2021-02-29” at line 3, column 9"},
      {"a:\n  type: web\n  url: www.example.org\n",
       "sources.yml: “url” is not an absolute address: “www.example.org” at line 3, column 8"},
      {"a:\n  title: x\n", "sources.yml: an entry has no “type” at line 2, column 3"},
      {"a: [1, 2\n", "sources.yml: end of sequence flow not found at line 2, column 1"},
      {"- a\n- b\n", "sources.yml: the library must be a mapping of citation keys at line 1, column 1"},
      {"a: {type: book}\n---\nb: {type: book}\n", "sources.yml: a second document at line 3, column 1"},
      {deep, "sources.yml: nesting deeper than 32 levels at line 3, column 26"},
      {"a: {type: book, title: \"\xff\"}\n", "sources.yml: the file is not UTF-8 text"},
      {std::string("i:\n type:\n title:  \0N", 21), "sources.yml: a value that is not UTF-8 text at line 3, column 10"},
  };
  // error_of runs the lambda and returns the thrown message.
  for (const Case& c : cases) EXPECT_EQ(error_of([&] { parse_library(c.text); }), c.error) << c.text;
}

TEST(SourceFile, MissingOrBlankFileIsAnEmptyLibraryAndSaveCreatesIt) {
  testing::TempFolder dir;
  // A missing file, a missing folder and a whitespace-only file all load as an empty library.
  EXPECT_TRUE(load(dir.path()).empty());
  EXPECT_TRUE(load(dir / "no such folder").empty());
  util::write_file(dir / "sources.yml", "\n  \n\t\n");
  EXPECT_TRUE(load(dir.path()).empty());
  SourceLibrary lib;
  lib.insert("k", book("T"));
  save(dir.path(), lib);
  EXPECT_EQ(load(dir.path()), lib);
  // remove_source reports whether the key existed. Removing the last entry writes "{}\n" rather
  // than deleting the file.
  EXPECT_FALSE(remove_source(dir.path(), "other"));
  EXPECT_TRUE(remove_source(dir.path(), "k"));
  EXPECT_EQ(util::read_file(dir / "sources.yml"), "{}\n");
}

TEST(SourceLibraryOrder, ReplacedEntryMovesToTheEndAndRemovalKeepsTheRest) {
  SourceLibrary lib;
  // insert returns true only when it replaces an entry. A replaced key moves to the end and
  // removal keeps the rest in order. Trace: a b c, then replacing a gives b c a, then removing b
  // gives c a.
  EXPECT_FALSE(lib.insert("a", book("1")));
  lib.insert("b", book("2"));
  lib.insert("c", book("3"));
  EXPECT_TRUE(lib.insert("a", book("4")));
  lib.remove("b");
  std::string keys;
  for (const auto& [k, e] : lib.items()) keys += k + "=" + e.title->value + " ";
  EXPECT_EQ(keys, "c=3 a=4 ");
}

// ---- Random libraries ----

class Generator {
 public:
  // Each seed fixes the Mersenne Twister stream, so a failing seed reproduces the same library.
  explicit Generator(unsigned seed) : rng_(seed) {}

  SourceLibrary library() {
    SourceLibrary lib;
    // Keys are random texts that may repeat or be empty. A repeated key replaces its entry, so a
    // library can hold fewer than n entries.
    const int n = pick(0, 6);
    for (int i = 0; i < n; ++i) lib.insert(text(), entry(0));
    return lib;
  }

 private:
  std::mt19937 rng_;

  // Inclusive on both ends.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool coin() { return pick(0, 1) == 1; }

  // Texts that tempt a YAML writer: numbers, booleans, nulls, dates, colons, quotes, blanks,
  // control characters, special spaces and letters outside ASCII.
  std::string text() {
    static const std::vector<std::string> pieces = {
        "2020", "yes",   "~",    "null", "2020-05-17", ": ",     " #",     "\"",  "'",  "\\", "{DNA}", "$x$", " ",
        "\t",   "\n",    "\x01", "é",    "\u2028",     "\u00a0", "\ufeff", "-",   "? ", "&a", "*b",    "!",   "%",
        "@",    "Title", "a",    "0x1F", "1e3",        ".inf",   "[x]",    "{y}", ",",  "|",  ">"};
    std::string out;
    // Zero pieces gives an empty string.
    const int n = pick(0, 4);
    for (int i = 0; i < n; ++i) out += pieces[static_cast<std::size_t>(pick(0, static_cast<int>(pieces.size()) - 1))];
    return out;
  }
  std::optional<std::string> maybe_text() { return coin() ? std::optional<std::string>(text()) : std::nullopt; }
  FormattableText formattable() {
    return FormattableText{text(), coin() ? std::optional<std::string>(text()) : std::nullopt};
  }
  std::optional<FormattableText> maybe_formattable() {
    return coin() ? std::optional<FormattableText>(formattable()) : std::nullopt;
  }
  Person person() {
    // The appended "N" keeps every family name non-empty.
    Person p{text() + "N", maybe_text(), maybe_text(), maybe_text(), maybe_text()};
    return p;
  }
  std::vector<Person> persons() {
    std::vector<Person> out;
    const int n = pick(0, 3);
    for (int i = 0; i < n; ++i) out.push_back(person());
    return out;
  }
  Date date() {
    // Any year from -50 to 3000 alone. When a month is chosen the year is redrawn in 1000 to 2999,
    // and days stop at 28, so every generated date exists in every month.
    Date d{pick(-50, 3000)};
    if (coin()) {
      d.year = pick(1000, 2999);
      d.month = static_cast<std::uint8_t>(pick(1, 12));
      if (coin()) d.day = static_cast<std::uint8_t>(pick(1, 28));
    }
    d.approximate = coin();
    return d;
  }
  std::optional<std::string> number() {
    if (!coin()) return std::nullopt;
    // Issue, volume and pages are strings, so besides digits they get arbitrary text.
    return coin() ? std::to_string(pick(0, 5000)) : text();
  }
  Duration duration() {
    // Fields are bounded (minutes and seconds up to 59, the last field up to 999).
    return Duration{static_cast<std::uint64_t>(pick(0, 2)), static_cast<std::uint64_t>(pick(0, 3)),
                    static_cast<std::uint64_t>(pick(0, 59)), static_cast<std::uint64_t>(pick(0, 59)),
                    static_cast<std::uint64_t>(pick(0, 999))};
  }

  SourceEntry entry(int depth) {
    SourceEntry e;
    // Each kind is drawn from the model's full kKinds list.
    e.kind = std::string(kKinds[static_cast<std::size_t>(pick(0, static_cast<int>(kKinds.size()) - 1))]);
    e.title = maybe_formattable();
    e.author = persons();
    if (coin()) e.date = date();
    e.editor = persons();
    if (coin()) e.affiliated.push_back({persons(), text()});
    // Ensures the one affiliated group has at least one name. As the round-trip test notes, empty
    // lists are not written, so an empty group would not read back equal.
    if (!e.affiliated.empty() && e.affiliated[0].names.empty()) e.affiliated[0].names.push_back(person());
    if (coin()) e.publisher = Publisher{formattable(), maybe_formattable()};
    e.location = maybe_formattable();
    e.issue = number();
    e.volume = number();
    e.page_range = number();
    // When no end is drawn, it is a zero Duration.
    if (coin()) e.time_range = DurationRange{duration(), coin() ? duration() : Duration{}};
    if (coin()) e.runtime = duration();
    if (coin())
      e.url = Url{"https://x.org/" + std::to_string(pick(0, 99)), coin() ? std::optional<Date>(date()) : std::nullopt};
    if (coin()) e.serial_number.push_back({"doi", text()});
    if (coin()) e.serial_number.push_back({"isbn", text()});
    e.language = maybe_text();
    e.note = maybe_formattable();
    e.genre = maybe_formattable();
    // Parents nest at most two levels deep, with up to two per entry, which keeps libraries small.
    if (depth < 2) {
      const int n = pick(0, 2);
      for (int i = 0; i < n; ++i) e.parent.push_back(entry(depth + 1));
    }
    return e;
  }
};

TEST(SourceFile, RandomLibrariesReadBackEqualAndWriteAgainByteForByte) {
  // For each of 300 seeds, the written text must parse without error, read back equal and write
  // again identically.
  for (unsigned seed = 1; seed <= 300; ++seed) {
    Generator gen(seed);
    const SourceLibrary lib = gen.library();
    const std::string first = library_to_yaml(lib);
    SourceLibrary back;
    // "(no error)" is what error_of returns when nothing was thrown.
    ASSERT_EQ(error_of([&] { back = parse_library(first); }), "(no error)") << "seed " << seed << "\n" << first;
    // Empty lists are not written; the generator's empty persons stay empty both ways.
    EXPECT_EQ(back, lib) << "seed " << seed << "\n" << first;
    EXPECT_EQ(library_to_yaml(back), first) << "seed " << seed;
  }
}

}  // namespace
}  // namespace kestle::sources
