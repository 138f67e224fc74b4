#pragma once
// Reading ZIP packages (DOCX files) on libzip: the entries in directory order with their declared sizes,
// lookup by exact name, and whole entries read with their CRC checked.
//
// A package can declare entries far larger than itself; nothing is read past the size an entry declares
// and no entry over kMaxEntryBytes is read at all, so a small hostile file cannot make a read take
// gigabytes of memory. Errors are thrown as kestle::Error with the texts below.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace kestle::zip {

inline constexpr std::uint64_t kMaxEntryBytes = 256ull << 20;  // one entry
inline constexpr std::uint64_t kMaxReadBytes = 1ull << 30;     // all entries one reader reads

struct Entry {
  std::string name;
  std::uint64_t size = 0;  // uncompressed, as the directory declares it
};

class Reader {
 public:
  // Opens the file and reads its directory. A file that cannot be opened gives the system's error; one
  // that is no archive, or whose directory is damaged, "invalid Zip archive: " and libzip's reason
  // (InvalidData); multi-disk archives are refused the same way.
  static Reader open(const std::filesystem::path& path);
  ~Reader();
  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  const std::vector<Entry>& entries() const { return entries_; }

  // The index of the entry with exactly this name (no case folding), or none.
  std::optional<std::size_t> find(std::string_view name) const;

  // Refuses, before anything is read, entries over kMaxEntryBytes and a set whose declared sizes add up
  // to more than kMaxReadBytes, naming the entry and the limit (InvalidData).
  void check_sizes(std::span<const std::size_t> indexes) const;

  // Whether libzip can open the entry for reading at all (an encrypted entry or an unknown compression
  // method cannot be).
  bool opens(std::size_t index) const;

  // The entry's whole content. Its CRC is checked ("Invalid checksum"); more bytes than it declares, or
  // a declared size over kMaxEntryBytes, or one that takes what this reader has read past kMaxReadBytes,
  // are refused (InvalidData); an entry libzip cannot open (encrypted, unknown compression) gives
  // libzip's reason.
  std::string read(std::size_t index) const;
  // The same, required to be UTF-8: "stream did not contain valid UTF-8" (InvalidData).
  std::string read_text(std::size_t index) const;
  // The entry of that exact name as text; "specified file not found in archive" (NotFound) without one.
  std::string read_text(std::string_view name) const;

 private:
  struct Close {
    void operator()(::zip* archive) const;
  };
  explicit Reader(::zip* archive);

  std::unique_ptr<::zip, Close> archive_;
  std::vector<Entry> entries_;
  mutable std::uint64_t read_bytes_ = 0;
};

}  // namespace kestle::zip
