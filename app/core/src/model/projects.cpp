/*
 * Manages the folders that hold projects under one projects root. It finds that root from the
 * environment, reads and writes each folder's project.json record, and creates, renames, archives,
 * attributes, checks, lists and deletes projects. Renaming, archiving and setting the author each
 * take the project lock, write the record durably and answer with a fresh summary. A summary joins
 * the record, or defaults drawn from the folder's name, with counts taken from the saved states.
 * Creation claims a folder named by slug, adding -2, -3 and so on until mkdir succeeds. Deletion
 * removes only folders directly inside the root, working through descriptors that never follow
 * links.
 */
#include "model/projects.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "base/error.hpp"
#include "base/project_lock.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "model/canonical.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"
#include "search/index.hpp"

namespace kestle::projects {

namespace fs = std::filesystem;
namespace json = util::json;

namespace {

// Counted in characters as next_char steps through the text, not in bytes.
constexpr std::size_t kMaxNameChars = 1000;

constexpr std::string_view kMetaFile = "project.json";
constexpr std::size_t kSlugChars = 48;

// The value of an environment variable when it is set and valid UTF-8.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  // A value that lossy conversion would change holds invalid bytes. It counts as unset, so the
  // caller falls through to its next source.
  if (util::lossy_utf8(text) != text) return std::nullopt;
  return text;
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The last named component, as a path's file name is usually meant: "a/b/" and "a/b/." name
// "b"; "/", "." and "a/.." name nothing.
std::optional<std::string> last_component(const fs::path& path) {
  std::optional<fs::path> last;
  for (const fs::path& part : path) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  if (!last || *last == ".." || *last == path.root_path() || *last == path.root_directory()) return std::nullopt;
  return util::path_text(*last);
}

ProjectMeta default_meta(const fs::path& folder) {
  // A folder with no usable record is named after its last component, or "untitled" when it has
  // none. Such a folder has created_ms 0 and is not archived.
  return ProjectMeta{last_component(folder).value_or("untitled"), 0, false, std::nullopt};
}

// name and created_ms must be present, archived takes its default when absent, and author may be
// left out. write_project_meta writes the same keys, with author only when it is set.
const json::Field<ProjectMeta> kMetaFields[] = {
    {"name", json::Presence::required, json::into<&ProjectMeta::name, json::read_string>},
    {"created_ms", json::Presence::required, json::into<&ProjectMeta::created_ms, util::json_read_u64>},
    {"archived", json::Presence::defaulted, json::into<&ProjectMeta::archived, json::read_bool>},
    {"author", json::Presence::optional, json::into<&ProjectMeta::author, json::read_string>},
};
const json::Record<ProjectMeta> kMetaRecord{"struct ProjectMeta", kMetaFields};

void write_meta(const fs::path& folder, const ProjectMeta& meta) {
  util::write_durably(folder / kMetaFile, write_project_meta(meta));
}

std::string trimmed(std::string_view text) { return std::string(canonical::detail::trim_white(text)); }

std::string trimmed_name(std::string_view name) {
  std::string out = trimmed(name);
  if (out.empty()) throw Error(ErrorKind::InvalidInput, "a project needs a name");
  // Every listing carries the name: a longer one is no title and would slow every listing down.
  std::size_t chars = 0;
  // Counting stops one past the limit, so a huge name is never walked to its end. A
  // 1,000-character name ends with chars at 1,000 and passes; a 1,001st character makes chars
  // 1,001 and fails.
  for (std::size_t at = 0; at < out.size() && chars <= kMaxNameChars; ++chars) at = util::next_char(out, at).second;
  if (chars > kMaxNameChars) throw Error(ErrorKind::InvalidInput, "a project name can be at most 1,000 characters");
  return out;
}

[[noreturn]] void not_a_project(const fs::path& folder) {
  throw Error(ErrorKind::InvalidInput, util::path_text(folder) + " is not a Kestle project");
}

// Fills the counts from the saved states; the last one in history order is the project as it
// was last saved. A tab whose text is gone counts nothing.
void count_saved_states(const fs::path& folder, ProjectSummary& out) {
  const store::Store store = store::open(folder);
  const std::vector<checkpoint::SavedState> states = checkpoint::list(folder);
  // checkpoints counts every saved state, and cuts counts those whose manifest carries a cut. With
  // no states, updated_ms and words stay as the caller set them.
  out.checkpoints = states.size();
  out.cuts = static_cast<std::uint64_t>(
      std::count_if(states.begin(), states.end(), [](const auto& s) { return s.manifest.cut.has_value(); }));
  if (states.empty()) return;
  const checkpoint::Manifest& last = states.back().manifest;
  out.updated_ms = last.local_time_ms;
  std::uint64_t words = 0;
  for (const checkpoint::TabRef& tab : last.tabs) {
    try {
      // Words are summed over the last state's tab texts as read from the store. A damaged or
      // missing text adds nothing; other errors propagate.
      words += util::count_words(store::get(store, tab.chunk));
    } catch (const Error& e) {
      if (!is_damaged_or_missing(e)) throw;
    }
  }
  out.words = words;
}

// Lower-case letters and digits of one character; empty when it is neither.
std::string slug_piece(UChar32 c) {
  if (!util::is_alphanumeric(static_cast<char32_t>(c))) return {};
  std::array<UChar, 2> in{};
  int32_t in_len = 0;
  // slug only passes values up to 0x10FFFF, so the unchecked append fits the two-unit buffer,
  // which holds at most a surrogate pair.
  U16_APPEND_UNSAFE(in.data(), in_len, c);
  std::array<UChar, 8> lower{};
  UErrorCode status = U_ZERO_ERROR;
  // One character alone, so no context (such as a final sigma) changes its mapping.
  const int32_t len = u_strToLower(lower.data(), lower.size(), in.data(), in_len, "", &status);
  std::string out;
  // If lowering fails, for instance because the result is longer than the buffer, the character is
  // kept as it is.
  if (U_FAILURE(status)) {
    icu::UnicodeString(c).toUTF8String(out);
    return out;
  }
  icu::UnicodeString(lower.data(), len).toUTF8String(out);
  return out;
}

// Makes the folder by itself (its parents already exist), so two creations that race for one
// name never share a folder: whoever loses moves on to the next number.
bool make_folder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  // EEXIST tells create to try the next numbered name. Any other failure is raised.
  if (errno == EEXIST) return false;
  throw Error::os(errno);
}

using util::Fd;

// Removes everything inside the open folder: links and files are unlinked, folders are opened
// without following links, emptied the same way and removed. Fails with the first error.
void remove_contents(int dir) {
  // Every name is gathered before anything is removed, so the listing never runs while the folder
  // changes.
  std::vector<std::string> names;
  {
    // fdopendir takes over the descriptor it is given, and closedir closes it. A duplicate is
    // handed over so that dir stays open for the unlinks below.
    DIR* listing = ::fdopendir(::dup(dir));
    if (listing == nullptr) throw Error::os(errno);
    // readdir returns null both at the end and on error. Clearing errno beforehand tells the two
    // apart.
    errno = 0;
    while (const dirent* e = ::readdir(listing)) {
      const std::string_view n = e->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
    }
    const int err = errno;
    ::closedir(listing);
    if (err != 0) throw Error::os(err);
  }
  for (const std::string& n : names) {
    struct stat st {};
    // Checking without following links means a link to a folder is unlinked as a link, never
    // emptied. An entry that vanished since the listing is skipped.
    if (::fstatat(dir, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      throw Error::os(errno);
    }
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW makes the open fail if the name became a link after the check, so the removal
      // stops with an error instead of descending into it.
      const Fd sub(::openat(dir, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.get() < 0) throw Error::os(errno);
      remove_contents(sub.get());
      if (::unlinkat(dir, n.c_str(), AT_REMOVEDIR) != 0) throw Error::os(errno);
    } else if (::unlinkat(dir, n.c_str(), 0) != 0 && errno != ENOENT) {
      throw Error::os(errno);
    }
  }
}

}  // namespace

fs::path root() {
  // KESTLE_HOME names the projects folder itself. The other sources name a data folder that gets
  // Kestle/projects beneath it, and XDG_DATA_HOME is used only when absolute.
  if (auto home = env_text("KESTLE_HOME")) return fs::path(*home);
  fs::path base;
  if (auto appdata = env_text("APPDATA")) {
    base = *appdata;
  } else if (auto data = env_text("XDG_DATA_HOME"); data && fs::path(*data).is_absolute()) {
    base = *data;
  } else {
    base = util::home_dir() / ".local/share";
  }
  fs::path kestle = base / "Kestle/projects";
  // When Kestle/projects does not exist but the other projects folder under the same base does,
  // that folder is returned. Otherwise the Kestle path is returned even when it is missing.
  if (!util::path_exists(kestle)) {
    fs::path dovrin = base / "Dovrin/projects";
    if (util::path_exists(dovrin)) return dovrin;
  }
  return kestle;
}

std::optional<ProjectMeta> read_meta(const fs::path& folder) {
  // Any Error counts as no record, whether the file is missing, unreadable or malformed.
  try {
    const std::string text = util::read_file(folder / kMetaFile);
    return json::read_text(text, [](json::Reader& r) { return json::read_record(r, kMetaRecord); });
  } catch (const Error&) {
    return std::nullopt;
  }
}

ProjectMeta meta_or_default(const fs::path& folder) {
  if (auto meta = read_meta(folder)) return std::move(*meta);
  return default_meta(folder);
}

std::string write_project_meta(const ProjectMeta& meta) {
  json::Writer w(json::Layout::pretty);
  w.begin_object();
  w.key("name").string(meta.name);
  w.key("created_ms").u64(meta.created_ms);
  w.key("archived").boolean(meta.archived);
  if (meta.author) w.key("author").string(*meta.author);
  return w.end_object().take();
}

ProjectSummary summary(const fs::path& folder) {
  ProjectMeta meta = meta_or_default(folder);
  ProjectSummary out;
  // The id is the folder's last component, or empty when it has none.
  out.id = last_component(folder).value_or("");
  out.name = std::move(meta.name);
  out.path = util::path_text(folder);
  out.created_ms = meta.created_ms;
  out.archived = meta.archived;
  out.author = std::move(meta.author);
  // Counts go into a copy. A failure part-way then answers with the record's fields and the error
  // text only, never with half-filled counts.
  ProjectSummary counted = out;
  try {
    count_saved_states(folder, counted);
  } catch (const Error& e) {
    out.error = e.text();
    return out;
  }
  return counted;
}

bool is_managed(const fs::path& projects_root, const fs::path& folder) {
  std::error_code ec;
  const fs::path canonical_root = fs::canonical(projects_root, ec);
  // A path that cannot be resolved, such as one that does not exist, is never managed.
  if (ec) return false;
  const fs::path canonical_folder = fs::canonical(folder, ec);
  if (ec) return false;
  // Only a folder directly inside the resolved root is managed. Links are resolved first, so a
  // link in the root pointing elsewhere is judged by its target.
  if (canonical_folder == canonical_folder.root_path()) return false;  // has no parent
  return canonical_folder.parent_path() == canonical_root;
}

// The comparison is lexical, so no link or dot part is resolved and "a/b" differs from "a/./b".
bool same_path(const fs::path& a, const fs::path& b) { return a.compare(b) == 0; }

std::vector<ProjectSummary> list() {
  const fs::path folder = root();
  std::vector<ProjectSummary> out;
  // A missing root lists nothing rather than failing.
  if (!util::path_exists(folder)) return out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) throw Error::from(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw Error::from(ec);
    const fs::path path = folder / it->path().filename();
    // Entries that are not folders, or that lack a readable record, are skipped.
    if (!is_folder(path) || !read_meta(path)) continue;
    out.push_back(summary(path));
  }
  if (ec) throw Error::from(ec);
  sort_by_recent(out);
  return out;
}

void sort_by_recent(std::vector<ProjectSummary>& projects) {
  // Newest first, by the later of last save and creation: created 3 and updated 9 sorts ahead of
  // created 5 and updated 0. The sort is stable, so ties keep their listing order.
  std::stable_sort(projects.begin(), projects.end(), [](const ProjectSummary& a, const ProjectSummary& b) {
    return std::max(a.updated_ms, a.created_ms) > std::max(b.updated_ms, b.created_ms);
  });
}

std::string slug(std::string_view name) {
  std::string out;
  bool dash = false;
  std::size_t at = 0;
  // A run of other characters collapses into one dash, and no dash goes at the start. "  My Novel:
  // Part 2!" gives "my-novel-part-2-", and the loop below drops the trailing dash.
  while (at < name.size()) {
    const auto [c, next] = canonical::detail::next_char(name, at);
    at = next;
    // A decoded value above 0x10FFFF is treated like any other separator.
    std::string piece = c <= 0x10FFFF ? slug_piece(static_cast<UChar32>(c)) : std::string();
    if (!piece.empty()) {
      out += piece;
      dash = false;
    } else if (!dash && !out.empty()) {
      out += '-';
      dash = true;
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  static constexpr std::array<std::string_view, 6> kReserved{"con", "prn", "aux", "nul", "com1", "lpt1"};
  // Compared before shortening, so only a slug that is exactly one of these words is replaced.
  if (out.empty() || std::find(kReserved.begin(), kReserved.end(), out) != kReserved.end()) return "untitled";
  return index::first_chars(out, kSlugChars);
}

ProjectSummary create(std::string_view name) {
  std::string display = trimmed_name(name);
  const fs::path projects_root = root();
  std::error_code ec;
  fs::create_directories(projects_root, ec);
  if (ec) throw Error::from(ec);
  const std::string base = slug(display);
  fs::path folder = projects_root / base;
  // If "notes" is taken, "notes-2" is tried, then "notes-3", each claimed by its own mkdir. Two
  // racing creations therefore never end up in one folder.
  for (std::uint64_t n = 2; !make_folder(folder); ++n) folder = projects_root / (base + "-" + std::to_string(n));
  write_meta(folder, ProjectMeta{std::move(display), util::now_ms(), false, std::nullopt});
  store::open(folder);
  return summary(folder);
}

ProjectSummary rename(const fs::path& folder, std::string_view name) {
  util::check_path_fits(folder);
  // The lock is held until return, covering the read, the write and the summary.
  const util::ProjectLock lock(folder);
  std::string display = trimmed_name(name);
  // A folder without a readable record gets one built from the defaults, so renaming does not
  // refuse a missing record.
  ProjectMeta meta = meta_or_default(folder);
  meta.name = std::move(display);
  write_meta(folder, meta);
  return summary(folder);
}

ProjectSummary set_archived(const fs::path& folder, bool archived) {
  util::check_path_fits(folder);
  const util::ProjectLock lock(folder);
  std::optional<ProjectMeta> meta = read_meta(folder);
  // Unlike rename, archiving requires an existing record.
  if (!meta) not_a_project(folder);
  meta->archived = archived;
  write_meta(folder, *meta);
  return summary(folder);
}

ProjectSummary set_author(const fs::path& folder, std::string_view author) {
  util::check_path_fits(folder);
  const util::ProjectLock lock(folder);
  // A folder of saved states without its record still counts: it gains one named after it.
  std::optional<ProjectMeta> meta = read_meta(folder);
  if (!meta && !is_folder(folder / "checkpoints")) not_a_project(folder);
  if (!meta) meta = default_meta(folder);
  std::string name = trimmed(author);
  // An author that is blank after trimming is cleared, not stored as empty.
  meta->author = name.empty() ? std::nullopt : std::optional<std::string>(std::move(name));
  write_meta(folder, *meta);
  return summary(folder);
}

void delete_project(const fs::path& folder) {
  util::check_path_fits(folder);
  // is_managed below compares resolved paths, under which "root/x/../p" would pass. Paths with dot
  // parts are refused here first.
  for (const fs::path& part : folder) {
    if (part == "." || part == "..") {
      throw Error(ErrorKind::InvalidInput,
                  util::path_text(folder) + " goes through \".\" or \"..\"; name the project's folder by its own path");
    }
  }
  const fs::path projects_root = root();
  if (!is_managed(projects_root, folder)) {
    throw Error(ErrorKind::InvalidInput, "Kestle will only delete projects kept in its own projects folder (" +
                                             util::path_text(projects_root) + "). " + util::path_text(folder) +
                                             " is somewhere else, so it has to be removed with the file manager.");
  }
  // From here on the folder is reached only through descriptors opened without following links,
  // so swapping it (or anything in it) for a link cannot lead the removal anywhere else.
  std::string text = folder.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // Dropping trailing separators keeps the file name the folder's own: "/r/p/" gives parent "/r"
  // and name "p".
  const fs::path path(text);
  // A bare name has no parent path, so it is reached through the working folder.
  const fs::path parent_path = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string name = path.filename().native();
  const Fd parent(::open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0) throw Error::os(errno);
  struct stat st {};
  if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) throw Error::os(errno);
  // Anything that is not a folder, a link included, gives -1 without opening anything. It is then
  // reported as not a directory.
  const Fd dir(
      S_ISDIR(st.st_mode) ? ::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1);
  if (dir.get() < 0) throw Error(ErrorKind::InvalidInput, util::path_text(folder) + " is not a directory");
  remove_contents(dir.get());
  // The emptied folder is removed last, through the same parent descriptor.
  if (::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) != 0) throw Error::os(errno);
}

ProjectCheck check(std::string_view path_text) {
  const fs::path path(path_text);
  ProjectCheck out;
  out.path = std::string(path_text);
  out.exists = util::path_exists(path);
  const bool folder = is_folder(path);
  out.is_project = folder && read_meta(path).has_value();
  out.managed = out.exists && is_managed(root(), path);
  // A path that is a project gets no reason. Any other path gets exactly one: gone, a folder
  // without a record, or a file.
  if (!out.exists) {
    out.why = "There is nothing at " + out.path + " any more.";
  } else if (folder && !out.is_project) {
    out.why = out.path + " is not a Kestle project \u2014 it has no project.json. Nothing has been written to it.";
  } else if (!folder) {
    out.why = out.path + " is a file. A project is a folder.";
  }
  // info is filled only for a project. It may carry an error text when the saved states could not
  // be counted.
  if (out.is_project) out.info = summary(path);
  return out;
}

}  // namespace kestle::projects
