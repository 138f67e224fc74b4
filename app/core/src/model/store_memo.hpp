// A bounded memo of values made from stored objects, trusted while the files they were read from
// keep their stamps.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/bounded_lru.hpp"
#include "model/store.hpp"

namespace kestle::store {

// Values made from stored objects (a manifest read, an outline), each kept with the files it was
// read from (store::Seen). A stored object never changes, so a kept value is handed out while every
// one of those files still has the stamp it had when read: one look at each file's metadata, no
// read. A file replaced, rewritten, truncated, removed or turned into a link shows as a miss, and the
// value is made afresh, failing as a fresh read fails. Files last changed in the clock tick of the
// read are not kept, since a change within the same tick could keep its stamp.
//
// Bounded by entries and by an estimate of the bytes held, the least recently used going first. Safe
// to use from several threads; no lock is held while a value is made.
template <class Value>
class StoreMemo {
 public:
  StoreMemo(std::size_t max_entries, std::size_t max_bytes) : kept_(max_entries, max_bytes) {}
  StoreMemo(const StoreMemo&) = delete;
  StoreMemo& operator=(const StoreMemo&) = delete;

  // The value kept under `key`, or `make(seen)`, which reads the object through get(..., seen) and
  // is kept when what it read had settled. `size(value)` estimates the bytes a value holds. The value
  // handed out is the entry's own, alive while held, never copied.
  template <class Make, class Size>
  std::shared_ptr<const Value> get(std::string key, Make&& make, Size&& size) {
    std::shared_ptr<const Kept> known;
    {
      std::lock_guard lock(mutex_);
      known = kept_.find(key);
    }
    if (known) {
      if (still_as_seen(known->seen)) return value_of(std::move(known));
      // Its files changed: made afresh, and nothing kept should that fail.
      std::lock_guard lock(mutex_);
      kept_.drop_if(key, known);
    }

    auto entry = std::make_shared<Kept>();
    entry->value = make(entry->seen);
    if (!entry->seen.settled()) return value_of(std::move(entry));
    std::size_t bytes = sizeof(Kept) + key.size() * 2 + size(entry->value);  // the key: in the map and the order
    for (const SeenFile& f : entry->seen.files) bytes += sizeof(f) + f.path.native().size();
    std::shared_ptr<const Value> out = value_of(entry);
    std::lock_guard lock(mutex_);
    // Another request may have filled it meanwhile: this one takes its place.
    if (kept_.keeps(bytes)) kept_.put(std::move(key), std::move(entry), bytes);
    return out;
  }

  std::size_t entries() const {
    std::lock_guard lock(mutex_);
    return kept_.entries();
  }
  std::size_t bytes() const {
    std::lock_guard lock(mutex_);
    return kept_.bytes();
  }

 private:
  struct Kept {
    Seen seen;
    Value value;
  };

  static std::shared_ptr<const Value> value_of(std::shared_ptr<const Kept> entry) {
    const Value* value = &entry->value;
    return std::shared_ptr<const Value>(std::move(entry), value);
  }

  mutable std::mutex mutex_;
  util::BoundedLru<std::string, const Kept> kept_;
};

}  // namespace kestle::store
