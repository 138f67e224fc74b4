#pragma once
// The project's full-text search index: an SQLite database with one FTS5 table in
// ".cache/index.sqlite", holding the tabs of the latest saved state and the texts of the board
// cards cut into overlapping chunks. It is a cache: every Index and Search request brings it up
// to date by comparing each source's text hash with the one recorded, and deleting the file
// loses nothing. Every request opens its own connection and closes it before replying.
//
// All SQL is fixed text; every value (query, names, texts) is bound as a parameter, so nothing
// typed by the author or found in a file can change what a statement does.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "notes/cards.hpp"
#include "search/sqlite.hpp"

namespace kestle::index {

// ---- The file ---------------------------------------------------------------------------

// "<project>/.cache/index.sqlite".
std::filesystem::path db_path(const std::filesystem::path& project);

// Opens the database at the path and makes sure schema version 1 is in place: WAL journal
// (a failure to switch is ignored), synchronous NORMAL, a 10 s busy timeout. A version row that
// is missing, not text, or not a signed decimal equal to 1 ("+1" and "01" pass, " 1" does not)
// drops and recreates the tables, so every source is indexed again. Errors carry SQLite's text.
sqlite::Db open_schema(const std::filesystem::path& path);

// Creates ".cache" (its file-system error ends the open), then opens the database; when that
// fails, deletes the file with its "-wal" and "-shm" companions and tries once more. The
// companions go too because a stale write-ahead log would otherwise be replayed onto the new,
// empty database.
sqlite::Db open(const std::filesystem::path& project);

// Deletes the index file and its "-wal" and "-shm" companions; failures are ignored.
void delete_files(const std::filesystem::path& project);

// Brings every source's rows up to date in one "BEGIN IMMEDIATE" transaction: the latest saved
// state's tabs, then the board cards in id order. A source whose hash is recorded unchanged
// costs no write; a source no longer present loses its rows. A tab whose text cannot be read is
// indexed as one empty chunk with its hash recorded. Any SQL failure ends the refresh with its
// error after the transaction is rolled back, so the index keeps its previous content.
void refresh(sqlite::Db& db, const std::filesystem::path& project);

// The Index request: open and refresh; false when either fails. Never throws.
bool prime(const std::filesystem::path& project);

// ---- Sources and chunks -------------------------------------------------------------------

struct IndexSource {
  std::string source_key;  // "tab:<name>" or "card:<id>"
  std::string doc;
  std::string tab;
  std::string kind;
  std::string text_hash;
  std::vector<std::string> paragraphs;
  // A tab's text stays in the store (named by `text_hash`) until its rows must be rewritten, so
  // an unchanged project costs no reading of texts.
  bool in_store = false;
};

// A source's paragraphs: a tab's text read from the store and split at every "\n" (empty pieces
// kept; a text that cannot be read is one empty paragraph); a card's texts as they are.
std::vector<std::string> source_paragraphs(const std::filesystem::path& project, const IndexSource& source);

struct IndexChunk {
  std::string text;  // the paragraphs joined by "\n"
  std::uint64_t first_para = 0;
  std::uint64_t para_count = 0;
};

// Cuts paragraphs into chunks: a chunk closes once it holds 200 words or more (runs of
// non-White_Space), and its last paragraph opens the next one, so neighbours share exactly one
// paragraph. A remainder under 21 words (the carried paragraph included) is dropped, but only
// after a first chunk; a source under 200 words is one chunk whatever its size, an empty one
// included.
std::vector<IndexChunk> chunk_paragraphs(std::span<const std::string> paragraphs);

// The project's name as search hits show it: "project.json"'s "name", trimmed, when that file is
// a JSON object with a non-blank string there (anything else in it is tolerated); else the
// folder's last component; else "project".
std::string display_name(const std::filesystem::path& project);

// A card's searchable texts in block order, each trimmed, blanks left out: a text; a list's
// label and item texts (never their links); an image's alt; a gallery's label, then each shot's
// caption and alt (never a digest).
std::vector<std::string> card_texts(std::span<const cards::Block> blocks);

// A card's title as hits show it: its own title trimmed when not blank; else the first block
// whose candidate is not blank (text; a list's label when it has one, even blank, else its first
// item; an image's alt; a gallery's label when it has one, even blank, else its first shot's
// caption or alt), cut to 60 characters with "…" after a longer one; else "Untitled card".
std::string card_title(std::string_view title, std::span<const cards::Block> blocks);

// A board card as the index reads it.
struct CardText {
  std::string id;
  std::string title;
  std::vector<cards::Block> blocks;
};

// The project's board cards in id order (ids compared as text). Never fails: boards that cannot
// be read give no cards.
std::vector<CardText> board_cards(const std::filesystem::path& project);

// Every source of the project in indexing order: the latest state's tabs (none when the history
// cannot be read or is empty; their texts left in the store), then the cards that have texts.
std::vector<IndexSource> project_sources(const std::filesystem::path& project);

// ---- Search -------------------------------------------------------------------------------

// One ranked place. `text` is kept for ranking, folding and the snippet and never sent.
struct SearchHit {
  std::string text;
  std::string doc;
  std::string tab;
  std::string kind;
  std::string source_key;
  std::string snippet;
  std::uint64_t first_para = 0;
  std::uint64_t para_count = 0;
  double score = 0;                  // the negated bm25 rank, so higher is better; plus the literal-match lead
  std::vector<std::string> also_in;  // "doc / tab" of hits folded into this one
};

// Refreshes the index (on failure: deletes the file, opens and refreshes once more) and answers
// at most `limit` hits (0 counts as 1), best first. The query is tried as one phrase; only when
// that finds nothing, as the OR of its words with a 2.0 lead for chunks holding the query
// literally. Near-duplicate chunks (5-word shingles overlapping 0.75 of the smaller set) fold into
// the first kept one's `also_in`, before the limit is applied. A blank query, or one with no
// usable word whose phrase finds nothing, answers no hits. Errors: the open's, the second
// refresh's, a query's, each with its message.
std::vector<SearchHit> search(const std::filesystem::path& project, std::string_view query, std::size_t limit);

// Runs the fixed ranked query with the match expression and row limit bound as parameters
// (a negative limit is no limit); hits in rank order with empty `also_in`.
std::vector<SearchHit> query(sqlite::Db& db, std::string_view match, std::int64_t row_limit);

// max(4 × limit, 20), the product saturating; bound as a signed 64-bit value, so a saturated
// value reads as -1, no limit.
std::int64_t row_limit(std::size_t limit);

// The text as one FTS5 phrase: in double quotes, each double quote doubled. Whatever the text,
// the result is never an FTS5 syntax error.
std::string quote_phrase(std::string_view text);
std::vector<std::string> quote_terms(std::span<const std::string> words);

// Cursor over the usable words of a query: pieces between characters that are neither
// alphabetic nor numeric, fully lower-cased, at least 3 bytes long and not one of the 30 stop
// words.
struct Terms {
  std::string_view rest;
};
std::optional<std::string> next_term(Terms& terms);

// Stable sort, higher score first. A score that does not compare (NaN) sorts after every other.
void sort_hits(std::vector<SearchHit>& hits);

// Folds near-duplicates: each candidate in order joins the kept hits, or is named in the
// `also_in` of the first kept hit whose shingle sets overlap by 0.75 or more of the smaller set.
// A text's shingles: lower-cased, words are runs of letters and digits; max(n - 4, 1) windows of
// up to 5 words; a text without words has the one empty shingle.
std::vector<SearchHit> fold_hits(std::vector<SearchHit> candidates);

// The snippet a hit shows: the FTS5 snippet unless blank, else the chunk's text; white space runs
// made one blank, ends trimmed, cut to 240 characters with "…" after a longer one.
std::string display_snippet(std::string_view fts_snippet, std::string_view text);

// ---- Replies ------------------------------------------------------------------------------

// The first n characters (Unicode scalar values, never bytes) of the text; all of it when shorter.
std::string first_chars(std::string_view text, std::size_t n);

// Puts "score": the number, or null when it is not finite.
void put_score(nlohmann::json& obj, double score);

// The reply array: per hit "doc", "tab", "kind", "first_para", "para_count", "snippet", "score",
// "also_in", "source_key" (`text` is not sent).
nlohmann::json hit_to_json(std::span<const SearchHit> hits);

}  // namespace kestle::index
