#pragma once
// Comments on the paragraphs of a tab, with replies and a resolved flag, kept per tab name in the
// project's "comments.json", apart from the saved states and never part of any hashed text. A
// comment remembers its paragraph by address (canonical paragraph hash), by index and by the quoted
// selection; every listing places it again on the text of one saved state.
//
// Comments carry no stored id: comment_id derives one from author, text, anchor and provenance,
// so replies and resolution never change it and equal comments share one.
//
// The file is read leniently and rewritten whole on each change (no lock: of two changes at one
// moment the later write wins). A file that exists but does not read shows as no comments; the
// next change first moves it aside ("comments.json.unreadable-{ms}") rather than replace it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestle::comments {

// The provenance of a comment written in the application.
inline constexpr std::string_view kWrittenHere = "written here";

struct Reply {
  std::string author;
  std::string text;
  std::uint64_t at_ms = 0;

  bool operator==(const Reply&) const = default;
};

// Members in stored order.
struct Comment {
  std::string author;
  std::string text;
  std::optional<std::uint64_t> para;  // line of the tab's canonical text when written
  std::string imported_from;          // kWrittenHere, or the draft file a comment was imported from
  std::optional<std::string> anchor;  // paragraph address when written; none for a blank paragraph
  std::optional<std::string> quote;   // the selected text, unchanged
  std::vector<Reply> replies;
  bool resolved = false;

  bool operator==(const Comment&) const = default;
};

// Tab name to that tab's comments in the order they were added; tabs in byte order.
using Comments = std::map<std::string, std::vector<Comment>>;

// ---- The file ------------------------------------------------------------------------------

// "comments.json" of the project.
std::filesystem::path file_path(const std::filesystem::path& project);

// The map from the file's text: object or array records, unknown keys skipped, null para, anchor
// or quote absent. None for anything else: a missing required key or a key given twice (in a
// record or in the map), a top level other than an object, text after it.
std::optional<Comments> parse(std::string_view text);

// The file's text: pretty, two-space indent, each record's keys in stored order with its
// omissions (para, anchor, quote when present, replies when any, resolved when true), no final
// newline.
std::string to_text(const Comments& comments);

// The stored map; empty when the file is missing or does not read. Never fails.
Comments load(const std::filesystem::path& project);

// Replaces the file durably, first setting an unreadable one aside (util::set_aside_unreadable).
// Throws the write's error; the previous file then stays in place.
void save(const std::filesystem::path& project, const Comments& comments);

// ---- Operations ----------------------------------------------------------------------------

// First 16 hexadecimal digits of SHA-256 over author, text, anchor ("" when none) and provenance,
// joined by U+001F.
std::string comment_id(const Comment& comment);

// Appends each incoming comment that has no duplicate in the tab's list (earlier incoming ones
// included): same author and text, and equal anchors when both have one, else equal `para` (both
// none counts as equal). Saves also when nothing was added, the tab's empty list with it. Gives
// the number added.
std::size_t merge_comments(const std::filesystem::path& project, const std::string& tab,
                           std::span<const Comment> incoming);

// Merges the one comment and gives its id, also when it was a duplicate and skipped.
std::string add_comment(const std::filesystem::path& project, const std::string& tab, const Comment& comment);

// Appends the reply to every comment of the tab with that id and saves; false, writing nothing,
// when the tab has none.
bool reply_comment(const std::filesystem::path& project, const std::string& tab, std::string_view id,
                   std::string author, std::string text, std::uint64_t at_ms);

// Sets the flag of every comment of the tab with that id (false reopens) and saves; false,
// writing nothing, when the tab has none.
bool resolve_comment(const std::filesystem::path& project, const std::string& tab, std::string_view id, bool resolved);

// Moves the old name's comments after those already under the new name and saves; no write when
// the old name has none.
void rename_tab(const std::filesystem::path& project, const std::string& from, const std::string& to);

// ---- Placing on a text -----------------------------------------------------------------------

struct AnchoredComment {
  Comment comment;
  std::optional<std::size_t> para;                          // line it is placed on
  std::optional<std::pair<std::size_t, std::size_t>> span;  // quote in that line's plain text
  bool moved = false;                                       // placed away from its recorded line
};

// Places each comment on the lines of a canonical text (blank lines count): by address, the match
// nearest its recorded line (the lower on a tie), or its recorded line when it has no address and
// that line exists; else by quote, on the only line whose plain text (notes included) holds the
// untrimmed quote, when the trimmed quote is not empty. The span is the quote's first occurrence in
// the placed line, in Unicode scalar values, end exclusive.
std::vector<AnchoredComment> anchor_comments(std::span<const Comment> comments, std::string_view text);

// ---- Reply values ----------------------------------------------------------------------------

// The stored map as a reply: the same members and omissions as the file.
nlohmann::json comments_to_value(const Comments& comments);
nlohmann::json reply_to_value(const Reply& reply);
// One placed comment: author, from, id, moved, para, quote, replies, resolved, span, text (null
// where there is none).
nlohmann::json anchored_to_value(const AnchoredComment& anchored);

}  // namespace kestle::comments
