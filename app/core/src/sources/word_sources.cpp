// Sources of a Word bibliography part, found by literal tag search: the part is small, written by
// Word, and only a handful of its elements matter, so no XML parser stands between it and the model.
#include <map>

#include "base/error.hpp"
#include "base/project_lock.hpp"
#include "model/canonical.hpp"
#include "sources/import.hpp"
#include "sources/source_tree.hpp"

namespace kestle::sources {
namespace {

using tree::Node;

// The Word source type as the model sees it: the entry's kind and, for a part of a larger work,
// the parent's kind and the Word element that holds the parent's title.
struct WordType {
  std::string_view kind;
  std::string_view parent;        // empty: none
  std::string_view parent_title;  // the element holding the parent's title
};

// Looks the "SourceType" text up by exact, case-sensitive match. An absent type, or one not in the
// table, gives "misc" with no parent. For example, "BookSection" gives the kind "chapter" with a
// parent "book" titled from "BookTitle".
WordType word_type(const std::optional<std::string>& type) {
  static const std::map<std::string_view, WordType> table = {
      {"Book", {"book", "", ""}},
      {"BookSection", {"chapter", "book", "BookTitle"}},
      {"JournalArticle", {"article", "periodical", "JournalName"}},
      {"ArticleInAPeriodical", {"article", "newspaper", "PeriodicalTitle"}},
      {"ConferenceProceedings", {"article", "proceedings", "ConferenceName"}},
      {"Report", {"report", "", ""}},
      {"Patent", {"patent", "", ""}},
      {"Case", {"case", "", ""}},
      {"Film", {"video", "", ""}},
      {"SoundRecording", {"audio", "", ""}},
      {"InternetSite", {"web", "", ""}},
      {"DocumentFromInternetSite", {"web", "", ""}},
  };
  if (type) {
    if (auto it = table.find(*type); it != table.end()) return it->second;
  }
  return {"misc", "", ""};
}

// Splits at every `marker`, dropping the piece before the first.
std::vector<std::string_view> pieces_after(std::string_view text, std::string_view marker) {
  std::vector<std::string_view> out;
  // Each piece runs from just after one marker up to the next, and the last piece runs to the end
  // of the text. For example, "a<X>b<X>c" with the marker "<X>" gives "b" and "c". Text without
  // the marker gives no pieces.
  std::size_t at = text.find(marker);
  while (at != std::string_view::npos) {
    const std::size_t start = at + marker.size();
    at = text.find(marker, start);
    out.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
  }
  return out;
}

// Builds the entry as a generic tree under the file's field names ("type", "page-range",
// "serial-number"). tree::entry_from_tree then turns that tree into a SourceEntry, so values are
// checked there, not here. Elements Word leaves out are simply not put.
Node word_entry(std::string_view source) {
  const WordType type = word_type(word_field(source, "SourceType"));
  Node e = Node::mapping();
  e.put("type", Node::scalar(std::string(type.kind)));
  // A field is put only when its element is found. An element that is found but empty still gives
  // an empty scalar.
  auto put = [&](Node& into, std::string_view tag, std::string field) {
    if (std::optional<std::string> v = word_field(source, tag)) into.put(std::move(field), Node::scalar(*v));
  };
  auto put_names = [&](std::string_view role, std::string field) {
    std::vector<std::string> names = word_names(source, role);
    if (names.empty()) return;
    Node list = Node::sequence();
    for (std::string& n : names) list.items.push_back(Node::scalar(std::move(n)));
    e.put(std::move(field), std::move(list));
  };
  put(e, "Title", "title");
  put_names("Author", "author");
  // Only the Year element is read, so a date never carries a month or a day from Word.
  put(e, "Year", "date");
  put_names("Editor", "editor");
  put(e, "Pages", "page-range");
  put(e, "Edition", "edition");
  put(e, "URL", "url");
  // Serial numbers are collected as a mapping from kind to value and put only when DOI or
  // StandardNumber is present. StandardNumber is always filed as "isbn".
  Node serials = Node::mapping();
  put(serials, "DOI", "doi");
  put(serials, "StandardNumber", "isbn");
  if (!serials.members.empty()) e.put("serial-number", std::move(serials));

  std::optional<Node> publisher = tree::publisher(word_field(source, "Publisher"), word_field(source, "City"));
  // A standalone kind keeps its volume and publisher on the entry. A part of a larger work moves
  // volume, issue and publisher to its parent instead. Issue is read only in that case.
  if (type.parent.empty()) {
    if (publisher) e.put("publisher", std::move(*publisher));
    put(e, "Volume", "volume");
  } else {
    Node parent = Node::mapping();
    parent.put("type", Node::scalar(std::string(type.parent)));
    if (std::optional<std::string> t = word_field(source, type.parent_title)) parent.put("title", Node::scalar(*t));
    put(parent, "Volume", "volume");
    put(parent, "Issue", "issue");
    if (publisher) parent.put("publisher", std::move(*publisher));
    e.put("parent", std::move(parent));
  }
  return e;
}

}  // namespace

// Takes the first "<b:Tag>" anywhere in the text and the first matching close after it. The bytes
// between them are entity-decoded and then trimmed. No open tag, or no close after it, gives none.
std::optional<std::string> word_field(std::string_view text, std::string_view tag) {
  const std::string open = "<b:" + std::string(tag) + ">";
  const std::string close = "</b:" + std::string(tag) + ">";
  const std::size_t start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t from = start + open.size();
  const std::size_t end = text.find(close, from);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string decoded = canonical::decode_xml_entities(text.substr(from, end - from));
  return std::string(canonical::detail::trim_white(decoded));
}

// Gives "Last, First", or Last alone when First is absent or empty. For example, Last "Smith" with
// First "Ann" gives "Smith, Ann". A person without Last is dropped.
std::optional<std::string> word_person(std::string_view piece) {
  std::optional<std::string> last = word_field(piece, "Last");
  if (!last) return std::nullopt;
  std::optional<std::string> first = word_field(piece, "First");
  if (first && !first->empty()) return *last + ", " + *first;
  return last;
}

// The list is found only where "<b:NameList>" directly follows the role's open tag. The search is
// cut at the first "</b:NameList>" so that persons of a later role are not taken. Without a close
// tag, everything after the open tag is searched. Persons keep their document order.
std::vector<std::string> word_names(std::string_view source, std::string_view role) {
  const std::string open = "<b:" + std::string(role) + "><b:NameList>";
  const std::size_t start = source.find(open);
  if (start == std::string_view::npos) return {};
  std::string_view list = source.substr(start);
  if (const std::size_t end = list.find("</b:NameList>"); end != std::string_view::npos) list = list.substr(0, end);
  std::vector<std::string> out;
  for (std::string_view piece : pieces_after(list, "<b:Person>")) {
    if (std::optional<std::string> person = word_person(piece)) out.push_back(std::move(*person));
  }
  return out;
}

// The project lock is held across load and save, so this read-modify-write does not interleave
// with another holder of the lock. A source without a Tag is skipped, and for a repeated Tag the
// later source wins. The std::map orders keys by bytes, so new entries are appended in key order
// rather than document order. All entries are converted before loading, so one Error in any of
// them abandons the whole bibliography.
void merge_word_sources(const std::filesystem::path& project, std::string_view bibliography) {
  const util::ProjectLock lock(project);
  try {
    std::map<std::string, Node> gathered;
    for (std::string_view source : pieces_after(bibliography, "<b:Source>")) {
      // Cutting at "</b:Source>" keeps the elements that follow this source out of it.
      if (const std::size_t end = source.find("</b:Source>"); end != std::string_view::npos) {
        source = source.substr(0, end);
      }
      std::optional<std::string> key = word_field(source, "Tag");
      if (!key) continue;
      gathered[*key] = word_entry(source);
    }
    std::vector<std::pair<std::string, SourceEntry>> entries;
    for (auto& [key, node] : gathered) entries.emplace_back(key, tree::entry_from_tree(node));
    // With nothing gathered, the file is neither read nor written.
    if (entries.empty()) return;

    SourceLibrary library = load(project);
    bool appended = false;
    for (auto& [key, entry] : entries) {
      // Keys already in the library keep their entries, and the file is saved only when at least
      // one entry was appended.
      if (library.contains(key)) continue;
      library.insert(key, std::move(entry));
      appended = true;
    }
    if (appended) save(project, library);
  } catch (const Error&) {
    // The work import goes on without these sources; see the header.
  }
}

}  // namespace kestle::sources
