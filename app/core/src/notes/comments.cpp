/*
 * Keeps each tab's comments in comments.json as a JSON object that maps tab names to comment
 * lists. Reading goes through field tables handed to the json Reader. Writing goes through one
 * templated writer used both for the file text and for JSON reply values. Each mutation takes the
 * project lock, loads the whole map, changes it and saves it back. anchor_comments matches
 * comments to the paragraphs of a document text: first by stored anchor hash, then by a quote
 * found in exactly one line.
 */
#include "notes/comments.hpp"

#include <algorithm>

#include "base/error.hpp"
#include "base/project_lock.hpp"
#include "base/side_file.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "base/value_writer.hpp"
#include "model/canonical.hpp"
#include "model/inline_marks.hpp"

namespace kestle::comments {

namespace fs = std::filesystem;
namespace json = util::json;
using json::Presence;

namespace {

// Ids are the first 16 hex digits of a SHA-256 digest, which is 64 of its bits.
constexpr std::size_t kIdLength = 16;

const json::Field<Reply> kReplyFields[] = {
    {"author", Presence::required, json::into<&Reply::author, json::read_string>},
    {"text", Presence::required, json::into<&Reply::text, json::read_string>},
    {"at_ms", Presence::defaulted, json::into<&Reply::at_ms, json::read_u64>},
};
const json::Record<Reply> kReply{"struct Reply", kReplyFields};

// para, anchor and quote fill their optionals by hand, so an absent key leaves them empty; replies
// and resolved are marked defaulted.
const json::Field<Comment> kCommentFields[] = {
    {"author", Presence::required, json::into<&Comment::author, json::read_string>},
    {"text", Presence::required, json::into<&Comment::text, json::read_string>},
    {"para", Presence::optional, [](json::Reader& r, Comment& c) { c.para = json::read_u64(r); }},
    {"imported_from", Presence::required, json::into<&Comment::imported_from, json::read_string>},
    {"anchor", Presence::optional, [](json::Reader& r, Comment& c) { c.anchor = json::read_string(r); }},
    {"quote", Presence::optional, [](json::Reader& r, Comment& c) { c.quote = json::read_string(r); }},
    {"replies", Presence::defaulted, json::into<&Comment::replies, json::list<json::record<kReply>>>},
    {"resolved", Presence::defaulted, json::into<&Comment::resolved, json::read_bool>},
};
const json::Record<Comment> kComment{"struct Comment", kCommentFields};

Comments read_map(json::Reader& r) {
  // The top level must be an object keyed by tab name, and a tab that appears twice fails the
  // whole read.
  if (r.peek() != json::Kind::object) r.fail_type("a map");
  Comments out;
  std::string tab;
  r.enter_object();
  while (r.next_member(tab)) {
    std::vector<Comment> list = json::read_list(r, json::record<kComment>);
    if (!out.emplace(tab, std::move(list)).second) r.fail(json::duplicate_field(tab));
  }
  return out;
}

// One writer for the file and the whole-map reply, so their omissions cannot drift apart.
template <class W>
void write_reply(W& w, const Reply& reply) {
  w.begin_object().key("author").string(reply.author).key("text").string(reply.text);
  w.key("at_ms").u64(reply.at_ms).end_object();
}

template <class W>
void write_comment(W& w, const Comment& c) {
  // A missing para, anchor or quote, an empty replies list and a false resolved are left out.
  // author, text and imported_from are always written.
  w.begin_object().key("author").string(c.author).key("text").string(c.text);
  if (c.para) w.key("para").u64(*c.para);
  w.key("imported_from").string(c.imported_from);
  if (c.anchor) w.key("anchor").string(*c.anchor);
  if (c.quote) w.key("quote").string(*c.quote);
  if (!c.replies.empty()) {
    w.key("replies").begin_array();
    for (const Reply& reply : c.replies) write_reply(w, reply);
    w.end_array();
  }
  if (c.resolved) w.key("resolved").boolean(true);
  w.end_object();
}

template <class W>
void write_map(W& w, const Comments& comments) {
  w.begin_object();
  for (const auto& [tab, list] : comments) {
    w.key(tab).begin_array();
    for (const Comment& c : list) write_comment(w, c);
    w.end_array();
  }
  w.end_object();
}

bool is_duplicate(const Comment& existing, const Comment& incoming) {
  // Author and text must match. When both sides carry an anchor, the anchors decide; otherwise
  // para decides, and two missing paras count as equal.
  if (existing.author != incoming.author || existing.text != incoming.text) return false;
  if (existing.anchor && incoming.anchor) return *existing.anchor == *incoming.anchor;
  return existing.para == incoming.para;
}

// Applies `change` to every comment of the tab with the id; saves when there was one.
template <class F>
bool change_by_id(const fs::path& project, const std::string& tab, std::string_view id, F&& change) {
  const util::ProjectLock lock(project);
  Comments comments = load(project);
  auto list = comments.find(tab);
  if (list == comments.end()) return false;
  bool found = false;
  for (Comment& c : list->second) {
    // Every comment with the id is changed, not just the first. Two unanchored comments with the
    // same author, text and imported_from share an id even when they sit on different paragraphs.
    if (comment_id(c) != id) continue;
    change(c);
    found = true;
  }
  // Nothing is written when the tab or the id is missing.
  if (found) save(project, comments);
  return found;
}

// The number of Unicode scalar values in UTF-8 text (continuation bytes are not counted).
std::size_t scalar_count(std::string_view text) {
  // Counts the bytes that are not of the form 10xxxxxx; for example "é", two bytes C3 A9, counts
  // as 1.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string line_plain_text(std::string_view line) {
  return inline_marks::plain_text(canonical::parse_line(line).text);
}

}  // namespace

fs::path file_path(const fs::path& project) { return project / "comments.json"; }

std::optional<Comments> parse(std::string_view text) {
  try {
    // Only Error becomes nullopt; any other exception passes through.
    return json::read_text(text, read_map);
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::string to_text(const Comments& comments) {
  json::Writer w(json::Layout::pretty);
  write_map(w, comments);
  return w.take();
}

Comments load(const fs::path& project) { return util::load_side_file(file_path(project), parse); }

void save(const fs::path& project, const Comments& comments) {
  // The lambda lets replace_side_file check that the new text parses back.
  util::replace_side_file(file_path(project), to_text(comments),
                          [](std::string_view bytes) { return parse(bytes).has_value(); });
}

std::string comment_id(const Comment& comment) {
  // The fields are joined with a separator byte, so author "ab" with text "c" and author "a" with
  // text "bc" give different strings. An absent anchor joins as an empty one. Replies and resolved
  // are not hashed, so replying or resolving keeps the id.
  constexpr char kSep = '\x1f';
  std::string joined = comment.author;
  joined += kSep;
  joined += comment.text;
  joined += kSep;
  joined += comment.anchor.value_or("");
  joined += kSep;
  joined += comment.imported_from;
  return util::sha256_hex(joined).substr(0, kIdLength);
}

std::size_t merge_comments(const fs::path& project, const std::string& tab, std::span<const Comment> incoming) {
  const util::ProjectLock lock(project);
  Comments comments = load(project);
  // operator[] creates an empty list for a new tab, and the file is saved even when nothing is
  // added.
  std::vector<Comment>& list = comments[tab];
  std::size_t added = 0;
  for (const Comment& c : incoming) {
    // Each incoming comment is also checked against those appended earlier in this call, so a
    // repeat within `incoming` is added once.
    if (std::any_of(list.begin(), list.end(), [&](const Comment& e) { return is_duplicate(e, c); })) continue;
    list.push_back(c);
    ++added;
  }
  save(project, comments);
  return added;
}

std::string add_comment(const fs::path& project, const std::string& tab, const Comment& comment) {
  // The id is returned whether or not the merge kept the comment.
  std::string id = comment_id(comment);
  merge_comments(project, tab, std::span<const Comment>(&comment, 1));
  return id;
}

bool reply_comment(const fs::path& project, const std::string& tab, std::string_view id, std::string author,
                   std::string text, std::uint64_t at_ms) {
  const Reply reply{std::move(author), std::move(text), at_ms};
  return change_by_id(project, tab, id, [&](Comment& c) { c.replies.push_back(reply); });
}

bool resolve_comment(const fs::path& project, const std::string& tab, std::string_view id, bool resolved) {
  return change_by_id(project, tab, id, [&](Comment& c) { c.resolved = resolved; });
}

void rename_tab(const fs::path& project, const std::string& from, const std::string& to) {
  const util::ProjectLock lock(project);
  Comments comments = load(project);
  auto old = comments.extract(from);
  if (old.empty()) return;
  // The old tab's comments go after any the target tab already has, with no duplicate check. A
  // missing source tab writes nothing.
  std::vector<Comment>& target = comments[to];
  for (Comment& c : old.mapped()) target.push_back(std::move(c));
  save(project, comments);
}

std::vector<AnchoredComment> anchor_comments(std::span<const Comment> comments, std::string_view text) {
  std::vector<std::string_view> lines;
  canonical::detail::for_each_line(text, [&](std::string_view line) { lines.push_back(line); });
  const std::vector<std::optional<std::string>> hashes = canonical::paragraph_hashes(text);
  // The plain text of each line is computed at most once, the first time a quote needs it.
  std::vector<std::optional<std::string>> plain(lines.size());  // computed when a quote needs it
  auto plain_of = [&](std::size_t i) -> const std::string& {
    if (!plain[i]) plain[i] = line_plain_text(lines[i]);
    return *plain[i];
  };

  std::vector<AnchoredComment> out;
  out.reserve(comments.size());
  for (const Comment& c : comments) {
    AnchoredComment a{c, std::nullopt, std::nullopt, false};
    const std::optional<std::size_t> hint =
        c.para ? std::optional<std::size_t>(static_cast<std::size_t>(*c.para)) : std::nullopt;
    // The paragraph hashes are searched with the stored anchor, using the stored para as a hint.
    a.para = api::find_paragraph_by_hash(hashes, c.anchor, hint);
    // Without a hash match, a non-blank quote places the comment only if exactly one line's plain
    // text contains it; the search stops at a second match.
    if (!a.para && c.quote && !canonical::detail::trim_white(*c.quote).empty()) {
      std::optional<std::size_t> only;
      std::size_t holding = 0;
      for (std::size_t i = 0; i < lines.size() && holding < 2; ++i) {
        if (!util::str_contains(plain_of(i), *c.quote)) continue;
        only = i;
        ++holding;
      }
      if (holding == 1) a.para = only;
    }
    if (a.para) {
      if (c.quote) {
        const std::string& line = plain_of(*a.para);
        if (const std::size_t at = line.find(*c.quote); at != std::string::npos) {
          // The span counts Unicode scalars of the plain line, with the end exclusive. Quote
          // "world" in "héllo world" starts at byte 7, which is scalar 6, giving [6, 11).
          const std::size_t start = scalar_count(std::string_view(line).substr(0, at));
          a.span = {start, start + scalar_count(*c.quote)};
        }
      }
      // moved is true when no para was stored or the found paragraph differs from it. A comment
      // that is not placed stays not moved.
      a.moved = !c.para || *c.para != *a.para;
    }
    out.push_back(std::move(a));
  }
  return out;
}

nlohmann::json comments_to_value(const Comments& comments) {
  json::ValueWriter w;
  write_map(w, comments);
  return w.take();
}

nlohmann::json reply_to_value(const Reply& reply) {
  json::ValueWriter w;
  write_reply(w, reply);
  return w.take();
}

nlohmann::json anchored_to_value(const AnchoredComment& anchored) {
  const Comment& c = anchored.comment;
  nlohmann::json replies = nlohmann::json::array();
  for (const Reply& reply : c.replies) replies.push_back(reply_to_value(reply));
  nlohmann::json out = nlohmann::json::object();
  out["author"] = c.author;
  out["from"] = c.imported_from;
  // The id is recomputed from the comment, so it matches what reply_comment and resolve_comment
  // look up.
  out["id"] = comment_id(c);
  out["moved"] = anchored.moved;
  // para, quote and span become null when absent, so every key is always present.
  out["para"] = anchored.para ? nlohmann::json(*anchored.para) : nlohmann::json(nullptr);
  out["quote"] = c.quote ? nlohmann::json(*c.quote) : nlohmann::json(nullptr);
  out["replies"] = std::move(replies);
  out["resolved"] = c.resolved;
  out["span"] =
      anchored.span ? nlohmann::json::array({anchored.span->first, anchored.span->second}) : nlohmann::json(nullptr);
  out["text"] = c.text;
  return out;
}

}  // namespace kestle::comments
