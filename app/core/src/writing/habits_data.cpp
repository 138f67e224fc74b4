/*
 * Builds the two gzip reference lists into the program's read-only data with the assembler's
 * .incbin directive. Each list is then handed out as a string_view that runs from its begin label
 * to its end label.
 */
#include "writing/habits_data.hpp"

// The files are taken into read-only data by the assembler, byte for byte; the build names their
// folder in KESTLE_HABIT_DATA.
#define KESTLE_INCBIN(name, file)                \
  __asm__(                                       \
      ".section .rodata\n"                       \
      ".balign 16\n"                             \
      ".global kestle_" #name                    \
      "_begin\n"                                 \
      "kestle_" #name                            \
      "_begin:\n"                                \
      ".incbin \"" KESTLE_HABIT_DATA "/" file    \
      "\"\n"                                     \
      ".global kestle_" #name                    \
      "_end\n"                                   \
      "kestle_" #name                            \
      "_end:\n"                                  \
      ".previous\n");                            \
  extern "C" const char kestle_##name##_begin[]; \
  extern "C" const char kestle_##name##_end[];

// Each use emits a 16-byte-aligned block plus exported begin and end labels. The macro ends with
// its own semicolons, so an invocation needs none.
KESTLE_INCBIN(fiction, "fiction.tsv.gz")
KESTLE_INCBIN(english, "english.tsv.gz")

namespace kestle::habits::data {

// The length is the distance between the two labels, so an empty file gives an empty view.
std::string_view fiction_gz() {
  return {kestle_fiction_begin, static_cast<std::size_t>(kestle_fiction_end - kestle_fiction_begin)};
}

std::string_view english_gz() {
  return {kestle_english_begin, static_cast<std::size_t>(kestle_english_end - kestle_english_begin)};
}

}  // namespace kestle::habits::data
