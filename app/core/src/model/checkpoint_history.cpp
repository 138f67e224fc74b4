#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/bounded_lru.hpp"
#include "base/folder_watch.hpp"
#include "base/project_lock.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "model/canonical.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"
#include "model/store_memo.hpp"

namespace kestle::checkpoint {

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& project, std::string_view chunk) {
  return detail::stored_text(store::get(store::Store{project}, chunk));
}

}  // namespace

namespace detail {

std::string stored_text(std::string bytes) {
  // Nearly every stored text is well-formed: checked in bulk, it is kept as read.
  return util::is_utf8(bytes) ? std::move(bytes) : util::lossy_utf8(bytes);
}

std::vector<fs::path> json_files(const fs::path& dir) {
  std::error_code ec;
  const fs::file_status st = fs::status(dir, ec);
  if (ec || !fs::exists(st)) return {};
  std::vector<fs::path> out;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() == ".json") out.push_back(it->path());
  }
  if (ec) throw Error::from(ec);
  return out;
}

}  // namespace detail

// ---- History -----------------------------------------------------------------------------

namespace {

// What the history order needs of a state.
struct OrderKey {
  std::string id;
  std::optional<std::string> parent;
  std::uint64_t local_time_ms = 0;
};

OrderKey key_of(const SavedState& s) { return OrderKey{s.id, s.manifest.parent, s.manifest.local_time_ms}; }

// Each state's parent position in `keys`: kRoot for a root, keys.size() for a parent not in the
// history. The first of two equal ids is the one a parent names.
constexpr std::size_t kRoot = static_cast<std::size_t>(-1);

std::vector<std::size_t> parent_positions(std::span<const OrderKey* const> keys) {
  const std::size_t n = keys.size();
  std::unordered_map<std::string_view, std::size_t> position;
  position.reserve(n);
  for (std::size_t i = 0; i < n; ++i) position.emplace(keys[i]->id, i);
  std::vector<std::size_t> parent_of(n, kRoot);
  for (std::size_t i = 0; i < n; ++i) {
    if (!keys[i]->parent) continue;
    const auto p = position.find(*keys[i]->parent);
    parent_of[i] = p == position.end() ? n : p->second;
  }
  return parent_of;
}

// Positions into `keys` (given in listing order) in history order; see list(). Each state's
// children are listed once, in time order, by the position of their parent: a long history costs
// a few passes over its keys, not a sort of their ids.
std::vector<std::size_t> history_order(std::span<const OrderKey* const> keys) {
  const std::size_t n = keys.size();
  // Time order; listing order decides ties.
  std::vector<std::pair<std::uint64_t, std::size_t>> timed(n);
  for (std::size_t i = 0; i < n; ++i) timed[i] = {keys[i]->local_time_ms, i};
  std::sort(timed.begin(), timed.end());

  const std::vector<std::size_t> parent_of = parent_positions(keys);
  std::vector<std::size_t> first_child(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (parent_of[i] < n) ++first_child[parent_of[i] + 1];
  }
  for (std::size_t i = 0; i < n; ++i) first_child[i + 1] += first_child[i];
  // Children in time order, each parent's in one run.
  std::vector<std::size_t> children(first_child[n]);
  std::vector<std::size_t> filled(first_child.begin(), first_child.end() - 1);
  std::vector<std::size_t> stack;  // the roots in time order, the latest on top
  for (const auto& [time, i] : timed) {
    if (parent_of[i] == kRoot) {
      stack.push_back(i);
    } else if (parent_of[i] < n) {
      children[filled[parent_of[i]]++] = i;
    }
  }

  std::vector<std::size_t> order;
  order.reserve(n);
  std::vector<char> visited(n, 0);
  while (!stack.empty()) {
    const std::size_t i = stack.back();
    stack.pop_back();
    if (visited[i]) continue;
    visited[i] = 1;
    order.push_back(i);
    // Earliest child next.
    for (std::size_t c = first_child[i + 1]; c != first_child[i];) stack.push_back(children[--c]);
  }
  for (const auto& [time, i] : timed) {
    if (!visited[i]) order.push_back(i);
  }
  return order;
}

// The position of history_order(keys).back(), found without ordering the whole history: a save
// looks for the newest state each time, and ordering ten thousand states costs more than the save.
// States not reached from a root come after every tree in time order, so the latest of them is last;
// when there is none, the last tree is the earliest root's, and its DFS ends down the line of the
// latest children.
struct Last {
  std::size_t at;
  bool reached;  // its line of parents ends in a root
};

std::optional<Last> last_in_history(std::span<const OrderKey* const> keys) {
  const std::size_t n = keys.size();
  if (n == 0) return std::nullopt;
  const auto later = [&](std::size_t a, std::size_t b) {
    return std::pair(keys[a]->local_time_ms, a) > std::pair(keys[b]->local_time_ms, b);
  };

  const std::vector<std::size_t> parent_of = parent_positions(keys);

  // Whether each state's line of parents ends in a root; each line is walked once.
  constexpr char kUnknown = 0, kReached = 1, kUnreached = 2, kWalking = 3;
  std::vector<char> reach(n, kUnknown);
  std::vector<std::size_t> line;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t at = i;
    while (at < n && reach[at] == kUnknown) {
      reach[at] = kWalking;
      line.push_back(at);
      at = parent_of[at];
    }
    // A root ends the line reached; a missing parent, or a state met again on this walk, unreached.
    const char end = at == kRoot ? kReached : at == n || reach[at] == kWalking ? kUnreached : reach[at];
    for (std::size_t k : line) reach[k] = end;
    line.clear();
  }

  std::optional<std::size_t> last_unreached;
  std::optional<std::size_t> first_root;
  std::vector<std::size_t> latest_child(n, kRoot);
  for (std::size_t i = 0; i < n; ++i) {
    if (reach[i] == kUnreached) {
      if (!last_unreached || later(i, *last_unreached)) last_unreached = i;
    } else if (parent_of[i] == kRoot) {
      if (!first_root || later(*first_root, i)) first_root = i;
    } else if (std::size_t& c = latest_child[parent_of[i]]; c == kRoot || later(i, c)) {
      c = i;
    }
  }
  if (last_unreached) return Last{*last_unreached, false};
  std::size_t at = *first_root;
  while (latest_child[at] != kRoot) at = latest_child[at];
  return Last{at, true};
}

std::optional<SavedState> load_if_sound(const fs::path& project, const std::string& id) {
  try {
    return load(project, id);
  } catch (const Error& e) {
    // A damaged or foreign file must not hide the rest of the history.
    if (!is_damaged_or_missing(e)) throw;
    return std::nullopt;
  }
}

// The stems of the ".json" entries of a folder in listing order, as detail::json_files lists them
// but without a path or an allocation per entry: a save reads the whole history folder's listing.
// None when the folder does not exist.
struct Stems {
  std::string names;                   // the stems one after another
  std::vector<std::string_view> list;  // views into `names`
};

Stems json_stems(const fs::path& dir) {
  Stems out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    if (errno == ENOENT) return out;
    throw Error::from(std::error_code(errno, std::system_category()));
  }
  std::vector<std::size_t> ends;
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name.size() > 5 && name.ends_with(".json")) {
      out.names.append(name.substr(0, name.size() - 5));
      ends.push_back(out.names.size());
    }
  }
  const int error = errno;
  ::closedir(d);
  if (error != 0) throw Error::from(std::error_code(error, std::system_category()));
  out.list.reserve(ends.size());
  std::size_t start = 0;
  for (std::size_t end : ends) {
    out.list.push_back(std::string_view(out.names).substr(start, end - start));
    start = end;
  }
  return out;
}

// Stems looked up by the listing's views, without a string made for each.
struct StemHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The order keys of the states already read, per project folder. A checkpoint copy is named by
// the digest of the manifest it stands for and a manifest never changes, so a key read once
// stays true; only files not seen before are read. Files that failed to read are not kept and
// are tried again.
class KeyMemo {
 public:
  static constexpr std::size_t kFreshKept = 8;

  // The keys of the files named by `stems`, in that order, none in the place of a file that did
  // not read. The keys stay where they are for the life of the process (the memo never forgets a
  // key), so they are handed out by pointer. The states read for keys not known before are added
  // to `fresh` when they are few (a save's own state, or another window's): the first look at a
  // long history keeps none.
  std::vector<const OrderKey*> keys(const fs::path& project, std::span<const std::string_view> stems,
                                    std::vector<SavedState>& fresh) {
    const std::string folder = util::path_text(project);
    std::vector<const OrderKey*> out(stems.size(), nullptr);
    std::vector<std::size_t> unseen;
    {
      std::lock_guard lock(mutex_);
      auto& known = by_project_[folder];
      for (std::size_t i = 0; i < stems.size(); ++i) {
        if (auto k = known.find(stems[i]); k != known.end()) {
          out[i] = &k->second;
        } else {
          unseen.push_back(i);
        }
      }
    }
    std::vector<std::optional<OrderKey>> read(unseen.size());
    for (std::size_t u = 0; u < unseen.size(); ++u) {
      auto state = load_if_sound(project, std::string(stems[unseen[u]]));
      if (!state) continue;
      read[u] = key_of(*state);
      if (unseen.size() <= kFreshKept) fresh.push_back(std::move(*state));
    }
    if (!unseen.empty()) {
      std::lock_guard lock(mutex_);
      auto& known = by_project_[folder];
      for (std::size_t u = 0; u < unseen.size(); ++u) {
        if (read[u]) out[unseen[u]] = &known.emplace(read[u]->id, std::move(*read[u])).first->second;
      }
    }
    return out;
  }

 private:
  std::mutex mutex_;
  using Known = std::unordered_map<std::string, OrderKey, StemHash, std::equal_to<>>;
  std::unordered_map<std::string, Known> by_project_;
};

KeyMemo& key_memo() {
  static KeyMemo memo;
  return memo;
}

bool is_json_name(std::string_view name) { return name.size() > 5 && name.ends_with(".json"); }

// The newest state of each project looked at lately, kept with a watch on its history folder: a
// save adds one state after the newest, and reading a folder of ten thousand names to learn that
// costs more than the save. While the watch shows only new states that plainly come last (a
// child of the newest; a later one where the newest is not reached from a root), the newest is
// moved on without reading the folder. Anything else (a state removed, a branch, equal times, a
// lost watch) reads the whole folder as before, so the answer is always the whole history's.
class NewestMemo {
 public:
  static constexpr std::size_t kProjects = 8;

  // The newest state's id; none when the history is empty. States read on the way are added to
  // `fresh` as KeyMemo::keys does.
  std::optional<std::string> find(const fs::path& project, std::vector<SavedState>& fresh) {
    const std::shared_ptr<Watched> w = watched(util::path_text(project));
    std::lock_guard lock(w->mutex);
    if (w->watch && follow(*w, project, fresh)) return w->newest ? std::optional(w->newest->id) : std::nullopt;
    look(*w, project, fresh);
    return w->newest ? std::optional(w->newest->id) : std::nullopt;
  }

 private:
  struct Newest {
    std::string id;
    std::uint64_t local_time_ms;
    bool reached;
  };
  struct Watched {
    std::mutex mutex;
    std::unique_ptr<util::FolderWatch> watch;
    std::unordered_set<std::string, StemHash, std::equal_to<>> present;  // the stems in the folder
    std::vector<std::string> unread;  // stems whose files did not read, tried again at each look
    std::optional<Newest> newest;
  };

  std::shared_ptr<Watched> watched(const std::string& folder) {
    std::lock_guard lock(mutex_);
    if (std::shared_ptr<Watched> known = kept_.find(folder)) return known;
    auto made = std::make_shared<Watched>();
    kept_.put(folder, made, 1);
    return made;
  }

  // Reads the whole folder, a watch started first so that nothing after the reading is missed.
  static void look(Watched& w, const fs::path& project, std::vector<SavedState>& fresh) {
    const fs::path folder = project / "checkpoints";
    w.watch = util::FolderWatch::start(folder);
    w.present.clear();
    w.unread.clear();
    w.newest.reset();
    const Stems stems = json_stems(folder);
    const std::vector<const OrderKey*> in_place = key_memo().keys(project, stems.list, fresh);
    std::vector<const OrderKey*> keys;
    keys.reserve(in_place.size());
    for (std::size_t i = 0; i < in_place.size(); ++i) {
      if (in_place[i] != nullptr) {
        keys.push_back(in_place[i]);
      } else if (w.watch) {
        w.unread.emplace_back(stems.list[i]);
      }
    }
    if (w.watch) w.present.insert(stems.list.begin(), stems.list.end());
    if (const std::optional<Last> last = last_in_history(keys)) {
      const OrderKey& k = *keys[last->at];
      w.newest = Newest{k.id, k.local_time_ms, last->reached};
    }
  }

  // Moves the newest state on by what the watch tells; false when only reading the folder can tell.
  static bool follow(Watched& w, const fs::path& project, std::vector<SavedState>& fresh) {
    const std::optional<util::FolderWatch::Changes> changes = w.watch->changes();
    if (!changes) return false;
    for (const std::string& name : changes->removed) {
      if (is_json_name(name)) return false;
    }
    std::vector<std::string> candidates = std::move(w.unread);
    w.unread.clear();
    for (const std::string& name : changes->added) {
      if (!is_json_name(name)) continue;
      std::string stem = name.substr(0, name.size() - 5);
      if (w.present.insert(stem).second) candidates.push_back(std::move(stem));
    }
    if (candidates.empty()) return true;
    const std::vector<std::string_view> stems(candidates.begin(), candidates.end());
    const std::vector<const OrderKey*> keys = key_memo().keys(project, stems, fresh);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const OrderKey* k = keys[i];
      if (k == nullptr) {
        w.unread.push_back(candidates[i]);
        continue;
      }
      if (!w.newest || k->parent != w.newest->id) return false;
      if (w.newest->reached) {
        // The newest ends the walk down the latest children, so it had none: its child ends it now.
        w.newest = Newest{k->id, k->local_time_ms, true};
      } else if (k->local_time_ms > w.newest->local_time_ms) {
        // Not reached from a root either; the latest such state is the last of the history.
        w.newest = Newest{k->id, k->local_time_ms, false};
      } else if (k->local_time_ms == w.newest->local_time_ms) {
        return false;  // the folder's order decides between equal times
      }
    }
    return true;
  }

  std::mutex mutex_;
  // Bounded by number alone: a watch is one open handle, whatever the history's length.
  util::BoundedLru<std::string, Watched> kept_{kProjects, kProjects};
};

NewestMemo& newest_memo() {
  static NewestMemo memo;
  return memo;
}

// What a manifest holds, roughly: enough to keep a bound honest, not an exact count.
std::size_t manifest_bytes(const Manifest& m) {
  std::size_t n = sizeof(Manifest) + m.note.size() + m.doc_hash.size();
  for (const TabRef& t : m.tabs) n += sizeof(t) + t.name.size() + t.kind.size() + t.chunk.size() + t.role.size();
  // The looks are small beside the tabs; a sheet per tab at most.
  if (m.presentation) n += m.presentation->size() * 1024;
  return n;
}

// The newest state of the projects opened lately: every save, and every comparison or history
// request without a state named, starts from it. A state's id is its manifest's digest, so a
// manifest read once is kept while its object stands as it was read.
store::StoreMemo<SavedState>& latest_memo() {
  static store::StoreMemo<SavedState> memo(16, 4u << 20);
  return memo;
}

// States named by their ids: a comparison, a restore or an export reads the same few again and again.
store::StoreMemo<SavedState>& named_memo() {
  static store::StoreMemo<SavedState> memo(64, 8u << 20);
  return memo;
}

// The state `id` of the project, read through `memo`.
SavedState kept_state(store::StoreMemo<SavedState>& memo, const fs::path& project, std::string_view id) {
  std::string key = project.native();
  key += '\0';
  key += id;
  return *memo.get(
      std::move(key),
      [&](store::Seen& seen) {
        return SavedState{std::string(id), read_manifest(store::get(store::Store{project}, id, seen))};
      },
      [](const SavedState& s) { return manifest_bytes(s.manifest); });
}

}  // namespace

SavedState load(const fs::path& project, std::string_view id) { return kept_state(named_memo(), project, id); }

std::vector<SavedState> list(const fs::path& project) {
  std::vector<SavedState> states;
  for (const fs::path& file : detail::json_files(project / "checkpoints")) {
    if (auto state = load_if_sound(project, util::path_text(file.stem()))) states.push_back(std::move(*state));
  }
  std::vector<OrderKey> keys;
  keys.reserve(states.size());
  for (const SavedState& s : states) keys.push_back(key_of(s));
  std::vector<const OrderKey*> key_refs;
  key_refs.reserve(keys.size());
  for (const OrderKey& k : keys) key_refs.push_back(&k);
  const std::vector<std::size_t> order = history_order(key_refs);

  std::vector<std::optional<SavedState>> slots(std::make_move_iterator(states.begin()),
                                               std::make_move_iterator(states.end()));
  std::vector<SavedState> out;
  out.reserve(order.size());
  take_by_index(order, slots, [&](SavedState s) { out.push_back(std::move(s)); });
  return out;
}

std::optional<SavedState> latest(const fs::path& project) {
  std::vector<SavedState> fresh;
  const std::optional<std::string> newest = newest_memo().find(project, fresh);
  if (!newest) return std::nullopt;
  const std::string& id = *newest;
  // After a save the newest state is usually the one just read for its key.
  for (SavedState& s : fresh) {
    if (s.id == id) return std::move(s);
  }
  try {
    return kept_state(latest_memo(), project, id);
  } catch (const Error& e) {
    // Its manifest went from the store since it was first read: the history without it.
    if (!is_damaged_or_missing(e)) throw;
    std::vector<SavedState> all = list(project);
    if (all.empty()) return std::nullopt;
    return std::move(all.back());
  }
}

SavedState load_or_latest(const fs::path& project, const std::optional<std::string>& id) {
  if (id) return load(project, *id);
  std::optional<SavedState> last = latest(project);
  if (!last) throw Error(ErrorKind::NotFound, "no saved state yet");
  return std::move(*last);
}

// ---- Log rows ------------------------------------------------------------------------------

LoggedState log_row(SavedState&& state, const Labels& labels) {
  Manifest& m = state.manifest;
  LoggedState row{std::move(state.id), std::move(m.parent), std::move(m.doc_hash), std::move(m.note),
                  std::move(m.tabs),   m.local_time_ms,     std::nullopt,          std::move(m.page)};
  if (m.cut) {
    Cut& c = *m.cut;
    std::string name = "Unnamed draft";
    if (auto label = labels.find(row.id); label != labels.end()) {
      name = label->second;
    } else if (c.name) {
      name = std::move(*c.name);
    }
    row.cut = LoggedCut{std::move(name), std::move(c.asserted), c.imported, std::move(c.manuscript),
                        std::move(c.manuscript_hash)};
  }
  return row;
}

LoggedState log_row(const SavedState& state, const Labels& labels) {
  SavedState copy{state.id, {}};
  Manifest& m = copy.manifest;
  // Only what the row shows: the presentation stays behind.
  m.parent = state.manifest.parent;
  m.doc_hash = state.manifest.doc_hash;
  m.note = state.manifest.note;
  m.tabs = state.manifest.tabs;
  m.local_time_ms = state.manifest.local_time_ms;
  m.cut = state.manifest.cut;
  m.page = state.manifest.page;
  return log_row(std::move(copy), labels);
}

LoggedState log_row(const fs::path& project, const SavedState& state) {
  // Labels name drafts only: a state that is no cut shows none.
  return log_row(state, state.manifest.cut ? read_labels(project) : Labels{});
}

std::vector<LoggedState> log_rows(const fs::path& project, std::vector<SavedState> states) {
  const Labels labels = read_labels(project);
  std::vector<LoggedState> rows;
  rows.reserve(states.size());
  for (SavedState& s : states) {
    // Each state goes as its row is made: a long history is not held twice.
    SavedState taken = std::move(s);
    rows.push_back(log_row(std::move(taken), labels));
  }
  return rows;
}

namespace {

using util::ObjectBuilder;

nlohmann::json tab_value(TabRef&& t) {
  ObjectBuilder o;
  o.put("chunk", std::move(t.chunk)).put("kind", std::move(t.kind)).put("name", std::move(t.name));
  o.put("role", std::move(t.role));
  if (t.work) o.put("work", std::move(*t.work));
  return o.take();
}

nlohmann::json tabs_value(std::vector<TabRef>&& tabs) {
  nlohmann::json::array_t arr;
  arr.reserve(tabs.size());
  for (TabRef& t : tabs) arr.push_back(tab_value(std::move(t)));
  return nlohmann::json(std::move(arr));
}

nlohmann::json cut_value(std::optional<LoggedCut>&& cut) {
  if (!cut) return nullptr;
  ObjectBuilder o;
  o.put_opt("asserted", std::move(cut->asserted)).put("imported", cut->imported);
  o.put_opt("manuscript", std::move(cut->manuscript)).put_opt("manuscript_hash", std::move(cut->manuscript_hash));
  o.put("name", std::move(cut->name));
  return o.take();
}

}  // namespace

void put_tabs_json(nlohmann::json& obj, std::span<const TabRef> tabs) {
  obj["tabs"] = tabs_value(std::vector<TabRef>(tabs.begin(), tabs.end()));
}

void put_cut_json(nlohmann::json& obj, const std::optional<LoggedCut>& cut) {
  obj["cut"] = cut_value(std::optional<LoggedCut>(cut));
}

nlohmann::json state_to_json(LoggedState row) {
  ObjectBuilder o;
  o.put("cut", cut_value(std::move(row.cut))).put("doc_hash", std::move(row.doc_hash)).put("id", std::move(row.id));
  o.put("local_time_ms", row.local_time_ms).put("note", std::move(row.note));
  if (row.page) {
    o.put("page", presentation::page_setup_to_value(*row.page));
  } else {
    o.put("page", nullptr);
  }
  o.put_opt("parent", std::move(row.parent)).put("tabs", tabs_value(std::move(row.tabs)));
  return o.take();
}

nlohmann::json states_to_json(std::span<const LoggedState> rows) {
  nlohmann::json::array_t arr;
  arr.reserve(rows.size());
  for (const LoggedState& row : rows) arr.push_back(state_to_json(row));
  return nlohmann::json(std::move(arr));
}

nlohmann::json states_to_json(std::vector<LoggedState>&& rows) {
  nlohmann::json::array_t arr;
  arr.reserve(rows.size());
  for (LoggedState& row : rows) arr.push_back(state_to_json(std::move(row)));
  rows.clear();
  return nlohmann::json(std::move(arr));
}

// ---- Labels --------------------------------------------------------------------------------

Labels read_labels(const fs::path& project) {
  try {
    const std::string text = util::read_file(project / "labels.json");
    return util::json::read_text(text, util::json::read_string_map);
  } catch (const Error& e) {
    if (!is_damaged_or_missing(e)) throw;
    return {};
  }
}

void name_draft(const fs::path& project, std::string_view id, std::string_view name) {
  const util::ProjectLock lock(project);
  const std::string_view trimmed = canonical::detail::trim_white(name);
  if (trimmed.empty()) throw Error(ErrorKind::InvalidInput, "a draft needs a name");
  Labels labels = read_labels(project);
  labels.insert_or_assign(std::string(id), std::string(trimmed));
  util::json::Writer w(util::json::Layout::pretty);
  w.begin_object();
  for (const auto& [state, label] : labels) w.key(state).string(label);
  w.end_object();
  util::write_durably(project / "labels.json", w.take());
}

// ---- Tab texts -----------------------------------------------------------------------------

namespace {
void refuse_newer_format(const SavedState& state) {
  if (state.manifest.format > kFormat) {
    throw Error(ErrorKind::InvalidData, "checkpoint format v" + std::to_string(state.manifest.format) +
                                            " is newer than this build understands (v" + std::to_string(kFormat) +
                                            ") — refusing to guess. Update Kestle.");
  }
}
}  // namespace

std::vector<TabText> tab_texts(const fs::path& project, std::string_view id) {
  const SavedState state = load(project, id);
  refuse_newer_format(state);
  std::vector<TabText> out;
  out.reserve(state.manifest.tabs.size());
  for (const auto& t : state.manifest.tabs) out.push_back(TabText{t.name, read_text(project, t.chunk)});
  return out;
}

std::vector<TabRef> readable_tabs(SavedState&& state) {
  refuse_newer_format(state);
  return std::move(state.manifest.tabs);
}

const std::string& text_once(const fs::path& project, const std::string& digest, TextsByDigest& texts) {
  auto it = texts.find(digest);
  if (it == texts.end()) it = texts.emplace(digest, read_text(project, digest)).first;
  return it->second;
}

std::vector<TabToSave> tabs_to_save(const fs::path& project, const SavedState& state) {
  refuse_newer_format(state);
  std::vector<TabToSave> out;
  out.reserve(state.manifest.tabs.size());
  for (const TabRef& t : state.manifest.tabs) out.push_back({t.name, t.kind, read_text(project, t.chunk)});
  return out;
}

std::vector<std::string> manuscript_names(std::span<const TabRef> tabs) {
  std::vector<std::string> out;
  for (const TabRef& t : tabs) {
    if (t.is_manuscript()) out.push_back(t.name);
  }
  return out;
}

std::pair<TabRef, std::string> tab_text(const fs::path& project, std::span<const TabRef> tabs, std::string_view name) {
  auto t = std::find_if(tabs.begin(), tabs.end(), [&](const TabRef& t) { return t.name == name; });
  if (t != tabs.end()) return {*t, read_text(project, t->chunk)};
  std::string names;
  for (const auto& tab : tabs) {
    if (!names.empty()) names += ", ";
    names += tab.name;
    if (tab.is_manuscript()) names += " (manuscript)";
  }
  throw Error(ErrorKind::NotFound,
              "no tab named " + util::json::quoted_for_message(name) + ". This project has: " + names);
}

}  // namespace kestle::checkpoint
