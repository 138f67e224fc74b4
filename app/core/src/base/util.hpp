#pragma once
// Folder base/: what every module stands on: the error type, file and text helpers, UTF-8,
// the JSON layer. Nothing here knows of projects.
//
// Small helpers every module relies on: digests, the clock, durable file writes, text helpers.
// File-system failures are thrown as kestle::Error with the system's own text.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/utf8.hpp"

struct evp_md_ctx_st;

namespace kestle::util {

// ---- Descriptors ---------------------------------------------------------

// A file descriptor closed on every path; close() reports a failed close (after a successful write
// that still counts as a failure).
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  void close() {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) throw Error::os(errno);
  }

 private:
  int fd_;
};

// ---- Digests -------------------------------------------------------------

// SHA-256 of the bytes as 64 lowercase hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

using Digest = std::array<std::uint8_t, 32>;

// SHA-256 fed in pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // A second state standing where this one stands (its midstate), fed and finished apart: a feed
  // whose start is known need not hash that start again. Named rather than a copy constructor, so
  // no state is copied by accident.
  Sha256 copy() const;

 private:
  friend Digest sha256_finish(Sha256& state);
  evp_md_ctx_st* ctx_;
};

// Pads and finishes the digest of everything fed so far; the state starts over empty afterwards.
Digest sha256_finish(Sha256& state);

// A finished digest as 64 lowercase hexadecimal characters.
std::string digest_hex(const Digest& digest);

// True when the text is a digest text: exactly 64 lowercase hexadecimal characters.
bool is_digest(std::string_view text);

// ---- Clock ---------------------------------------------------------------

// Milliseconds since the Unix epoch from the precise clock; 0 before 1970.
std::uint64_t now_ms();

// ---- Files ---------------------------------------------------------------

// A fresh sibling of the target: ".{name}.{pid}.{n}.tmp", n from a process-wide counter.
std::filesystem::path temp_path_for(const std::filesystem::path& target);

// Renames over the target, retrying while the system reports it busy or not permitted
// (up to 12 retries, sleeping 10 ms doubling to at most 400 ms); other errors are thrown at once.
void rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to);

// Replaces the target whole: temporary sibling, written and flushed, renamed over the target,
// then the folder flushed. On failure the temporary file is removed and the target is untouched.
void write_durably(const std::filesystem::path& target, std::string_view bytes);

// Flushes the folder that holds `file`, so that a rename into it survives a power cut. A file
// system that cannot flush a folder at all is not an error.
void flush_folder_of(const std::filesystem::path& file);

// The folders a batch of writes went to, each opened once for the flushes that make the batch
// durable. The system's error is thrown when a folder cannot be opened.
class OpenFolders {
 public:
  explicit OpenFolders(std::span<const std::filesystem::path> folders);

  // Flushes everything written on the file systems that hold the folders (syncfs on each distinct
  // one) and waits until it is on disk: files, renames and new folders alike. One call stands in
  // for a flush per file and per folder when a request wrote many new files; it also waits for
  // what other programs wrote there. The system's error is thrown when written data could not be
  // flushed.
  void flush_file_systems() const;
  // Whether every folder lies on a file system that journals its metadata in order (XFS, ext4 with
  // its journal): there, one file's flush commits the sizes and blocks of every file written before
  // it, so flush_written can stand in for flush_file_systems.
  bool journaled_in_order() const { return journaled_in_order_; }
  // Whether the folders all lie on one file system, whose journal then orders their renames too.
  bool one_file_system() const { return first_on_their_file_system_.size() == 1; }
  // Flushes folder `index` alone, so that a rename into it survives a power cut. A file system
  // that cannot flush a folder at all is not an error.
  void flush_folder(std::size_t index) const;
  std::size_t size() const { return folders_.size(); }

 private:
  std::vector<Fd> folders_;
  std::vector<std::size_t> first_on_their_file_system_;
  bool journaled_in_order_ = true;
};

// Makes files written with write_file_early (and kept open) durable without flushing whole file
// systems, which also waits for whatever other programs wrote there: waits for each file's
// writeback, then flushes the last file of each file system. Only where the folders are
// journaled_in_order. The system's error is thrown when written data could not be flushed.
void flush_written(std::span<const int> files);

// Creates or truncates the file and writes all bytes; no temporary file, no flush.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// The same, then starts writing the bytes to disk without waiting (sync_file_range), for a file
// that a flush_file_systems call will make durable soon: each file's disk work is then done by the
// thread that wrote it, beside the writes that follow, instead of one file after the other inside
// the flush. Durability is still the flush's alone.
void write_file_early(const std::filesystem::path& path, std::string_view bytes);
// The same, the file left open for flush_written.
Fd write_file_early_kept(const std::filesystem::path& path, std::string_view bytes);
void write_file_owned(const std::filesystem::path& path, std::string text);

// The whole file's bytes.
std::string read_file(const std::filesystem::path& path);
// The same, refusing a link in the last component (ErrorKind::Os, ELOOP).
std::string read_file_no_follow(const std::filesystem::path& path);

// What names a file's present contents without reading them: the file's identity, its size and the
// times of its last write and last change. A write, truncation, replacement or removal through the
// file system gives another stamp (the change time cannot be set back by a program); damage that
// bypasses the file system, such as a failing disk, does not.
struct FileTime {
  std::int64_t s = 0;
  std::int64_t ns = 0;
  auto operator<=>(const FileTime&) const = default;
};
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  FileTime modified;
  FileTime changed;
  bool operator==(const FileStamp&) const = default;
};

// read_file_no_follow that also gives the stamp of the file it read, taken from the open file before
// its first byte is read: a later change to the file shows in its stamp.
std::string read_file_no_follow(const std::filesystem::path& path, FileStamp& stamp);
// The stamp of what stands at the path, a link not followed (a link has a stamp of its own). None when
// it cannot be looked at; `missing` tells whether that is because nothing stands there. Never fails.
std::optional<FileStamp> file_stamp_no_follow(const std::filesystem::path& path, bool& missing);
// The system clock's present tick, read as coarsely as the file systems read it for the times they give
// files. A file whose change time lies before the tick read before its stamp was taken is known by that
// stamp: any later change carries a later time. One changed within that tick may change again without a
// new time.
FileTime file_clock_now();

// Whether something is found at the path (its metadata reads, links followed). Never fails.
bool path_exists(const std::filesystem::path& path);

// Refuses a path the system could not take, before any file is touched: one longer than 4,095
// bytes, or with a name over 255 bytes: "that path is longer than this system allows (at most
// 4,095 bytes, and 255 in one name)" (InvalidInput). A path from a request can be any length;
// without this a megabyte of path would travel into every message and system call.
void check_path_fits(const std::filesystem::path& path);

// HOME when set and not empty, else USERPROFILE when set and not empty, else ".".
std::filesystem::path home_dir();

// ---- Text ----------------------------------------------------------------

// Cursor over the words of a text: maximal runs of characters outside Unicode White_Space.
struct Words {
  std::string_view rest;
};
std::optional<std::string_view> next_word(Words& words);
std::vector<std::string_view> split_whitespace(std::string_view text);
// The number of words; the one count of a text's length that summaries, the index and imports share.
std::uint64_t count_words(std::string_view text);

// Cursor over the lines of a text: each ends at "\n", with one "\r" before it removed;
// a final "\n" yields no empty last line.
struct Lines {
  std::string_view rest;
};
std::optional<std::string_view> next_line(Lines& lines);

// A path as UTF-8 text (lossily, as above).
std::string path_text(const std::filesystem::path& path);

bool str_contains(std::string_view text, std::string_view needle);

// Full Unicode lower-casing without a language's special rules: a character may change its
// length ("İ" becomes two), and ill-formed bytes come back as U+FFFD.
std::string lower_case(std::string_view text);

// Unicode Alphabetic, or a number of any kind (general categories Nd, Nl, No): what a word is
// made of where words are runs of letters and digits.
bool is_alphanumeric(char32_t c);

// Every occurrence replaced left to right without overlaps; an empty pattern matches before
// each character and once at the end.
std::string str_replace(std::string_view text, std::string_view pattern, std::string_view replacement);

bool list_contains(std::span<const std::string> list, std::string_view text);

// How many members of `a` are also members of `b` (callers pass the smaller set first).
template <class SetA, class SetB>
std::size_t count_shared_words(const SetA& a, const SetB& b) {
  std::size_t n = 0;
  for (const auto& word : a) n += b.contains(word) ? 1 : 0;
  return n;
}

namespace detail {
// The retry loop of rename_with_retry with its two effects passed in. `rename_once` returns 0 or
// an errno value.
void rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to,
                       const std::function<int(const char*, const char*)>& rename_once,
                       const std::function<void(std::chrono::milliseconds)>& sleep);
}  // namespace detail

}  // namespace kestle::util
