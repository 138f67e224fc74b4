// The bookkeeping of a bounded memo: shared entries by key, bounded by their number and by an
// estimate of the bytes they hold, the least recently used going first.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>

namespace kestle::util {

// Not locked: the memo around it holds its own lock while it calls in, and none while it makes an
// entry. Entries are shared as `Entry` is given: a memo of values that never change keeps `const`
// ones.
template <class Key, class Entry>
class BoundedLru {
 public:
  BoundedLru(std::size_t max_entries, std::size_t max_bytes) : max_entries_(max_entries), max_bytes_(max_bytes) {}

  // Whether an entry of that many bytes may be kept at all.
  bool keeps(std::size_t bytes) const { return max_entries_ > 0 && bytes <= max_bytes_; }

  // The entry under `key`, now the most recently used; none when there is none.
  std::shared_ptr<Entry> find(const Key& key) {
    const auto it = slots_.find(key);
    if (it == slots_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second.at);
    return it->second.entry;
  }

  // Keeps `entry` under `key` in place of any there, then lets the least recently used go while
  // over the bounds.
  void put(Key key, std::shared_ptr<Entry> entry, std::size_t bytes) {
    if (auto it = slots_.find(key); it != slots_.end()) drop(it);
    order_.push_front(key);
    bytes_ += bytes;
    slots_.emplace(std::move(key), Slot{std::move(entry), bytes, order_.begin()});
    while (slots_.size() > max_entries_ || bytes_ > max_bytes_) drop(slots_.find(order_.back()));
  }

  // Lets the entry under `key` go if it is still `entry`.
  void drop_if(const Key& key, const std::shared_ptr<Entry>& entry) {
    if (auto it = slots_.find(key); it != slots_.end() && it->second.entry == entry) drop(it);
  }

  std::size_t entries() const { return slots_.size(); }
  std::size_t bytes() const { return bytes_; }

 private:
  struct Slot {
    std::shared_ptr<Entry> entry;
    std::size_t bytes;
    typename std::list<Key>::iterator at;
  };
  using Slots = std::unordered_map<Key, Slot>;

  void drop(typename Slots::iterator it) {
    bytes_ -= it->second.bytes;
    order_.erase(it->second.at);
    slots_.erase(it);
  }

  std::size_t max_entries_;
  std::size_t max_bytes_;
  std::list<Key> order_;  // keys, the most recently used first
  Slots slots_;
  std::size_t bytes_ = 0;
};

}  // namespace kestle::util
