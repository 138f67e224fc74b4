#pragma once
// DOCX packages for tests: built entry by entry with libzip, patched byte by byte to make them lie, or
// converted from the .fodt sources in tests/data/docx by LibreOffice (one headless run with a private
// profile, so tests never touch a user's settings and can run side by side).
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/util.hpp"

namespace kestle::testing {

// A package to write: entries in the order added, each stored or deflated.
class ZipBuilder {
 public:
  ZipBuilder& add(std::string name, std::string bytes, bool store = false) {
    entries_.push_back({std::move(name), std::move(bytes), store});
    return *this;
  }

  void write(const std::filesystem::path& path) const {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) throw std::runtime_error("zip_open failed");
    for (const Entry& e : entries_) {
      zip_source_t* source = zip_source_buffer(archive, e.bytes.data(), e.bytes.size(), 0);
      const zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      if (index < 0) throw std::runtime_error("zip_file_add failed: " + e.name);
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), e.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
  }

 private:
  struct Entry {
    std::string name;
    std::string bytes;
    bool store;
  };
  std::vector<Entry> entries_;
};

// Adds (or replaces) one entry of an existing package, deflated.
inline void add_entry(const std::filesystem::path& path, const std::string& name, const std::string& bytes) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), 0, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
  if (zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
    zip_source_free(source);
    zip_discard(archive);
    throw std::runtime_error("zip_file_add failed: " + name);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
}

// Replaces the first occurrence of `from` in the file with `to` (same length).
inline void patch_file(const std::filesystem::path& path, std::string_view from, std::string_view to) {
  std::string bytes = util::read_file(path);
  const std::size_t at = bytes.find(from);
  if (at == std::string::npos || from.size() != to.size()) throw std::runtime_error("nothing to patch");
  bytes.replace(at, from.size(), to);
  util::write_file(path, bytes);
}

// Renames every entry called `from` (in its local header and in the directory) to `to` of the same
// length: libzip itself refuses to write two entries of one name.
inline void rename_entries(const std::filesystem::path& path, std::string_view from, std::string_view to) {
  std::string bytes = util::read_file(path);
  if (from.size() != to.size()) throw std::runtime_error("names must have one length");
  for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) {
    bytes.replace(at, from.size(), to);
  }
  util::write_file(path, bytes);
}

// Sets the uncompressed size that the central directory declares for an entry.
inline void declare_size(const std::filesystem::path& path, std::string_view name, std::uint32_t size) {
  std::string bytes = util::read_file(path);
  // A central directory record: "PK\1\2", 42 more bytes of fields, then the name; the size is at 24.
  for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
    if (bytes.compare(at + 46, name.size(), name) != 0) continue;
    for (int i = 0; i < 4; ++i) bytes[at + 24 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    util::write_file(path, bytes);
    return;
  }
  throw std::runtime_error("no directory record for " + std::string(name));
}

// Runs a shell command line and gives its standard output; throws when it fails.
inline std::string run_command(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  if (status != 0) throw std::runtime_error(command + " failed with status " + std::to_string(status) + ": " + out);
  return out;
}

inline std::string shell_quote(const std::filesystem::path& path) {
  std::string out = "'";
  for (const char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Converts .fodt sources of tests/data/docx into .docx files in `out` in one LibreOffice run; gives the
// converted files in the order of the sources.
inline std::vector<std::filesystem::path> libreoffice_docx(const std::filesystem::path& out,
                                                           const std::vector<std::string>& sources) {
  std::string command = "soffice -env:UserInstallation=file://" + (out / "lo-profile").string() +
                        " --headless --convert-to docx --outdir " + shell_quote(out);
  std::vector<std::filesystem::path> made;
  for (const std::string& source : sources) {
    command += " " + shell_quote(std::filesystem::path(KESTLE_TEST_DATA) / "docx" / source);
    made.push_back(out / std::filesystem::path(source).replace_extension(".docx").filename());
  }
  run_command(command + " 2>&1");
  for (const auto& path : made) {
    if (!std::filesystem::exists(path)) throw std::runtime_error("LibreOffice did not write " + path.string());
  }
  return made;
}

}  // namespace kestle::testing
