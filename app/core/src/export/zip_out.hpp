#pragma once
// The ZIP packages of the DOCX and EPUB exports, built in memory on libzip.
//
// Packages are reproducible: entries appear in the order given, each dated 1980-01-01 00:00:00
// (the earliest time ZIP holds, never the clock), with no attributes and no extra fields, so the
// same parts give the same bytes on any machine and in any time zone.
#include <filesystem>
#include <span>
#include <string>

namespace kestle::zip_out {

enum class Method {
  deflate,  // at libzip's default level
  store,    // as is: an EPUB's "mimetype" must be readable without inflating
};

struct Entry {
  std::string name;
  std::string bytes;
  Method method = Method::deflate;
};

// The whole archive. Fails (ErrorKind::Other) with libzip's message, which should not happen for
// an archive made in memory.
std::string build(std::span<const Entry> entries);

// Writes a finished export: missing parent folders are made, and the bytes replace the file
// through a temporary sibling and a rename, so a failed export keeps the previous file.
void write_export(const std::filesystem::path& out, std::string_view bytes);

}  // namespace kestle::zip_out
