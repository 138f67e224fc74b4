/*
 * Clears what killed processes leave in a project: temporary files named ".{name}.{pid}.{n}.tmp"
 * whose writer no longer runs, and prefixed folders older than a given age. writer_of reads the
 * process id from the end of a name, running probes that process, and remove_orphaned_temp_files
 * joins the two over a recursive walk. Every filesystem call takes an error_code, so a failure
 * skips one entry or ends the walk early instead of throwing.
 */
#include "base/leftovers.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

namespace kestle::util {
namespace {

namespace fs = std::filesystem;

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The writer's process id of a temporary file name, or none when the name is not one.
std::optional<pid_t> writer_of(std::string_view name) {
  // Parsed from the end, for example ".notes.json.4242.7.tmp": drop ".tmp", take "7" as the
  // counter, leave ".notes.json.4242", then take "4242" as the process id.
  if (name.size() < 8 || name.front() != '.' || !name.ends_with(".tmp")) return std::nullopt;
  name.remove_suffix(4);
  const std::size_t counter = name.rfind('.');
  if (counter == std::string_view::npos || !all_digits(name.substr(counter + 1))) return std::nullopt;
  name = name.substr(0, counter);
  const std::size_t pid = name.rfind('.');
  // pid == 0 refuses a name with nothing before the id; size - pid counts the dot as well, so more
  // than 11 means an id of over ten digits.
  if (pid == std::string_view::npos || pid == 0 || !all_digits(name.substr(pid + 1)) || name.size() - pid > 11) {
    return std::nullopt;
  }
  return static_cast<pid_t>(std::strtol(std::string(name.substr(pid + 1)).c_str(), nullptr, 10));
}

// Signal 0 only checks that the process exists; EPERM means it exists under another user, so it
// counts as running, and errno is read only when kill failed.
bool running(pid_t pid) { return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

std::size_t remove_orphaned_temp_files(const fs::path& folder) {
  std::size_t removed = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    // is_regular_file follows links, so links to files are skipped by the second test.
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    const std::optional<pid_t> pid = writer_of(it->path().filename().native());
    if (!pid || running(*pid)) continue;
    std::error_code rm_ec;
    if (fs::remove(it->path(), rm_ec)) ++removed;
  }
  return removed;
}

std::size_t remove_old_folders(const fs::path& parent, std::string_view prefix, std::chrono::seconds age) {
  std::size_t removed = 0;
  std::error_code ec;
  const auto cutoff = fs::file_time_type::clock::now() - age;
  for (fs::directory_iterator it(parent, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!it->path().filename().native().starts_with(prefix)) continue;
    std::error_code e;
    // symlink_status does not follow links, so a link to a folder is never emptied.
    if (it->symlink_status(e).type() != fs::file_type::directory || e) continue;
    const auto changed = fs::last_write_time(it->path(), e);
    // A folder changed after the cutoff is kept: with an age of one day, a folder written two
    // hours ago stays.
    if (e || changed > cutoff) continue;
    fs::remove_all(it->path(), e);
    if (!e) ++removed;
  }
  return removed;
}

}  // namespace kestle::util
