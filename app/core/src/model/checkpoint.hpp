#pragma once
// Saved states: every tab's canonical text in the content store plus a manifest naming those
// texts by digest, with the parent, note, time, document digest, draft marker and paragraph
// presentation. The manifest is itself a store object, so a state's id is the SHA-256 of the
// manifest's exact bytes; the same bytes in "checkpoints/{id}.json" put the state in the history.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/util.hpp"
#include "model/canonical.hpp"
#include "model/diff.hpp"
#include "model/presentation.hpp"
#include "model/store.hpp"

namespace kestle::util {
template <class T>
class Beside;
}  // namespace kestle::util

namespace kestle::checkpoint {

// The manifest format every save writes.
inline constexpr std::uint32_t kFormat = 13;

inline constexpr std::string_view kManuscript = "manuscript";
inline constexpr std::string_view kMaterial = "material";

// The role of a tab read without one.
inline std::string default_role() { return std::string(kMaterial); }

// One tab of a saved state.
struct TabRef {
  std::string name;
  std::string kind;
  std::string chunk;  // store name of the tab's canonical text
  std::string role = default_role();
  std::optional<std::string> work;  // manuscripts only

  bool is_manuscript() const { return role == kManuscript; }
  bool operator==(const TabRef&) const = default;
};

// The draft marker of a state.
struct Cut {
  std::optional<std::string> manuscript;
  std::optional<std::string> manuscript_hash;  // that tab's chunk in this state, set by the save
  std::optional<std::string> asserted;         // a time the caller asserts, kept unchanged
  bool imported = false;                       // declared while importing existing files
  std::optional<std::string> name;

  bool operator==(const Cut&) const = default;
};

// Which tabs the document digest covers.
enum class HashScope { All, Manuscripts };

struct Manifest {
  std::uint32_t format = kFormat;
  std::optional<std::string> parent;
  std::vector<TabRef> tabs;
  std::string doc_hash;
  HashScope hash_scope = HashScope::All;
  std::uint64_t local_time_ms = 0;
  std::string note;
  std::optional<Cut> cut;
  std::optional<presentation::PageSetup> page;
  std::optional<presentation::Presentation> presentation;

  bool operator==(const Manifest&) const = default;
};

struct SavedState {
  std::string id;  // digest of the manifest's stored bytes
  Manifest manifest;

  bool operator==(const SavedState&) const = default;
};

// The manifest's stored bytes: compact, keys in field order, absent members left out.
std::string manifest_json(const Manifest& manifest);

// Reads a manifest from its stored text (object or array form). Errors end with the position
// " at line L column C"; ErrorKind::UnexpectedEof when the text stops early, else InvalidData.
Manifest read_manifest(std::string_view text);

// Loads a state's manifest from the store. The bytes are not checked against the id, and a
// newer format still loads.
SavedState load(const std::filesystem::path& project, std::string_view id);

// Walks `positions`, moving each slot's state out (the slot left empty) and handing it to
// `yield`; a position whose slot is already empty is passed over. Every position must lie
// within `slots`.
template <class Yield>
void take_by_index(std::span<const std::size_t> positions, std::vector<std::optional<SavedState>>& slots,
                   Yield&& yield) {
  for (std::size_t position : positions) {
    auto& slot = slots.at(position);
    if (!slot) continue;
    SavedState state = std::move(*slot);
    slot.reset();
    yield(std::move(state));
  }
}

// ---- Saving ----------------------------------------------------------------------------

// A tab to save, in the caller's order.
struct TabToSave {
  std::string name;
  std::string kind;  // as the front end names it, stored unchanged
  std::string text;  // canonical text
};

// Tab name to work identity.
using Works = std::map<std::string, std::string>;

// The document digest of a save (doc_hash) with the SHA-256 state after each of its texts kept, so
// that the next save, whose texts mostly lead with the same ones, hashes only from its first changed
// text on instead of the whole book again.
class DocHashTrail {
 public:
  // doc_hash(texts), digests[i] being the digest text of texts[i] (the caller vouches for it, as
  // for SaveOptions::digests; both spans have one length). Resumed after the longest run of leading
  // texts whose digests equal those this trail was last given: equal digests are equal texts, so
  // the result is that of hashing every text. The trail is then that of these texts; on failure it
  // still holds a run of the leading ones.
  std::string hash(std::span<const std::string_view> texts, std::span<const std::string_view> digests);

  // The bytes held, roughly (for a memo's bound).
  std::size_t bytes() const;

 private:
  struct Step {
    std::string digest;  // of the text this step fed
    util::Sha256 after;  // the state after it
    bool gathered;       // whether any text before or this one was non-empty
  };
  std::vector<Step> steps_;
};

struct SaveOptions {
  // Names of the manuscript tabs; when none, the parent's manuscripts are kept.
  std::optional<std::vector<std::string>> manuscripts;
  std::optional<std::string> parent;
  std::string note;
  std::optional<Cut> cut;
  std::optional<presentation::PageSetup> page;
  // Replaces the parent's presentation; when none, the parent's is carried over to the new texts.
  std::optional<presentation::Presentation> presentation;
  // The parent's state when the caller holds it already (its id must be `parent`); it is then
  // not loaded again.
  const SavedState* parent_state = nullptr;
  // The digest text of each tab's text, in the order of the tabs, when the caller has hashed them
  // already (text_digests); else the save hashes them, once.
  std::span<const std::string> digests;
  // When given, the document digest is resumed from it (DocHashTrail::hash), and it is left as the
  // trail of this save's texts.
  DocHashTrail* doc_hash_trail = nullptr;
  // The batch the save's texts go into, when the caller began putting them already (each text is
  // looked for once per batch); else the save makes its own.
  store::Batch* batch = nullptr;
  // A document digest begun before the parent was known, on a guess of the manuscript tabs: taken
  // when they are the save's own, else waited for and passed over. It hashes with doc_hash_trail.
  struct DocHashGuess* doc_hash_guess = nullptr;
  // Work that needs no more of the saved state than its id and manifest (a reply laid out, memos
  // kept), done on a worker while the save's writes are flushed. Its failure is the save's, after
  // the writes' own.
  std::function<void(const SavedState&)> beside_flush;
};

// The texts a save's document digest covers, with their digest texts: the manuscript tabs' when
// any tab is one, else every tab's.
struct HashedTexts {
  std::vector<std::string_view> texts;
  std::vector<std::string_view> digests;
  bool manuscripts = false;  // whether they are the manuscripts' texts
};
HashedTexts hashed_texts(std::span<const TabToSave> tabs, std::span<const std::string> digests,
                         const std::set<std::string, std::less<>>& manuscripts);

// See SaveOptions::doc_hash_guess.
struct DocHashGuess {
  std::set<std::string, std::less<>> manuscripts;
  util::Beside<std::string>* digest = nullptr;
};

// The digest text of each tab's text, in order.
std::vector<std::string> text_digests(std::span<const TabToSave> tabs);

// Stores every tab's text and the manifest, then the checkpoint copy that puts the state in
// the history. Manuscript tabs keep the work identity given in `works`, else the one of the
// parent's tab of that name, else get a new one. A parent that cannot be loaded is passed over
// (its id is still written). A failure stops at once; what was stored stays, unnamed.
// The parent's presentation is re-anchored to the new texts only when no presentation is given.
SavedState save_with_works(const std::filesystem::path& project, std::span<const TabToSave> tabs,
                           const SaveOptions& options, const Works& works);
// The same into a store the caller has opened.
SavedState save_with_works(const store::Store& store, std::span<const TabToSave> tabs, const SaveOptions& options,
                           const Works& works);
SavedState save(const std::filesystem::path& project, std::span<const TabToSave> tabs, const SaveOptions& options);

// SHA-256 of the texts joined by "\n", leading empty texts contributing nothing.
std::string doc_hash(std::span<const std::string_view> texts);

// ---- Rendering a save's tabs -----------------------------------------------------------

// A tab as a save rendered it: the paragraphs sent, their canonical text and its digest text.
struct RenderedTab {
  canonical::SharedParas paragraphs;
  std::string text;
  std::string digest;
};

// What a project's last save of sent paragraphs rendered, with its document digest's trail.
struct Rendered {
  std::vector<RenderedTab> tabs;
  DocHashTrail doc_hash;
  // The manuscript tabs of the state that save made (manuscript_names).
  std::set<std::string, std::less<>> manuscripts;
};

// The tabs each project's last "checkpoint" rendered, so that the next one renders and hashes only
// the tabs whose paragraphs changed.
//
// The page sends every tab's paragraphs with every save, and rendering and hashing them all cost
// several times what writing the one changed tab does. Rendering is a pure function of the
// paragraphs, so a kept text is reused for paragraphs equal to the kept ones in every field,
// compared whole (never by a shortcut that could collide); nothing on disk is consulted or trusted.
//
// A request takes its project's entry out for the time of its save and gives the new one back
// after, moving texts and paragraphs rather than copying them: concurrent saves of one project do
// not share an entry (one of them renders for itself), and no lock is held while rendering. Bounded
// by projects and by an estimate of the bytes held, the least recently used project going first.
class RenderMemo {
 public:
  RenderMemo(std::size_t max_projects, std::size_t max_bytes);
  ~RenderMemo();
  RenderMemo(const RenderMemo&) = delete;
  RenderMemo& operator=(const RenderMemo&) = delete;

  // The project's entry, removed from the memo; an empty one when none is kept.
  Rendered take(const std::filesystem::path& project);
  // Keeps the entry as the project's, replacing any given back meanwhile. An entry larger than the
  // memo's bound is dropped.
  void give_back(const std::filesystem::path& project, Rendered&& rendered);

  std::size_t entries() const;
  std::size_t bytes() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The memo of this process, shared by every request.
RenderMemo& render_memo();

// Renders one save's tabs with a project's kept entry, which it takes from the memo when made.
class TabRendering {
 public:
  TabRendering(RenderMemo& memo, std::filesystem::path project);
  TabRendering(const TabRendering&) = delete;
  TabRendering& operator=(const TabRendering&) = delete;

  // The canonical text of the next tab's paragraphs (canonical::render), moved out of the kept
  // entry when a kept tab's paragraphs are the same list or equal these exactly, else rendered and
  // hashed.
  std::string add(const canonical::SharedParas& paragraphs);
  // The digest text of each text added so far, in order.
  std::span<const std::string> digests() const { return digests_; }
  DocHashTrail& doc_hash_trail() { return kept_.doc_hash; }
  // The manuscript tabs of the state the kept entry's save made; none without a kept entry.
  std::optional<std::set<std::string, std::less<>>> kept_manuscripts() const;
  // After the save: hands the new entry to the memo, made of the saved texts (`tabs`, the texts
  // add() gave, in order, moved out), the paragraphs given to add() and the saved state's
  // manuscript tabs.
  void keep(std::span<TabToSave> tabs, std::set<std::string, std::less<>> manuscripts);

 private:
  RenderMemo& memo_;
  std::filesystem::path project_;
  Rendered kept_;
  std::vector<bool> used_;  // kept tabs whose text was moved out
  // Kept tabs by paragraph count and length, made when a tab is first looked for out of its place.
  std::optional<std::unordered_multimap<std::uint64_t, std::size_t>> kept_by_shape_;
  std::vector<std::string> digests_;
  std::vector<canonical::SharedParas> sent_;        // the paragraphs of each tab
  std::vector<std::optional<std::size_t>> reused_;  // the kept tab each added tab came from
};

// Refuses (InvalidInput) anything but one plain name of letters, digits, "-" and "_", at most
// 64 characters: identities name folders under "works" and may come from requests.
void check_work_identity(std::string_view work);

// "checkpoints/{id}.json" in the project.
std::filesystem::path checkpoint_copy_path(const std::filesystem::path& project, std::string_view id);

// ---- History, drafts and labels ----------------------------------------------------------

// Every loadable state in history order: the trees of parentless states, the latest tree first;
// within a tree each state before its descendants, children in time order; then the states
// whose parent is missing or on a cycle, by time. A state that cannot be loaded is left out.
std::vector<SavedState> list(const std::filesystem::path& project);

// The last state of the history order (none when the history is empty), reading only the
// manifests this process has not read before: its cost hardly grows with the history.
std::optional<SavedState> latest(const std::filesystem::path& project);

// The state with that id, or the last of the history ("no saved state yet" when empty).
SavedState load_or_latest(const std::filesystem::path& project, const std::optional<std::string>& id);

struct LoggedCut {
  std::string name;  // the label, else the cut's own name, else "Unnamed draft"
  std::optional<std::string> asserted;
  bool imported = false;
  std::optional<std::string> manuscript;
  std::optional<std::string> manuscript_hash;

  bool operator==(const LoggedCut&) const = default;
};

// One row of the state log.
struct LoggedState {
  std::string id;
  std::optional<std::string> parent;
  std::string doc_hash;
  std::string note;
  std::vector<TabRef> tabs;
  std::uint64_t local_time_ms = 0;
  std::optional<LoggedCut> cut;
  std::optional<presentation::PageSetup> page;

  bool operator==(const LoggedState&) const = default;
};

// Draft names by state id, as kept in "labels.json".
using Labels = std::map<std::string, std::string>;

LoggedState log_row(const SavedState& state, const Labels& labels);
// The same, taking the state's fields over instead of copying them.
LoggedState log_row(SavedState&& state, const Labels& labels);
LoggedState log_row(const std::filesystem::path& project, const SavedState& state);
// Reads "labels.json" once; each state is released as soon as its row is made.
std::vector<LoggedState> log_rows(const std::filesystem::path& project, std::vector<SavedState> states);

nlohmann::json state_to_json(LoggedState row);
nlohmann::json states_to_json(std::span<const LoggedState> rows);
// The same, taking the rows' texts over (the rows are left empty).
nlohmann::json states_to_json(std::vector<LoggedState>&& rows);
void put_tabs_json(nlohmann::json& obj, std::span<const TabRef> tabs);
void put_cut_json(nlohmann::json& obj, const std::optional<LoggedCut>& cut);
// Puts "page" into a reply object: the page set-up's object, or null when there is none.
void put_page_setup_json(nlohmann::json& obj, const std::optional<presentation::PageSetup>& page);

// The draft names; a missing or unreadable file counts as none. Never fails.
Labels read_labels(const std::filesystem::path& project);
// Sets the trimmed name as the draft name of the state (not checked against the history).
void name_draft(const std::filesystem::path& project, std::string_view id, std::string_view name);

struct TabText {
  std::string name;
  std::string text;
};

// Every tab's text in manifest order; refuses a format newer than this build writes.
std::vector<TabText> tab_texts(const std::filesystem::path& project, std::string_view id);
// Texts read and checked, by their digest.
using TextsByDigest = std::map<std::string, std::string, std::less<>>;
// A loaded state's tabs in manifest order, for reading only the texts a caller needs; refuses as
// `tab_texts` does.
std::vector<TabRef> readable_tabs(SavedState&& state);
// The text stored under the digest as `tab_texts` gives it, read and checked only when `texts` does not
// hold it yet: states that share most of their texts read each once. Fails as store::get fails.
const std::string& text_once(const std::filesystem::path& project, const std::string& digest, TextsByDigest& texts);

// The outlines of stored texts compared with themselves: diff::unchanged_outline of the text stored
// under a digest, which is what a comparison shows of a tab whose digest is the same on both sides.
//
// Reading and checking every such text made a comparison of many tabs cost all of them, though only the
// changed ones need work. A stored object never changes, so its outline is kept, per project and
// digest, once its bytes have passed the store's digest check; a later request uses it while every file
// the object was read from still has the stamp it had when read (util::FileStamp: one look at each
// file's metadata, no read). A file replaced, rewritten, truncated, removed or turned into a link shows
// as damage again, as a fresh read would. Damage that leaves a file's stamp alone (a failing disk
// corrupting bytes in place) does not show in a comparison made from the memo; restoring, verifying and
// every read of the text itself still read and check the bytes. Files last changed in the clock tick of
// the read are not kept, since a change within the same tick could keep its stamp.
//
// Bounded by entries and by an estimate of the bytes held, the least recently used going first. Safe to
// use from several threads; no lock is held while files are read.
class OutlineMemo {
 public:
  OutlineMemo(std::size_t max_entries, std::size_t max_bytes);
  ~OutlineMemo();
  OutlineMemo(const OutlineMemo&) = delete;
  OutlineMemo& operator=(const OutlineMemo&) = delete;

  // diff::unchanged_outline of the text `text_once` would give for the digest. Fails as store::get
  // fails, and then keeps nothing for that object.
  diff::ParagraphDiff outline(const std::filesystem::path& project, std::string_view digest);
  // The same outline without a copy. While the memo keeps it, every call for the same project and
  // digest gives the same object (a caller may keep what it makes of it beside that object); a new
  // object means the outline was read afresh. Never changed once handed out.
  std::shared_ptr<const diff::ParagraphDiff> shared(const std::filesystem::path& project, std::string_view digest);

  std::size_t entries() const;
  std::size_t bytes() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The memo of this process, shared by every request.
OutlineMemo& outline_memo();
// Every tab of a state as name, kind and text, in the state's order. A text that cannot be read
// refuses the whole with the store's error, so a state rewritten from this never silently loses a
// tab; so does a state of a newer format than this build writes.
std::vector<TabToSave> tabs_to_save(const std::filesystem::path& project, const SavedState& state);
// The names of the manuscript tabs, in the state's order.
std::vector<std::string> manuscript_names(std::span<const TabRef> tabs);
// The first tab of that exact name with its text.
std::pair<TabRef, std::string> tab_text(const std::filesystem::path& project, std::span<const TabRef> tabs,
                                        std::string_view name);

// ---- Work chains -----------------------------------------------------------------------

// One link of a work's dated chain.
struct Entry {
  std::uint32_t format = kFormat;
  std::string work;
  std::optional<std::string> parent;  // id of the previous entry
  std::string text_hash;              // store name of the manuscript text
  std::uint64_t local_time_ms = 0;
  bool cut = false;
  std::optional<std::string> asserted;  // a time the caller asserts, kept unchanged

  bool operator==(const Entry&) const = default;
};

// The entry's exact bytes; its id is their SHA-256.
std::string write_chain_entry_json(const Entry& entry);
std::string chain_entry_id(const Entry& entry);

// "works/<work>" in the project, after checking the identity.
std::filesystem::path chain_dir(const std::filesystem::path& project, std::string_view work);

// The chain from its first entry following parent links, then entries off that path in
// listing order. No folder gives an empty chain; unreadable entry files are left out.
std::vector<Entry> load_chain(const std::filesystem::path& project, std::string_view work);

// Appends an entry after the chain's last one. Unchanged text is refused unless it is a cut.
Entry append_to_chain(const std::filesystem::path& project, std::string_view work, std::string_view text_hash, bool cut,
                      const std::optional<std::string>& asserted);

namespace detail {
// A stored text as readers take it: as read when it is well-formed UTF-8, else with each ill-formed
// sequence replaced.
std::string stored_text(std::string bytes);
// The ".json" files of a folder in listing order (the order decides ties). A folder that cannot
// be examined, a missing one in particular, has none; one that cannot be listed is an error.
std::vector<std::filesystem::path> json_files(const std::filesystem::path& dir);
}  // namespace detail

}  // namespace kestle::checkpoint
