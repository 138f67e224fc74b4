#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "model/canonical.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"

namespace kestle::checkpoint {

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& project, std::string_view chunk) {
  return util::lossy_utf8(store::get(store::Store{project}, chunk));
}

}  // namespace

namespace detail {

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

OrderKey key_of(const SavedState& s) {
  return OrderKey{s.id, s.manifest.parent, s.manifest.local_time_ms};
}

// Positions into `keys` (given in listing order) in history order; see list().
std::vector<std::size_t> history_order(const std::vector<OrderKey>& keys) {
  std::vector<std::size_t> by_time(keys.size());
  for (std::size_t i = 0; i < by_time.size(); ++i) by_time[i] = i;
  // Listing order decides ties.
  std::stable_sort(by_time.begin(), by_time.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a].local_time_ms < keys[b].local_time_ms; });

  std::vector<std::size_t> roots;
  std::unordered_map<std::string_view, std::vector<std::size_t>> children;
  for (std::size_t i : by_time) {
    const auto& parent = keys[i].parent;
    (parent ? children[*parent] : roots).push_back(i);
  }

  std::vector<std::size_t> order;
  order.reserve(keys.size());
  std::vector<char> visited(keys.size(), 0);
  std::vector<std::size_t> stack = roots;  // latest root on top
  while (!stack.empty()) {
    const std::size_t i = stack.back();
    stack.pop_back();
    if (visited[i]) continue;
    visited[i] = 1;
    order.push_back(i);
    if (auto c = children.find(keys[i].id); c != children.end()) {
      stack.insert(stack.end(), c->second.rbegin(), c->second.rend());  // earliest child next
    }
  }
  for (std::size_t i : by_time) {
    if (!visited[i]) order.push_back(i);
  }
  return order;
}

std::optional<SavedState> load_if_sound(const fs::path& project, const fs::path& file) {
  try {
    return load(project, util::path_text(file.stem()));
  } catch (const Error& e) {
    // A damaged or foreign file must not hide the rest of the history.
    if (!is_damaged_or_missing(e)) throw;
    return std::nullopt;
  }
}

// The order keys of the states already read, per project folder. A checkpoint copy is named by
// the digest of the manifest it stands for and a manifest never changes, so a key read once
// stays true; only files not seen before are read. Files that failed to read are not kept and
// are tried again.
class KeyMemo {
 public:
  std::vector<OrderKey> keys(const fs::path& project, const std::vector<fs::path>& files) {
    const std::string folder = util::path_text(project);
    std::vector<OrderKey> out;
    out.reserve(files.size());
    std::vector<std::size_t> unseen;
    {
      std::lock_guard lock(mutex_);
      auto& known = by_project_[folder];
      for (std::size_t i = 0; i < files.size(); ++i) {
        if (auto k = known.find(util::path_text(files[i].stem())); k != known.end()) {
          out.push_back(k->second);
        } else {
          out.push_back({});
          unseen.push_back(i);
        }
      }
    }
    std::vector<char> sound(files.size(), 1);
    for (std::size_t i : unseen) {
      if (auto state = load_if_sound(project, files[i])) {
        out[i] = key_of(*state);
      } else {
        sound[i] = 0;
      }
    }
    if (!unseen.empty()) {
      std::lock_guard lock(mutex_);
      auto& known = by_project_[folder];
      for (std::size_t i : unseen) {
        if (sound[i]) known.emplace(out[i].id, out[i]);
      }
    }
    std::vector<OrderKey> kept;
    kept.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (sound[i]) kept.push_back(std::move(out[i]));
    }
    return kept;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::unordered_map<std::string, OrderKey>> by_project_;
};

KeyMemo& key_memo() {
  static KeyMemo memo;
  return memo;
}

}  // namespace

std::vector<SavedState> list(const fs::path& project) {
  std::vector<SavedState> states;
  for (const fs::path& file : detail::json_files(project / "checkpoints")) {
    if (auto state = load_if_sound(project, file)) states.push_back(std::move(*state));
  }
  std::vector<OrderKey> keys;
  keys.reserve(states.size());
  for (const SavedState& s : states) keys.push_back(key_of(s));
  const std::vector<std::size_t> order = history_order(keys);

  std::vector<std::optional<SavedState>> slots(std::make_move_iterator(states.begin()),
                                               std::make_move_iterator(states.end()));
  std::vector<SavedState> out;
  out.reserve(order.size());
  take_by_index(order, slots, [&](SavedState s) { out.push_back(std::move(s)); });
  return out;
}

std::optional<SavedState> latest(const fs::path& project) {
  const std::vector<OrderKey> keys = key_memo().keys(project, detail::json_files(project / "checkpoints"));
  const std::vector<std::size_t> order = history_order(keys);
  if (order.empty()) return std::nullopt;
  try {
    return load(project, keys[order.back()].id);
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

LoggedState log_row(const SavedState& state, const Labels& labels) {
  const Manifest& m = state.manifest;
  LoggedState row{state.id, m.parent, m.doc_hash, m.note, m.tabs, m.local_time_ms, std::nullopt, m.page};
  if (m.cut) {
    const Cut& c = *m.cut;
    std::string name = "Unnamed draft";
    if (auto label = labels.find(state.id); label != labels.end()) {
      name = label->second;
    } else if (c.name) {
      name = *c.name;
    }
    row.cut = LoggedCut{std::move(name), c.asserted, c.imported, c.manuscript, c.manuscript_hash};
  }
  return row;
}

LoggedState log_row(const fs::path& project, const SavedState& state) { return log_row(state, read_labels(project)); }

std::vector<LoggedState> log_rows(const fs::path& project, std::vector<SavedState> states) {
  const Labels labels = read_labels(project);
  std::vector<LoggedState> rows;
  rows.reserve(states.size());
  for (const auto& s : states) rows.push_back(log_row(s, labels));
  return rows;
}

void put_tabs_json(nlohmann::json& obj, std::span<const TabRef> tabs) {
  nlohmann::json arr = nlohmann::json::array();
  for (const auto& t : tabs) {
    nlohmann::json tab = nlohmann::json::object();
    util::json_put_str(tab, "name", t.name);
    util::json_put_str(tab, "kind", t.kind);
    util::json_put_str(tab, "chunk", t.chunk);
    util::json_put_str(tab, "role", t.role);
    if (t.work) util::json_put_str(tab, "work", *t.work);
    arr.push_back(std::move(tab));
  }
  obj["tabs"] = std::move(arr);
}

void put_cut_json(nlohmann::json& obj, const std::optional<LoggedCut>& cut) {
  if (!cut) {
    obj["cut"] = nullptr;
    return;
  }
  nlohmann::json c = nlohmann::json::object();
  util::json_put_str(c, "name", cut->name);
  util::json_put_opt_str(c, "asserted", cut->asserted);
  util::json_put_bool(c, "imported", cut->imported);
  util::json_put_opt_str(c, "manuscript", cut->manuscript);
  util::json_put_opt_str(c, "manuscript_hash", cut->manuscript_hash);
  obj["cut"] = std::move(c);
}

nlohmann::json state_to_json(const LoggedState& row) {
  nlohmann::json obj = nlohmann::json::object();
  util::json_put_str(obj, "id", row.id);
  util::json_put_opt_str(obj, "parent", row.parent);
  util::json_put_str(obj, "doc_hash", row.doc_hash);
  util::json_put_str(obj, "note", row.note);
  put_tabs_json(obj, row.tabs);
  util::json_put_u64(obj, "local_time_ms", row.local_time_ms);
  put_cut_json(obj, row.cut);
  put_page_setup_json(obj, row.page);
  return obj;
}

nlohmann::json states_to_json(std::span<const LoggedState> rows) {
  nlohmann::json arr = nlohmann::json::array();
  for (const auto& row : rows) arr.push_back(state_to_json(row));
  return arr;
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

std::vector<TabText> tab_texts(const fs::path& project, std::string_view id) {
  const SavedState state = load(project, id);
  if (state.manifest.format > kFormat) {
    throw Error(ErrorKind::InvalidData, "checkpoint format v" + std::to_string(state.manifest.format) +
                                            " is newer than this build understands (v" + std::to_string(kFormat) +
                                            ") — refusing to guess. Update Kestle.");
  }
  std::vector<TabText> out;
  out.reserve(state.manifest.tabs.size());
  for (const auto& t : state.manifest.tabs) out.push_back(TabText{t.name, read_text(project, t.chunk)});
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
