#include "model/working.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/error.hpp"
#include "base/project_lock.hpp"
#include "base/util.hpp"

namespace kestle::working {

namespace fs = std::filesystem;
namespace json = util::json;

namespace {

constexpr std::string_view kFile = "working.json";

template <json::CompactText (*read_tabs)(json::Reader&)>
const json::Field<WorkingCopy> kFieldsWith[] = {
    {"head", json::Presence::optional, json::into<&WorkingCopy::head, json::read_string>},
    {"saved_ms", json::Presence::required, json::into<&WorkingCopy::saved_ms, util::json_read_u64>},
    {"tabs", json::Presence::required, json::into<&WorkingCopy::tabs, read_tabs>},
};
constexpr auto& kFields = kFieldsWith<json::read_compact>;

// The page sends every tab with every save of the copy, mostly as it sent them the last time.
json::CompactText read_sent_tabs(json::Reader& r) {
  static json::KnownElements known(16u << 20);
  return known.read(r);
}

}  // namespace

const json::Record<WorkingCopy> kWorkingCopyRecord{"struct WorkingCopy", kFields};
const json::Record<WorkingCopy> kSentWorkingCopyRecord{"struct WorkingCopy", kFieldsWith<read_sent_tabs>};

std::size_t match_working_copy_field(std::string_view name) {
  std::size_t i = 0;
  while (i < std::size(kFields) && kFields[i].name != name) ++i;
  return i;
}

namespace {

// The members before the tabs, from the opening brace to the key "tabs".
void write_before_tabs(json::Writer& w, const WorkingCopy& copy) {
  w.begin_object().key("head");
  if (copy.head) {
    w.string(*copy.head);
  } else {
    w.null();
  }
  w.key("saved_ms").u64(copy.saved_ms).key("tabs");
}

void check_before_saving(const fs::path& project, const WorkingCopy& copy) {
  if (!util::path_exists(project / "project.json") && !util::path_exists(project / "checkpoints")) {
    throw Error(ErrorKind::InvalidInput, util::path_text(project) + " is not a project");
  }
  if (!copy.tabs.text.starts_with('[')) throw Error(ErrorKind::InvalidInput, "tabs must be a list");
}

// Writes the copy's text under the project's lock: a clear must not come between reading a copy
// and removing it.
void store_text(const fs::path& project, std::string_view text) {
  const util::ProjectLock lock(project);
  util::write_durably(project / kFile, text);
}

}  // namespace

std::string working_copy_json(const WorkingCopy& copy) {
  json::Writer w(json::Layout::compact);
  // A copy of a whole book: room for all of it at once.
  w.reserve(64 + (copy.head ? copy.head->size() : 0) + copy.tabs.text.size());
  write_before_tabs(w, copy);
  return w.value(copy.tabs).end_object().take();
}

void save(const fs::path& project, const WorkingCopy& copy) {
  check_before_saving(project, copy);
  store_text(project, working_copy_json(copy));
}

void save(const fs::path& project, WorkingCopy&& copy) {
  check_before_saving(project, copy);
  // The text of a record whose tabs are null, cut before the null: what goes before the tabs.
  json::Writer w(json::Layout::compact);
  write_before_tabs(w, copy);
  std::string before = w.null().end_object().take();
  before.resize(before.size() - std::string_view("null}").size());
  std::string& text = copy.tabs.text;
  if (text.capacity() < before.size() + text.size() + 1) {
    store_text(project, working_copy_json(copy));
    return;
  }
  // The book is moved up by the few bytes before it rather than copied into new memory: fresh
  // pages cost more than the bytes.
  text.insert(0, before);
  text += '}';
  store_text(project, text);
}

std::optional<WorkingCopy> load(const fs::path& project) {
  std::string text;
  try {
    text = util::read_file(project / kFile);
  } catch (const Error& e) {
    if (e.os_code() == ENOENT) return std::nullopt;
    throw;
  }
  try {
    return json::read_text(text, [](json::Reader& r) { return json::read_record(r, kWorkingCopyRecord); });
  } catch (const Error& e) {
    throw Error(e.kind(), std::string(kFile) + ": " + e.text());
  }
}

bool clear(const fs::path& project, std::uint64_t upto_ms) {
  // A copy saved after the one read must not be the one removed.
  const util::ProjectLock lock(project);
  const std::optional<WorkingCopy> copy = load(project);
  if (!copy || copy->saved_ms > upto_ms) return false;
  if (::unlink((project / kFile).c_str()) != 0) throw Error::os(errno);
  return true;
}

}  // namespace kestle::working
