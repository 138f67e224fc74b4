#include "model/working.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/error.hpp"
#include "base/util.hpp"

namespace kestle::working {

namespace fs = std::filesystem;
namespace json = util::json;

namespace {

constexpr std::string_view kFile = "working.json";

const json::Field<WorkingCopy> kFields[] = {
    {"head", json::Presence::optional, json::into<&WorkingCopy::head, json::read_string>},
    {"saved_ms", json::Presence::required, json::into<&WorkingCopy::saved_ms, util::json_read_u64>},
    {"tabs", json::Presence::required, json::into<&WorkingCopy::tabs, json::read_raw>},
};

}  // namespace

const json::Record<WorkingCopy> kWorkingCopyRecord{"struct WorkingCopy", kFields};

std::size_t match_working_copy_field(std::string_view name) {
  std::size_t i = 0;
  while (i < std::size(kFields) && kFields[i].name != name) ++i;
  return i;
}

std::string working_copy_json(const WorkingCopy& copy) {
  json::Writer w(json::Layout::compact);
  // A copy of a whole book: room for all of it at once.
  w.reserve(64 + (copy.head ? copy.head->size() : 0) + json::compact_size(copy.tabs));
  w.begin_object().key("head");
  if (copy.head) {
    w.string(*copy.head);
  } else {
    w.null();
  }
  w.key("saved_ms").u64(copy.saved_ms).key("tabs").value(copy.tabs);
  return w.end_object().take();
}

void save(const fs::path& project, const WorkingCopy& copy) {
  if (!util::path_exists(project / "project.json") && !util::path_exists(project / "checkpoints")) {
    throw Error(ErrorKind::InvalidInput, util::path_text(project) + " is not a project");
  }
  if (!copy.tabs.is_array()) throw Error(ErrorKind::InvalidInput, "tabs must be a list");
  util::write_durably(project / kFile, working_copy_json(copy));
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
  const std::optional<WorkingCopy> copy = load(project);
  if (!copy || copy->saved_ms > upto_ms) return false;
  if (::unlink((project / kFile).c_str()) != 0) throw Error::os(errno);
  return true;
}

}  // namespace kestle::working
