#pragma once
// Writing habits: which words, phrases, sentence shapes and sentence openers one draft uses far
// more often than a reference body of fiction does, which of them run through all the author's
// books, which words are only the furniture of the book's setting, and how often the author's own
// word lists occur. It counts and compares; it never changes the text.
//
// The reference lists are built into the program and read once per process on the first
// analysis. The author steers the analysis through "habits.json" (dismissed habits, words kept
// although they look like setting, word lists).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kestle::habits {

// ---- Settings ("habits.json") ---------------------------------------------------------------

// One word list of the author's; a word may be a phrase.
struct List {
  std::string name;
  std::vector<std::string> words;

  bool operator==(const List&) const = default;
};

// The project's habit settings. Keys, reasons and words are kept exactly as sent.
struct Said {
  std::map<std::string, std::string> dismissed;  // habit key -> reason ("not a habit", "setting", ...)
  std::vector<std::string> kept;                 // words reported although they look like setting
  std::vector<List> lists;

  bool operator==(const Said&) const = default;
};

// Reads "habits.json" leniently: a missing member is empty, unknown members are skipped, the
// array form of the three values is accepted; anything wrong (bad JSON, a wrong type, a list
// without name or words, a repeated member) gives empty settings. Never fails.
Said load_settings(const std::filesystem::path& project);

// Writes "habits.json" durably: two-space pretty JSON, members dismissed, kept, lists.
void save_settings(const std::filesystem::path& project, const Said& said);

// Loads, lets `change` edit, saves, and answers the saved settings. A file that exists but does
// not read is moved aside first ("habits.json.unreadable-<ms>", util::set_aside_unreadable), so
// the author's dismissals and lists are never silently replaced by the empty settings read from it.
Said change_settings(const std::filesystem::path& project, const std::function<void(Said&)>& change);

// The three changes the requests make.
void set_dismissal(Said& said, std::string_view key, const std::optional<std::string>& why);
void keep_word(Said& said, std::string_view word, bool keep);

bool is_setting_word(const std::optional<std::string>& reason);
nlohmann::json opt_string_value(const std::optional<std::string>& text);
nlohmann::json lists_to_value(std::span<const List> lists);
nlohmann::json settings_to_value(const Said& said);

// The texts the draft is compared with ("all your books"): the manuscript tabs of the latest
// saved state of every project in the projects folder (newest first), then of the current
// project when it lies elsewhere, each of at least 5,000 words; the analysed tab is skipped in
// the current project only. Other projects are read, never written: no folder is created in
// them. Never fails: what cannot be read is skipped.
std::vector<std::string> other_books_text(const std::filesystem::path& project, std::string_view tab);

// ---- Reference lists ------------------------------------------------------------------------

// The reference lists: phrase, shape and opener counts of a body of fiction with its word and
// sentence totals, and each word's share of running English text.
struct HabitBaseline {
  std::unordered_map<std::string, std::uint32_t> phrases;
  std::unordered_map<std::string, std::uint32_t> shapes;
  std::unordered_map<std::string, std::uint32_t> openers;
  std::unordered_map<std::string, double> word_rates;
  double words = 1.0;      // "#words"; 1 when missing
  double sentences = 1.0;  // "#sentences"; 1 when missing
};

// The lists built into the program, decompressed and parsed on the first call; later calls share
// the same record. A failed build is not kept, so the next call tries again. Fails (Internal) only
// when the built-in data is damaged.
const HabitBaseline& load_baseline();

// One gzip member's whole content, checked as UTF-8 text; Internal "the bundled habit baseline is
// a gzip of UTF-8 text: ..." otherwise.
std::string gunzip_baseline(std::string_view gz);

// The line rules: key TAB value. Fiction counts are unsigned 32-bit decimals with an optional
// "+"; "#words", "#sentences", "#shape:<id>" and "#opener:<phrase>" are the special keys, any
// other "#" key is skipped. English lines are word TAB a decimal float; "#" lines and empty lines
// are comments. Lines that break a rule are skipped; a repeated key keeps its last value.
void add_fiction_lines(HabitBaseline& into, std::string_view text);
void add_english_lines(HabitBaseline& into, std::string_view text);

// ---- Tokens ---------------------------------------------------------------------------------

// One occurrence of a word. Offsets count characters (Unicode scalar values) of its paragraph.
struct HabitToken {
  std::string word;  // lower case; ASCII letters and apostrophes only
  std::uint64_t para = 0;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  bool mid_sentence = false;  // the nearest non-white character before it ends no sentence
  bool capitalised = false;   // first character A-Z
};

// A paragraph's plain text as characters, with U+2018 and U+2019 made "'".
std::u32string paragraph_chars(std::string_view paragraph);
// Words are maximal runs of A-Z, a-z and "'" ("café" gives "caf").
std::vector<HabitToken> tokenise(std::span<const std::u32string> paragraphs);

// "i", "he", "she", "they" -> "[she]"; "my", "his", "her", "your", "their" -> "[her]".
std::string_view pronoun_slot(std::string_view word);
// A key's words with the slots written as "she" and "her".
std::vector<std::string> split_slots(std::string_view key);
std::string label_words(std::string_view key);
bool is_content_word(std::string_view word);

// ---- Report ---------------------------------------------------------------------------------

struct HabitHit {
  std::uint64_t para = 0;
  std::uint64_t from = 0;
  std::uint64_t to = 0;

  bool operator==(const HabitHit&) const = default;
};

struct Habit {
  std::optional<double> typical;  // absent for word lists
  std::string key;                // phrase key, "shape:<id>", "opener:<key>" or "list:<name>"
  std::string label;
  std::vector<std::string> forms;
  std::vector<std::string> within;
  std::vector<HabitHit> at;
  std::string kind;  // "word", "phrase", "shape", "opener", "list"
  std::uint64_t uses = 0;
  double extra = 0;
  std::optional<std::string> track;  // "this book" or "all your books"
};

struct HabitReport {
  std::vector<Habit> habits;
  std::vector<std::string> setting;
  std::vector<List> lists;
  std::uint64_t words = 0;
  std::uint64_t dismissed = 0;
};

// The whole analysis of the draft's paragraphs (inline-marked, one per entry) against the other
// books and the settings. Never fails on any text; `baseline` defaults to the built-in lists.
HabitReport analyse(std::span<const std::string> paragraphs, std::span<const std::string> other_books,
                    const Said& said);
HabitReport analyse(std::span<const std::string> paragraphs, std::span<const std::string> other_books, const Said& said,
                    const HabitBaseline& baseline);

nlohmann::json hits_to_value(std::span<const HabitHit> hits);
nlohmann::json track_to_value(const std::optional<std::string>& track);
nlohmann::json report_to_value(const HabitReport& report);

// ---- Shapes, openers and word lists ---------------------------------------------------------

// Hits of a pattern (PCRE2, UTF and Unicode properties) over paragraphs given as characters:
// successive non-overlapping leftmost matches, offsets in characters. A pattern that does not
// compile, or that hits the engine's match limits, counts no hits.
std::vector<HabitHit> pattern_hits(std::string_view pattern, std::span<const std::u32string> paragraphs);

// The four sentence shapes: id, pattern and label.
struct Shape {
  std::string_view id;
  std::string_view pattern;
  std::string_view label;
};
std::span<const Shape> shapes();

// The sentences of one paragraph as [from, to) character spans: ends at white space after
// ! " . ? or U+201D.
std::vector<std::pair<std::uint64_t, std::uint64_t>> sentences(std::u32string_view paragraph);

// The whole-word, any-case pattern of a list word (trimmed, lower-cased, U+2019 made "'");
// empty for a word with nothing left.
std::string list_word_pattern(std::string_view word, std::string* normalised = nullptr);

}  // namespace kestle::habits
