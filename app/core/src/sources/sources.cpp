/*
 * Holds the source model's shared pieces: the list of kinds, the keyed library, the readers and
 * writers of dates, person names, URLs and titles, and the loading and saving of "sources.yml" in
 * a project folder. Loading reads the file, checks that it is UTF-8, reads it as YAML into the
 * neutral tree and lets library_from_tree build the entries. Saving lays the library out through
 * library_to_tree and write_yaml and writes it with write_durably. remove_source holds the project
 * lock from the load to the save, so the read, change and write happen as one step.
 */
#include "sources/sources.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>

#include <unicode/utf8.h>

#include "base/error.hpp"
#include "base/project_lock.hpp"
#include "base/util.hpp"
#include "sources/source_tree.hpp"

namespace kestle::sources {

const std::vector<std::string_view> kKinds = {
    "article",     "chapter",    "entry",       "anthos",    "report",      "thesis",     "web",        "scene",
    "artwork",     "patent",     "case",        "newspaper", "legislation", "manuscript", "post",       "misc",
    "performance", "periodical", "proceedings", "book",      "blog",        "reference",  "conference", "anthology",
    "repository",  "thread",     "video",       "audio",     "exhibition",  "original"};

// A linear search through kKinds; names match exactly, with case counting.
bool is_kind(std::string_view name) { return std::find(kKinds.begin(), kKinds.end(), name) != kKinds.end(); }

// Linear search; the first entry with the key wins. The pointer becomes invalid after an insert or
// a remove.
const SourceEntry* SourceLibrary::find(std::string_view key) const {
  for (const Item& item : items_) {
    if (item.first == key) return &item.second;
  }
  return nullptr;
}

// An existing entry is removed first, so a replaced key moves to the end of the order. Returns
// true when an entry was replaced.
bool SourceLibrary::insert(std::string key, SourceEntry entry) {
  const bool replaced = remove(key);
  items_.emplace_back(std::move(key), std::move(entry));
  return replaced;
}

bool SourceLibrary::remove(std::string_view key) {
  auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.first == key; });
  if (it == items_.end()) return false;
  items_.erase(it);
  return true;
}

namespace {

constexpr std::string_view kFileName = "sources.yml";

bool only_white(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// Text counts as valid when lossy conversion leaves it unchanged.
bool is_valid_utf8(std::string_view text) { return util::lossy_utf8(text) == text; }

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Gregorian rule; negative years work too, since -4 % 4 is 0 in C++.
bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in(std::int64_t year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : days[month - 1];
}

// The width counts digits only, and the sign goes before the zeros: pad(-5, 4) gives "-0005".
std::string pad(std::int64_t v, std::size_t width) {
  const bool negative = v < 0;
  std::string digits = std::to_string(negative ? -v : v);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

}  // namespace

// Takes "~" for approximate, then "-" for negative, then the year, "-MM" and "-DD". Up to nine
// year digits always fit in int32. "21-05" is refused for its short year, and "2021-02-29" is
// refused because 2021 is not a leap year.
std::optional<Date> parse_date(std::string_view text) {
  Date d;
  if (!text.empty() && text.front() == '~') {
    d.approximate = true;
    text.remove_prefix(1);
  }
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  const std::size_t dash = text.find('-');
  std::string_view year = text.substr(0, dash);
  if (!all_digits(year) || year.size() > 9) return std::nullopt;
  std::int64_t y = 0;
  std::from_chars(year.data(), year.data() + year.size(), y);
  d.year = static_cast<std::int32_t>(negative ? -y : y);
  if (dash == std::string_view::npos) return d;
  // With a month the year has its four digits, as the file writes it.
  if (year.size() < 4) return std::nullopt;
  std::string_view rest = text.substr(dash + 1);
  std::string_view month = rest.substr(0, 2);
  if (month.size() != 2 || !all_digits(month)) return std::nullopt;
  d.month = static_cast<std::uint8_t>((month[0] - '0') * 10 + (month[1] - '0'));
  if (d.month < 1 || d.month > 12) return std::nullopt;
  rest.remove_prefix(2);
  if (rest.empty()) return d;
  if (rest.size() != 3 || rest[0] != '-' || !all_digits(rest.substr(1))) return std::nullopt;
  d.day = static_cast<std::uint8_t>((rest[1] - '0') * 10 + (rest[2] - '0'));
  if (d.day < 1 || d.day > days_in(d.year, d.month)) return std::nullopt;
  return d;
}

// A month or day of 0 means absent; {2021, 3, 0} gives "2021-03".
std::string date_text(const Date& d) {
  std::string out = d.approximate ? "~" : "";
  out += pad(d.year, 4);
  if (d.month != 0) out += "-" + pad(d.month, 2);
  if (d.day != 0) out += "-" + pad(d.day, 2);
  return out;
}

// Reads "Name, Given, Suffix". Text without a comma is all name, and empty parts are dropped:
// "Doe, , Jr." gives a name and a suffix with no given name. Any further commas stay inside the
// suffix.
Person parse_person(std::string_view text) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  Person p;
  const std::size_t c1 = text.find(',');
  p.name = std::string(trim(text.substr(0, c1)));
  if (c1 == std::string_view::npos) return p;
  std::string_view rest = text.substr(c1 + 1);
  const std::size_t c2 = rest.find(',');
  if (std::string_view given = trim(rest.substr(0, c2)); !given.empty()) p.given_name = std::string(given);
  if (c2 != std::string_view::npos) {
    if (std::string_view suffix = trim(rest.substr(c2 + 1)); !suffix.empty()) p.suffix = std::string(suffix);
  }
  return p;
}

// Needs a scheme that starts with a letter, a colon with something after it, and no blank or
// control byte anywhere. "mailto:x" passes; ":x" and "http:" do not.
bool is_absolute_url(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos || colon + 1 >= text.size()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(text[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= 0x20) return false;
  }
  return true;
}

// Drops grouping braces outside $...$ and turns the escapes \\, \{, \} and \$ into their
// characters; an escaped dollar does not switch math. "A {B} \$5" gives "A B $5".
std::string plain_title(std::string_view formattable) {
  std::string out;
  bool math = false;
  for (std::size_t i = 0; i < formattable.size(); ++i) {
    const char c = formattable[i];
    if (c == '\\' && i + 1 < formattable.size() &&
        std::string_view("\\{}$").find(formattable[i + 1]) != std::string_view::npos) {
      out += formattable[++i];
    } else if (c == '$') {
      math = !math;
      out += c;
    } else if ((c == '{' || c == '}') && !math) {
      continue;
    } else {
      out += c;
    }
  }
  return out;
}

// Decodes code points; each ill-formed sequence gives U+FFFD. The byte count is an upper bound for
// the reserve.
std::vector<char32_t> to_chars(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes, i, text.size(), c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

std::string library_to_yaml(const SourceLibrary& library) { return tree::write_yaml(tree::library_to_tree(library)); }

// Every error is prefixed with the file name. Text that is only blanks and line breaks is an empty
// library and is never parsed.
SourceLibrary parse_library(std::string_view text, std::string_view file_name) {
  const std::string prefix = std::string(file_name) + ": ";
  if (!is_valid_utf8(text)) throw Error(ErrorKind::InvalidData, prefix + "the file is not UTF-8 text");
  if (only_white(text)) return SourceLibrary{};
  try {
    return tree::library_from_tree(tree::read_yaml(text));
  } catch (const Error& e) {
    throw Error(ErrorKind::InvalidData, prefix + e.text());
  }
}

SourceLibrary load(const std::filesystem::path& project) {
  const std::filesystem::path file = project / kFileName;
  std::string text;
  try {
    text = util::read_file(file);
  } catch (const Error& e) {
    // A missing file (or project folder) is a library not started yet.
    if (e.os_code() == ENOENT) return SourceLibrary{};
    throw;
  }
  return parse_library(text);
}

void save(const std::filesystem::path& project, const SourceLibrary& library) {
  util::write_durably(project / kFileName, library_to_yaml(library));
}

// Returns false, without writing anything, when the key is absent.
bool remove_source(const std::filesystem::path& project, std::string_view key) {
  const util::ProjectLock lock(project);
  SourceLibrary library = load(project);
  if (!library.remove(key)) return false;
  save(project, library);
  return true;
}

}  // namespace kestle::sources
