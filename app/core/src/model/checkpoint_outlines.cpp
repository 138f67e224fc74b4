// The memo of outlines of stored texts compared with themselves (see OutlineMemo).
#include <utility>

#include "base/util.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"
#include "model/store_memo.hpp"

namespace kestle::checkpoint {

namespace fs = std::filesystem;

namespace {

// What an outline holds, roughly: enough to keep the bound honest, not an exact count.
std::size_t size_of(const diff::ParagraphDiff& outline) {
  std::size_t n = 0;
  for (const diff::DiffSection& s : outline.sections) {
    n += sizeof(s) + s.title.size() + (s.title_before ? s.title_before->size() : 0);
  }
  return n;
}

}  // namespace

struct OutlineMemo::State {
  State(std::size_t entries, std::size_t bytes) : memo(entries, bytes) {}

  store::StoreMemo<diff::ParagraphDiff> memo;
};

OutlineMemo::OutlineMemo(std::size_t max_entries, std::size_t max_bytes)
    : state_(std::make_unique<State>(max_entries, max_bytes)) {}

OutlineMemo::~OutlineMemo() = default;

diff::ParagraphDiff OutlineMemo::outline(const fs::path& project, std::string_view digest) {
  return *shared(project, digest);
}

std::shared_ptr<const diff::ParagraphDiff> OutlineMemo::shared(const fs::path& project, std::string_view digest) {
  const store::Store store{project};
  // Only a digest can become part of a key; anything else fails in the store as it always did.
  if (!util::is_digest(digest)) {
    return std::make_shared<const diff::ParagraphDiff>(
        diff::unchanged_outline(detail::stored_text(store::get(store, digest))));
  }
  // The path's own bytes: a text made of them could give two paths one key.
  std::string key = project.native();
  key += '\0';
  key += digest;
  return state_->memo.get(
      std::move(key),
      [&](store::Seen& seen) { return diff::unchanged_outline(detail::stored_text(store::get(store, digest, seen))); },
      size_of);
}

std::size_t OutlineMemo::entries() const { return state_->memo.entries(); }

std::size_t OutlineMemo::bytes() const { return state_->memo.bytes(); }

OutlineMemo& outline_memo() {
  // A few thousand texts: a large project's tabs over its states, and several projects open in turn.
  static OutlineMemo memo(4096, 8u << 20);
  return memo;
}

}  // namespace kestle::checkpoint
