#include "base/heap.hpp"

#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTLE_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KESTLE_OWN_ALLOCATOR 1
#endif

namespace kestle::util {

void set_up_heap(int arenas) {
#ifndef KESTLE_OWN_ALLOCATOR
  ::mallopt(M_ARENA_MAX, arenas);
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapSlack));
  // A trim threshold of our own stops the allocator from raising its mapping threshold as large
  // blocks come and go, so that is set too: blocks up to its ceiling of 32 MiB come from the heap
  // and are reused; larger ones are mapped and given back as soon as they are freed.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
#else
  (void)arenas;
#endif
}

void give_back_free_heap(std::size_t slack) {
#ifndef KESTLE_OWN_ALLOCATOR
  const struct mallinfo2 info = ::mallinfo2();
  // Free chunks inside the heap and free space at its top; mapped blocks go back by themselves.
  if (info.fordblks > slack) ::malloc_trim(0);
#else
  (void)slack;
#endif
}

}  // namespace kestle::util
