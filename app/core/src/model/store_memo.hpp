// A bounded memo of values made from stored objects, trusted while the files they were read from
// keep their stamps.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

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
  StoreMemo(std::size_t max_entries, std::size_t max_bytes) : max_entries_(max_entries), max_bytes_(max_bytes) {}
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
      if (auto it = slots_.find(key); it != slots_.end()) {
        order_.splice(order_.begin(), order_, it->second.at);
        known = it->second.entry;
      }
    }
    if (known) {
      if (still_as_seen(known->seen)) return value_of(std::move(known));
      // Its files changed: made afresh, and nothing kept should that fail.
      std::lock_guard lock(mutex_);
      if (auto it = slots_.find(key); it != slots_.end() && it->second.entry == known) drop(it);
    }

    auto entry = std::make_shared<Kept>();
    entry->value = make(entry->seen);
    if (!entry->seen.settled()) return value_of(std::move(entry));
    entry->bytes = sizeof(Kept) + key.size() * 2 + size(entry->value);  // the key: in the map and the order
    for (const SeenFile& f : entry->seen.files) entry->bytes += sizeof(f) + f.path.native().size();
    if (entry->bytes > max_bytes_ || max_entries_ == 0) return value_of(std::move(entry));

    std::shared_ptr<const Value> out = value_of(entry);
    std::lock_guard lock(mutex_);
    if (auto it = slots_.find(key); it != slots_.end()) drop(it);  // another request filled it meanwhile
    order_.push_front(key);
    bytes_ += entry->bytes;
    slots_.emplace(std::move(key), Slot{std::move(entry), order_.begin()});
    while (slots_.size() > max_entries_ || bytes_ > max_bytes_) drop(slots_.find(order_.back()));
    return out;
  }

  std::size_t entries() const {
    std::lock_guard lock(mutex_);
    return slots_.size();
  }
  std::size_t bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  struct Kept {
    Seen seen;
    Value value;
    std::size_t bytes = 0;
  };
  struct Slot {
    std::shared_ptr<const Kept> entry;
    std::list<std::string>::iterator at;
  };
  using Slots = std::unordered_map<std::string, Slot>;

  static std::shared_ptr<const Value> value_of(std::shared_ptr<const Kept> entry) {
    const Value* value = &entry->value;
    return std::shared_ptr<const Value>(std::move(entry), value);
  }

  void drop(typename Slots::iterator it) {
    bytes_ -= it->second.entry->bytes;
    order_.erase(it->second.at);
    slots_.erase(it);
  }

  std::size_t max_entries_;
  std::size_t max_bytes_;
  mutable std::mutex mutex_;
  std::list<std::string> order_;  // keys, the most recently used first
  Slots slots_;
  std::size_t bytes_ = 0;
};

}  // namespace kestle::store
