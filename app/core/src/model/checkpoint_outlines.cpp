// The memo of outlines of stored texts compared with themselves (see OutlineMemo).
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "base/util.hpp"
#include "model/checkpoint.hpp"
#include "model/store.hpp"

namespace kestle::checkpoint {

namespace fs = std::filesystem;

namespace {

struct Kept {
  store::Seen seen;
  diff::ParagraphDiff outline;
  std::size_t bytes = 0;
};

// What an entry holds, roughly: enough to keep the bound honest, not an exact count.
std::size_t size_of(const std::string& key, const Kept& e) {
  std::size_t n = sizeof(Kept) + key.size() * 2;  // the key is held by the map and by the order list
  for (const store::SeenFile& f : e.seen.files) n += sizeof(f) + f.path.native().size();
  for (const diff::DiffSection& s : e.outline.sections) {
    n += sizeof(s) + s.title.size() + (s.title_before ? s.title_before->size() : 0);
  }
  return n;
}

}  // namespace

struct OutlineMemo::State {
  State(std::size_t entries, std::size_t bytes) : max_entries(entries), max_bytes(bytes) {}

  std::size_t max_entries;
  std::size_t max_bytes;
  mutable std::mutex mutex;
  std::list<std::string> order;  // keys, the most recently used first
  struct Slot {
    std::shared_ptr<const Kept> entry;
    std::list<std::string>::iterator at;
  };
  std::unordered_map<std::string, Slot> slots;
  std::size_t bytes = 0;

  void drop(std::unordered_map<std::string, Slot>::iterator it) {
    bytes -= it->second.entry->bytes;
    order.erase(it->second.at);
    slots.erase(it);
  }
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

  State& s = *state_;
  std::shared_ptr<const Kept> known;
  {
    std::lock_guard lock(s.mutex);
    if (auto it = s.slots.find(key); it != s.slots.end()) {
      s.order.splice(s.order.begin(), s.order, it->second.at);
      known = it->second.entry;
    }
  }
  // The outline handed out is the entry's own, kept alive by whoever holds it: no copy.
  auto outline_of = [](std::shared_ptr<const Kept> entry) {
    const diff::ParagraphDiff* outline = &entry->outline;
    return std::shared_ptr<const diff::ParagraphDiff>(std::move(entry), outline);
  };
  if (known) {
    if (store::still_as_seen(known->seen)) return outline_of(std::move(known));
    // Its files changed: read afresh, and keep nothing should the read fail.
    std::lock_guard lock(s.mutex);
    if (auto it = s.slots.find(key); it != s.slots.end() && it->second.entry == known) s.drop(it);
  }

  auto entry = std::make_shared<Kept>();
  entry->outline = diff::unchanged_outline(detail::stored_text(store::get(store, digest, entry->seen)));
  if (!entry->seen.settled()) return outline_of(std::move(entry));
  entry->bytes = size_of(key, *entry);
  if (entry->bytes > s.max_bytes || s.max_entries == 0) return outline_of(std::move(entry));

  std::shared_ptr<const diff::ParagraphDiff> out = outline_of(entry);
  std::lock_guard lock(s.mutex);
  if (auto it = s.slots.find(key); it != s.slots.end()) s.drop(it);  // another request filled it meanwhile
  s.order.push_front(key);
  s.bytes += entry->bytes;
  s.slots.emplace(std::move(key), State::Slot{std::move(entry), s.order.begin()});
  while (s.slots.size() > s.max_entries || s.bytes > s.max_bytes) s.drop(s.slots.find(s.order.back()));
  return out;
}

std::size_t OutlineMemo::entries() const {
  std::lock_guard lock(state_->mutex);
  return state_->slots.size();
}

std::size_t OutlineMemo::bytes() const {
  std::lock_guard lock(state_->mutex);
  return state_->bytes;
}

OutlineMemo& outline_memo() {
  // A few thousand texts: a large project's tabs over its states, and several projects open in turn.
  static OutlineMemo memo(4096, 8u << 20);
  return memo;
}

}  // namespace kestle::checkpoint
