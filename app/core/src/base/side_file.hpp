#pragma once
// Side files of a project ("comments.json", "boards.json" and the like): read leniently, so a
// damaged one shows as empty, and replaced whole on each change. Replacing a damaged file with only
// the new content would silently drop what it held, so before a change is saved the damaged file
// is moved aside, byte for byte, where the author (or a helper) can still recover it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestle::util {

// The file's bytes; none when it is missing or cannot be read in any way. Never fails.
std::optional<std::string> read_side_file(const std::filesystem::path& file);

// Before a change replaces `file`: when something exists at that path and either cannot be read
// or its bytes are refused by `reads`, it is renamed to "{name}.unreadable-{ms}" beside it (ms
// from util::now_ms, counted up past any name already taken, so an earlier one is never
// overwritten). A missing file or one that reads is left alone. When the move fails the change must
// not go ahead: throws ErrorKind::Os "{name} cannot be read and could not be set aside: {system
// text}".
void set_aside_unreadable(const std::filesystem::path& file, const std::function<bool(std::string_view)>& reads);

// The record a side file holds: `parse(bytes)` (giving an optional record) of its bytes; an
// empty record when the file is missing, cannot be read, or `parse` gives none. Never fails.
template <class Parse>
auto load_side_file(const std::filesystem::path& file, Parse&& parse) {
  using Record = typename decltype(parse(std::string_view()))::value_type;
  const std::optional<std::string> bytes = read_side_file(file);
  if (!bytes) return Record{};
  return parse(*bytes).value_or(Record{});
}

// Replaces a side file durably with `text` (util::write_durably), after setting aside what is
// there when it does not read (set_aside_unreadable). Throws the error of either step.
void replace_side_file(const std::filesystem::path& file, std::string_view text,
                       const std::function<bool(std::string_view)>& reads);

namespace detail {
// The same with the clock reading given, for tests of the naming.
void set_aside_unreadable(const std::filesystem::path& file, const std::function<bool(std::string_view)>& reads,
                          std::uint64_t now_ms);
}  // namespace detail

}  // namespace kestle::util
