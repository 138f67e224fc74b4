#pragma once
// The reference lists' bytes as built into the program (gzip members of "fiction.tsv" and
// "english.tsv", made by the habit-lists tool and kept beside the sources).
#include <string_view>

namespace kestle::habits::data {

std::string_view fiction_gz();
std::string_view english_gz();

}  // namespace kestle::habits::data
