#pragma once
// What the fuzz targets share: the input as text, a check that stops the run with a message (the fuzzer
// keeps the input that broke it), writer/reader round trips, and a private scratch file for the readers
// that take a path.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace kestle::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A broken promise of the code under test: printed, then the run aborts so the input is kept.
inline void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// A reader that throws the core's error, as one that gives none; any other exception is a fault.
template <class F>
auto or_none(F&& read) -> std::optional<decltype(read())> {
  try {
    return read();
  } catch (const Error&) {
    return std::nullopt;
  }
}

// What a writer makes of a value read back must read again and be written the same: the stored forms
// are fixed points of their reader and writer. `read` returns an optional-like value.
template <class Read, class Write>
void require_round_trip(std::string_view input, Read&& read, Write&& write, const char* what) {
  auto first = read(input);
  if (!first) return;
  const std::string once = write(*first);
  auto second = read(once);
  require(static_cast<bool>(second), what);
  require(write(*second) == once, what);
}

// One file in a private folder of this process (removed when the process ends), rewritten for every
// input: the readers that open a path read the fuzzer's bytes from it.
class ScratchFile {
 public:
  explicit ScratchFile(std::string_view name) {
    std::string dir = (std::filesystem::temp_directory_path() / "kestle-fuzz-XXXXXX").string();
    require(::mkdtemp(dir.data()) != nullptr, "cannot make a scratch folder");
    dir_ = dir;
    path_ = dir_ / name;
    std::filesystem::create_directories(path_.parent_path());
  }
  ~ScratchFile() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::filesystem::path& folder() const { return dir_; }

  const std::filesystem::path& write(std::string_view bytes) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    require(static_cast<bool>(out.flush()), "cannot write the scratch file");
    return path_;
  }

 private:
  std::filesystem::path dir_;
  std::filesystem::path path_;
};

}  // namespace kestle::fuzz
