/*
 * Wraps libzip for read-only access: open() checks and opens the file and records each entry's
 * name and declared size in entries_, and the read calls then load one entry at a time under size
 * limits. refuse_size and refuse_total build the InvalidData errors shared by check_sizes and
 * read. read_bytes_ keeps a running total across all reads of one Reader, so check_sizes can vet a
 * set in advance while read still enforces kMaxReadBytes on what was actually returned. Entry
 * handles are closed by FileClose and the archive discarded by Close on every path, thrown errors
 * included.
 */
#include "base/zip_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>

#include "base/error.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"

namespace kestle::zip {

namespace {

// Turns a libzip error code into its message through a temporary zip_error_t that is released
// before returning.
std::string error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::string mib(std::uint64_t bytes) {
  return bytes >= (1ull << 30) ? std::to_string(bytes >> 30) + " GiB" : std::to_string(bytes >> 20) + " MiB";
}

[[noreturn]] void refuse_size(const Entry& entry) {
  throw Error(ErrorKind::InvalidData, "the entry " + util::json::quoted_for_message(entry.name) +
                                          " is larger than the " + mib(kMaxEntryBytes) + " an entry may hold");
}

[[noreturn]] void refuse_total(const Entry& entry) {
  throw Error(ErrorKind::InvalidData, "the entries read hold more than the " + mib(kMaxReadBytes) +
                                          " a file may hold, counting up to " +
                                          util::json::quoted_for_message(entry.name));
}

struct FileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

// zip_discard closes without writing anything back, which suits an archive opened read-only.
void Reader::Close::operator()(::zip* archive) const { zip_discard(archive); }

Reader::Reader(::zip* archive) : archive_(archive) {}
Reader::~Reader() = default;
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;

Reader Reader::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error::os(errno);
  // libzip takes an empty file for an empty archive; it has no directory at all.
  struct stat st;
  // A failed fstat or a non-regular file skips this test and is left to libzip to judge.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
    ::close(fd);
    throw Error(ErrorKind::InvalidData, "invalid Zip archive: " + error_text(ZIP_ER_NOZIP));
  }
  int code = 0;
  ::zip* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
  if (archive == nullptr) {
    ::close(fd);  // only a successful open takes the descriptor over
    const std::string reason = error_text(code);
    // These codes mean the bytes are no usable archive, so they become InvalidData; any other code
    // is thrown as Other with libzip's bare message.
    if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS || code == ZIP_ER_MULTIDISK || code == ZIP_ER_EOF) {
      throw Error(ErrorKind::InvalidData, "invalid Zip archive: " + reason);
    }
    throw Error(ErrorKind::Other, reason);
  }
  // Owned from here on, so a throw in the loop below still discards the archive.
  Reader reader(archive);
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // One entry without a name makes the whole directory invalid, and nothing of it is kept.
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
      throw Error(ErrorKind::InvalidData, "invalid Zip archive: " + std::string(zip_strerror(archive)));
    }
    // Without ZIP_STAT_SIZE the size is taken as 0, so the limits never hold such an entry back
    // and read() refuses it as soon as it yields one byte.
    reader.entries_.push_back({st.name, (st.valid & ZIP_STAT_SIZE) ? st.size : 0});
  }
  return reader;
}

// Linear search in directory order; when names repeat, the first entry wins.
std::optional<std::size_t> Reader::find(std::string_view name) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].name == name) return i;
  }
  return std::nullopt;
}

void Reader::check_sizes(std::span<const std::size_t> indexes) const {
  // Example: six entries of 200 MiB each pass the per-entry test, but the total reaches 1200 MiB
  // past 1024 MiB at the sixth, which is the one named; an index out of range throws from at().
  std::uint64_t total = 0;
  for (const std::size_t i : indexes) {
    const Entry& entry = entries_.at(i);
    if (entry.size > kMaxEntryBytes) refuse_size(entry);
    total += entry.size;
    if (total > kMaxReadBytes) refuse_total(entry);
  }
}

bool Reader::opens(std::size_t index) const {
  // Opened and closed at once; nothing is read.
  std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(archive_.get(), index, 0));
  return file != nullptr;
}

std::string Reader::read(std::size_t index) const {
  const Entry& entry = entries_.at(index);
  if (entry.size > kMaxEntryBytes) refuse_size(entry);
  // Adds this entry's declared size to what earlier reads on this Reader actually returned.
  if (read_bytes_ + entry.size > kMaxReadBytes) refuse_total(entry);
  std::unique_ptr<zip_file_t, FileClose> file(zip_fopen_index(archive_.get(), index, 0));
  if (!file) throw Error(ErrorKind::InvalidData, zip_strerror(archive_.get()));
  // One byte more than declared shows an entry that holds more than it says.
  std::string out(static_cast<std::size_t>(entry.size) + 1, '\0');
  std::size_t have = 0;
  // Loops because zip_fread may return fewer bytes than asked; it stops when the buffer is full or
  // the data ends.
  while (have < out.size()) {
    const zip_int64_t n = zip_fread(file.get(), out.data() + have, out.size() - have);
    if (n < 0) {
      zip_error_t* error = zip_file_get_error(file.get());
      // A CRC mismatch gets its own fixed message; other read errors pass on libzip's text.
      if (zip_error_code_zip(error) == ZIP_ER_CRC) throw Error(ErrorKind::InvalidData, "Invalid checksum");
      throw Error(ErrorKind::InvalidData, zip_error_strerror(error));
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  // Example: an entry declaring 10 bytes gets an 11-byte buffer; if all 11 fill, have is 11 > 10
  // and the read is refused, while a shorter entry is trimmed by the resize below.
  if (have > entry.size) {
    throw Error(ErrorKind::InvalidData, "the entry " + util::json::quoted_for_message(entry.name) +
                                            " holds more than the " + std::to_string(entry.size) +
                                            " bytes it declares");
  }
  out.resize(have);
  // Only successful reads are counted, and by their real length rather than the declared one.
  read_bytes_ += have;
  return out;
}

std::string Reader::read_text(std::size_t index) const {
  std::string bytes = read(index);
  if (!util::is_utf8(bytes)) throw Error(ErrorKind::InvalidData, "stream did not contain valid UTF-8");
  return bytes;
}

std::string Reader::read_text(std::string_view name) const {
  const auto index = find(name);
  // A missing name is NotFound rather than InvalidData, so callers can tell an absent part from a
  // damaged one.
  if (!index) throw Error(ErrorKind::NotFound, "specified file not found in archive");
  return read_text(*index);
}

}  // namespace kestle::zip
