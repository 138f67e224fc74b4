#pragma once
// The working copy: a project's unsaved tabs and the saved state they started from, kept as
// "working.json" so that unsaved work comes back when the project opens again. The tabs are the
// front end's own; the core only checks that they form a list, and carries them as compact text
// from the request to the file without building a tree of them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/util_json.hpp"

namespace kestle::working {

struct WorkingCopy {
  std::optional<std::string> head;  // the saved state the edits started from
  std::uint64_t saved_ms = 0;
  util::json::CompactText tabs;  // as the front end sent them, in the compact layout

  bool operator==(const WorkingCopy&) const = default;
};

// Fields in declaration order: head, saved_ms, tabs. The file and the request read the record
// by the same rules.
extern const util::json::Record<WorkingCopy> kWorkingCopyRecord;
// The same for a request, whose tabs mostly come in the bytes the last request sent them in: those
// are laid out by comparing bytes (util::json::KnownElements).
extern const util::json::Record<WorkingCopy> kSentWorkingCopyRecord;

// The field a member name stands for: 0 head, 1 saved_ms, 2 tabs, 3 for any other name.
std::size_t match_working_copy_field(std::string_view name);

// The stored text: compact, keys head, saved_ms, tabs; the tabs' objects in key order.
std::string working_copy_json(const WorkingCopy& copy);

// Replaces "working.json" whole. The folder must hold "project.json" or "checkpoints", and the
// tabs must be a list. The form that takes the copy lays the file out in the tabs' own text when
// it has room (a reader's compact text leaves some), so a whole book is not copied again.
void save(const std::filesystem::path& project, const WorkingCopy& copy);
void save(const std::filesystem::path& project, WorkingCopy&& copy);

// None when there is no "working.json"; a file that does not read is an error beginning
// "working.json: ".
std::optional<WorkingCopy> load(const std::filesystem::path& project);

// Removes the copy when it was taken no later than `upto_ms`, so edits made after the saved
// state that covers them survive. Whether it was removed.
bool clear(const std::filesystem::path& project, std::uint64_t upto_ms);

}  // namespace kestle::working
