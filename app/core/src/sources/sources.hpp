#pragma once
// The project's sources: the source model and "sources.yml", the one file that holds it.
//
// A library maps citation keys (compared byte for byte, case-sensitive) to entries, in insertion
// order: that order is the file's. The file is read and written whole on every request; nothing is
// kept between requests. The reader is built on the YAML event stream because "sources.yml" may come
// from elsewhere (a shared folder, a hand edit): it refuses anchors and aliases (a few bytes of them
// expand to gigabytes), nesting deeper than 32, a repeated key or field and a field the model does
// not know, each with its place, since keeping one of two values silently would drop the other at
// the next save.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestle::sources {

// The kinds of source, as written in the file ("article" ... "original").
extern const std::vector<std::string_view> kKinds;
bool is_kind(std::string_view name);

// A text in which "{...}" keeps its case, "$...$" is mathematics, and "\" escapes "\", "{", "}", "$".
struct FormattableText {
  std::string value;
  std::optional<std::string> short_form;  // written as a mapping {value, short} when present

  bool operator==(const FormattableText&) const = default;
};

// One person. Without prefix and alias, written as the text "Family, Given[, Suffix]".
struct Person {
  std::string name;  // the family name, or the whole name of an organisation
  std::optional<std::string> given_name;
  std::optional<std::string> prefix;  // "van", "de la"
  std::optional<std::string> suffix;  // "Jr."
  std::optional<std::string> alias;

  bool operator==(const Person&) const = default;
};

// A calendar date to the year, month or day; month and day are 0 when absent (never a day without
// a month). Year-only dates are written as integers, others as "YYYY-MM[-DD]"; "~" marks an
// approximate date.
struct Date {
  std::int32_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  bool approximate = false;

  bool operator==(const Date&) const = default;
};

struct Publisher {
  FormattableText name;
  std::optional<FormattableText> location;

  bool operator==(const Publisher&) const = default;
};

struct Url {
  std::string value;         // an absolute address (a scheme and something after its colon)
  std::optional<Date> date;  // when it was accessed

  bool operator==(const Url&) const = default;
};

// Contributors other than authors and editors ("translator", "director", ...).
struct ContributorGroup {
  std::vector<Person> names;
  std::string role;

  bool operator==(const ContributorGroup&) const = default;
};

struct Duration {
  std::uint64_t days = 0, hours = 0, minutes = 0, seconds = 0, millis = 0;

  bool operator==(const Duration&) const = default;
};

struct DurationRange {
  Duration start, end;

  bool operator==(const DurationRange&) const = default;
};

// One identifier ("doi", "isbn", "issn", ...) and its text.
struct SerialNumber {
  std::string kind;
  std::string value;

  bool operator==(const SerialNumber&) const = default;
};

// One source; the members are in the file's field order. Persons and lists are absent when empty.
// "Number or text" fields hold their text; digits alone are written as an integer.
struct SourceEntry {
  std::string kind = "misc";
  std::optional<FormattableText> title;
  std::vector<Person> author;
  std::optional<Date> date;
  std::vector<Person> editor;
  std::vector<ContributorGroup> affiliated;
  std::optional<Publisher> publisher;
  std::optional<FormattableText> location;
  std::optional<FormattableText> organization;
  std::optional<std::string> issue;
  std::optional<std::string> chapter;
  std::optional<std::string> volume;
  std::optional<std::string> volume_total;
  std::optional<std::string> edition;
  std::optional<std::string> page_range;  // "12-34, 40"
  std::optional<std::string> page_total;
  std::optional<DurationRange> time_range;
  std::optional<Duration> runtime;
  std::optional<Url> url;
  std::vector<SerialNumber> serial_number;
  std::optional<std::string> language;
  std::optional<FormattableText> archive;
  std::optional<FormattableText> archive_location;
  std::optional<FormattableText> call_number;
  std::optional<FormattableText> note;
  std::optional<FormattableText> abstract;
  std::optional<FormattableText> genre;
  std::vector<SourceEntry> parent;  // the containing works (journal, book, proceedings); no keys

  bool operator==(const SourceEntry&) const = default;
};

// Citation keys to entries in insertion order.
class SourceLibrary {
 public:
  using Item = std::pair<std::string, SourceEntry>;

  const std::vector<Item>& items() const { return items_; }
  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }

  const SourceEntry* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Appends the entry; an entry of the same key is removed first, so a replaced entry moves to the end.
  // Gives whether an entry was replaced.
  bool insert(std::string key, SourceEntry entry);
  // Removes the key, keeping the others' order; false when it was not there.
  bool remove(std::string_view key);

  bool operator==(const SourceLibrary&) const = default;

 private:
  std::vector<Item> items_;
};

// The project's library from "{project}/sources.yml". A missing file, or one holding only white space,
// is an empty library. Read errors pass through; text that is not UTF-8 or not a library of this
// model fails with ErrorKind::InvalidData "sources.yml: {what} at line L, column C".
SourceLibrary load(const std::filesystem::path& project);

// Replaces "sources.yml" durably with the library in block style; never a partial file.
void save(const std::filesystem::path& project, const SourceLibrary& library);

// The library's YAML text, and back; `parse_library` fails as `load` does, with the given file name.
std::string library_to_yaml(const SourceLibrary& library);
SourceLibrary parse_library(std::string_view text, std::string_view file_name = "sources.yml");

// Removes a source and saves when it was there; false (nothing written) when it was not.
// Load and save errors pass through.
bool remove_source(const std::filesystem::path& project, std::string_view key);

// ---- Value forms (shared by the readers of other formats) ----

// "2020", "2020-05", "2020-05-17", each optionally after "~"; a month 1-12 and a real day of it.
// None when the text is not such a date.
std::optional<Date> parse_date(std::string_view text);
std::string date_text(const Date& date);

// "Family", "Family, Given" or "Family, Given, Suffix"; parts trimmed.
Person parse_person(std::string_view text);

// Whether the text is an absolute address: a scheme ("http", "mailto", ...), a colon, and more.
bool is_absolute_url(std::string_view text);

// The text of a formattable value with the braces of verbatim parts and the escapes removed;
// mathematics stays between its dollar signs.
std::string plain_title(std::string_view formattable);

// The text's characters in order; an ill-formed UTF-8 sequence becomes U+FFFD.
std::vector<char32_t> to_chars(std::string_view text);

}  // namespace kestle::sources
