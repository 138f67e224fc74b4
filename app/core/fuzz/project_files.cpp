// The readers of a project's own files, which a hand, a sync tool or a crash may have left in any state:
// "project.json", "working.json", "typesets.json", "habits.json" and a work chain's entries. The first
// byte picks the file; the rest is its content. What each reader accepts is written back and must read
// back the same.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/util.hpp"
#include "export/typesets.hpp"
#include "fuzz.hpp"
#include "model/checkpoint.hpp"
#include "model/projects.hpp"
#include "model/working.hpp"
#include "writing/habits.hpp"

using namespace kestle;
namespace fs = std::filesystem;

using fuzz::or_none;

namespace {

// A reader given the project folder that holds the fuzzer's bytes under `file`.
template <class Read>
auto read_as(fuzz::ScratchFile& file, std::string_view bytes, Read&& read) {
  file.write(bytes);
  return or_none([&] { return read(file.folder()); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text = fuzz::text(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0: {
      static fuzz::ScratchFile file("project.json");
      read_as(file, text, [](const fs::path& p) { return projects::read_meta(p); });
      break;
    }
    case 1: {
      static fuzz::ScratchFile file("working.json");
      fuzz::require_round_trip(
          text,
          [](std::string_view t) {
            return read_as(file, t, [](const fs::path& p) { return working::load(p); }).value_or(std::nullopt);
          },
          working::working_copy_json, "a working copy reads back differently");
      break;
    }
    case 2: {
      static fuzz::ScratchFile file("typesets.json");
      static fuzz::ScratchFile out("typesets.json");
      fuzz::require_round_trip(
          text, [](std::string_view t) { return read_as(file, t, typesets::read_file); },
          [](const std::vector<typesets::Typeset>& list) {
            typesets::write_file(out.folder(), list);
            return util::read_file(out.folder() / "typesets.json");
          },
          "typesets read back differently");
      break;
    }
    case 3: {
      static fuzz::ScratchFile file("habits.json");
      read_as(file, text, habits::load_settings);
      break;
    }
    default: {
      static fuzz::ScratchFile file("works/book/entry.json");
      read_as(file, text, [](const fs::path& p) { return checkpoint::load_chain(p, "book"); });
    }
  }
  return 0;
}
