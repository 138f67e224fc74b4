// The habit settings in "habits.json", their reply form, and the other books the analysis
// compares a draft with.
#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "base/error.hpp"
#include "base/side_file.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "model/checkpoint.hpp"
#include "model/projects.hpp"
#include "model/store.hpp"
#include "writing/habits.hpp"

namespace kestle::habits {
namespace {

namespace fs = std::filesystem;
namespace js = util::json;

// Settings live beside the project's other files under this name.
constexpr std::string_view kSettingsFile = "habits.json";
// Manuscripts with fewer words than this are left out of the books the draft is compared with.
constexpr std::uint64_t kOtherBookWords = 5000;

const js::Field<List> kListFields[] = {
    {"name", js::Presence::required, js::into<&List::name, js::read_string>},
    {"words", js::Presence::required, js::into<&List::words, js::list<js::read_string>>},
};
const js::Record<List> kList{"struct List", kListFields};

// All three keys may be absent, so an empty object reads as empty settings. A list inside must
// still carry both its name and its words.
const js::Field<Said> kSaidFields[] = {
    {"dismissed", js::Presence::defaulted, js::into<&Said::dismissed, js::read_string_map>},
    {"kept", js::Presence::defaulted, js::into<&Said::kept, js::list<js::read_string>>},
    {"lists", js::Presence::defaulted, js::into<&Said::lists, js::list<js::record<kList>>>},
};
const js::Record<Said> kSaid{"struct Said", kSaidFields};

// Any Error while reading becomes nullopt. Callers can then tell unreadable text apart from empty
// settings.
std::optional<Said> parse_settings(std::string_view text) {
  try {
    return js::read_text(text, [](js::Reader& r) { return js::read_record(r, kSaid); });
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Writes the same three keys that parse_settings reads, so a saved file loads back into the same
// Said.
std::string settings_text(const Said& said) {
  js::Writer w(js::Layout::pretty);
  w.begin_object().key("dismissed").begin_object();
  for (const auto& [key, why] : said.dismissed) w.key(key).string(why);
  w.end_object().key("kept").begin_array();
  for (const std::string& k : said.kept) w.string(k);
  w.end_array().key("lists").begin_array();
  for (const List& l : said.lists) {
    w.begin_object().key("name").string(l.name).key("words").begin_array();
    for (const std::string& word : l.words) w.string(word);
    w.end_array().end_object();
  }
  w.end_array().end_object();
  return w.take();
}

// Counts the words util::next_word yields. Here it serves only the kOtherBookWords threshold.
std::uint64_t word_count(std::string_view text) {
  std::uint64_t n = 0;
  util::Words words{text};
  while (util::next_word(words)) ++n;
  return n;
}

// The manuscripts of one project's latest state, read without creating anything in the folder.
void add_books(const fs::path& folder, std::optional<std::string_view> skip_tab, std::vector<std::string>& out) {
  // A project without a checkpoints folder, or one whose type can't be read, gives no books and
  // raises no error.
  std::error_code ec;
  if (!fs::is_directory(folder / "checkpoints", ec)) return;
  std::optional<checkpoint::SavedState> latest;
  try {
    // If reading the latest checkpoint throws, the whole project is skipped.
    latest = checkpoint::latest(folder);
  } catch (const Error&) {
    return;
  }
  if (!latest) return;
  const store::Store store{folder};
  for (const checkpoint::TabRef& tab : latest->manifest.tabs) {
    if (tab.role != checkpoint::kManuscript) continue;
    // skip_tab is set only for the draft's own project, so the draft is never compared with
    // itself.
    if (skip_tab && tab.name == *skip_tab) continue;
    std::string text;
    try {
      // A chunk whose read throws is skipped, and the project's other tabs are still read.
      text = util::lossy_utf8(store::get(store, tab.chunk));
    } catch (const Error&) {
      continue;
    }
    if (word_count(text) >= kOtherBookWords) out.push_back(std::move(text));
  }
}

}  // namespace

Said load_settings(const fs::path& project) { return util::load_side_file(project / kSettingsFile, parse_settings); }

void save_settings(const fs::path& project, const Said& said) {
  util::write_durably(project / kSettingsFile, settings_text(said));
}

// The unreadable-file check runs before the save. An existing habits.json that parse_settings
// rejects is therefore set aside rather than overwritten.
Said change_settings(const fs::path& project, const std::function<void(Said&)>& change) {
  Said said = load_settings(project);
  change(said);
  util::set_aside_unreadable(project / kSettingsFile,
                             [](std::string_view bytes) { return parse_settings(bytes).has_value(); });
  save_settings(project, said);
  return said;
}

// A reason sets or replaces the dismissal. nullopt removes it, and removing an absent key does
// nothing.
void set_dismissal(Said& said, std::string_view key, const std::optional<std::string>& why) {
  if (why) {
    said.dismissed[std::string(key)] = *why;
  } else {
    said.dismissed.erase(std::string(key));
  }
}

// Every earlier copy is removed first, so a word appears at most once and keep=false just drops
// it. Keeping a word also lifts a dismissal whose reason is "setting".
void keep_word(Said& said, std::string_view word, bool keep) {
  std::erase(said.kept, word);
  if (!keep) return;
  said.kept.emplace_back(word);
  const auto it = said.dismissed.find(std::string(word));
  if (it != said.dismissed.end() && is_setting_word(it->second)) said.dismissed.erase(it);
}

bool is_setting_word(const std::optional<std::string>& reason) { return reason && *reason == "setting"; }

nlohmann::json opt_string_value(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

nlohmann::json lists_to_value(std::span<const List> lists) {
  nlohmann::json out = nlohmann::json::array();
  for (const List& l : lists) {
    nlohmann::json o = nlohmann::json::object();
    util::json_put_str(o, "name", l.name);
    util::json_put_str_list(o, "words", l.words);
    out.push_back(std::move(o));
  }
  return out;
}

// The reply carries the same three keys as the file, with dismissals as a string map.
nlohmann::json settings_to_value(const Said& said) {
  nlohmann::json out = nlohmann::json::object();
  nlohmann::json dismissed = nlohmann::json::object();
  for (const auto& [key, why] : said.dismissed) util::json_put_str(dismissed, key, why);
  out["dismissed"] = std::move(dismissed);
  util::json_put_str_list(out, "kept", said.kept);
  out["lists"] = lists_to_value(said.lists);
  return out;
}

std::vector<std::string> other_books_text(const fs::path& project, std::string_view tab) {
  // The projects are found by their "project.json" alone: summarising them would open their
  // stores and create folders there. Their order does not matter, as the comparison sums over all.
  std::vector<fs::path> folders;
  std::error_code ec;
  // A listing error ends the scan with the folders found so far. An entry whose type can't be read
  // counts as no folder.
  for (fs::directory_iterator it(projects::root(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec) && projects::read_meta(it->path())) folders.push_back(it->path());
  }
  // Sorting makes the returned order of books the same from run to run.
  std::sort(folders.begin(), folders.end());
  auto same = [&](const fs::path& f) { return projects::same_path(f, project); };
  // The draft's own project is added even when the root scan didn't find it, so its other
  // manuscripts still count.
  if (std::none_of(folders.begin(), folders.end(), same)) folders.push_back(project);
  std::vector<std::string> out;
  for (const fs::path& folder : folders) {
    // Only in the draft's own project is the draft's tab skipped; tabs of the same name in other
    // projects are kept.
    add_books(folder, same(folder) ? std::optional<std::string_view>(tab) : std::nullopt, out);
  }
  return out;
}

}  // namespace kestle::habits
