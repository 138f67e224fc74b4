#pragma once
// The heap of the long-running programs (the window program and the development server).
//
// glibc's allocator gives threads that allocate at the same time arenas of their own and keeps
// each arena's memory once freed. Requests run on many threads, so without a bound a program ends
// up holding the peak of its largest request once per thread: gigabytes after a few comparisons
// of a long manuscript. The programs bound the number of arenas when they start and hand free
// memory back after each request that left much of it.
//
// Under the sanitizers, whose allocator is their own, both do nothing.
#include <cstddef>

namespace kestle::util {

// Sets up the heap of a long-running program; call at start, before other threads.
// At most `arenas` allocator arenas (the main one counted). Requests seldom overlap: two arenas
// keep two at once from waiting on each other, and a large request's peak is held at most twice,
// not once per thread.
// Free memory is kept for the next request up to the slack give_back_free_heap allows, instead of
// being trimmed by the allocator itself once a few hundred kilobytes lie free: a request that
// handles a book would otherwise give its pages back and fault them in again every time, which
// costs more than the request's own work (a fault is dear on a virtual machine).
void set_up_heap(int arenas = 2);

// Returns the heap's free pages to the system when more than `slack` bytes of it lie free. Below
// that the free memory is kept for the next request: pages given back cost a fault each when
// they are used again, which makes a repeated large request (a long history's log) several times
// slower. A request that allocated little costs one look at the counters. Safe from any thread;
// the memory still in use stays where it is.
inline constexpr std::size_t kHeapSlack = std::size_t{128} << 20;
void give_back_free_heap(std::size_t slack = kHeapSlack);

}  // namespace kestle::util
