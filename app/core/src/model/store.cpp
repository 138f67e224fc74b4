#include "model/store.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <system_error>

#include "base/util.hpp"
#include "base/workers.hpp"

namespace kestle::store {

namespace fs = std::filesystem;

namespace {

// A cut may fall where the low 13 bits of the rolling value are zero: chunks of about 8 KiB
// beyond the minimum on average.
constexpr std::uint64_t kCutMask = 0x1FFF;
// Each step shifts the rolling value left by one, so its low 13 bits depend only on the last
// 13 bytes. The value can therefore start that far before the first place a cut is allowed and
// still equal the value over the whole chunk in every bit the cut test reads.
constexpr std::size_t kWindow = 13;

// Contents from this size on are hashed, cut and written on several threads; below it a thread's
// start costs more than it saves.
constexpr std::size_t kThreadedFrom = std::size_t{1} << 20;
// A batch with at least this many objects renames them on several threads.
constexpr std::size_t kThreadedRenamesFrom = 256;
// Files of a batch kept open for its flush; a batch with more is flushed file system by file system.
constexpr std::size_t kKeptOpen = 32;
// Threads look for cut places in pieces of this size.
constexpr std::size_t kCutPiece = std::size_t{1} << 18;

void make_folders(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) throw Error::from(ec);
}

// The number of a two-digit folder ("00" to "ff"), or -1 for any other name.
int folder_number(std::string_view name) {
  const auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  if (name.size() != 2 || digit(name[0]) < 0 || digit(name[1]) < 0) return -1;
  return digit(name[0]) * 16 + digit(name[1]);
}

// Makes a two-digit folder whose parent exists; one made meanwhile by another thread is as good.
void make_folder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return;
  if (errno != ENOENT) throw Error::os(errno);
  make_folders(path);
}

// The two-digit folders of `folder` not there yet, by their number. A store in use has all 256, and
// listing them costs as much as a hundred looks: a folder's link count, two plus its subfolders,
// tells that without a listing. Where the file system keeps no such count (below two), or the
// folder cannot be listed, none counts as absent and every object is looked for.
std::bitset<256> absent_folders(const fs::path& folder) {
  std::bitset<256> absent;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || st.st_nlink < 2 || st.st_nlink >= 2 + absent.size()) return absent;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return absent;
  absent.set();
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (const int number = folder_number(entry->d_name); number >= 0) absent.reset(static_cast<std::size_t>(number));
  }
  if (errno != 0) absent.reset();
  ::closedir(listing);
  return absent;
}

// Any failure to read the metadata counts as absent: the write that follows reports the real problem.
bool present(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0;
}

bool present(const fs::path& path) { return present(path.c_str()); }

// The path's text made in one piece: a save looks for every tab's object, and a path joined part by
// part costs more than the look itself.
std::string path_text_in(const Store& store, std::string_view folder, std::string_view digest) {
  if (!util::is_digest(digest)) {
    const std::string quoted =
        nlohmann::json(std::string(digest)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    throw Error(ErrorKind::InvalidInput, "not a content digest: " + quoted);
  }
  const std::string& root = store.root.native();
  std::string out;
  out.reserve(root.size() + folder.size() + digest.size() + 3);
  out += root;
  if (!out.empty() && out.back() != '/') out += '/';
  out += folder;
  out += '/';
  out += digest.substr(0, 2);
  out += '/';
  out += digest.substr(2);
  return out;
}

fs::path path_in(const Store& store, const char* folder, std::string_view digest) {
  return fs::path(path_text_in(store, folder, digest));
}

std::array<std::uint64_t, 256> build_gear_table() {
  // SplitMix64 as published, its state starting at the golden-ratio increment.
  constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
  std::array<std::uint64_t, 256> table{};
  std::uint64_t state = kGolden;
  for (auto& entry : table) {
    state += kGolden;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    entry = z ^ (z >> 31);
  }
  return table;
}

Error damaged(std::string_view digest) {
  return Error(ErrorKind::InvalidData,
               "the store is damaged: object " + std::string(digest) + " does not hold the bytes it is named for");
}

// A link where an object or list should be is damage too; other failures pass as they are.
Error damaged_if_link(const Error& e, std::string_view digest) {
  if (e.kind() == ErrorKind::Os && e.os_code() == ELOOP) return damaged(digest);
  return e;
}

// Reads a file of the store, noting its stamp in `seen` when a caller asked for one.
std::string read_noted(const fs::path& path, Seen* seen) {
  if (seen == nullptr) return util::read_file_no_follow(path);
  util::FileStamp stamp;
  std::string bytes = util::read_file_no_follow(path, stamp);
  seen->files.push_back({path, stamp});
  return bytes;
}

std::string read_split_list(const Store& store, std::string_view digest, Seen* seen) {
  std::string list;
  try {
    list = read_noted(split_path(store, digest), seen);
  } catch (const Error& e) {
    throw damaged_if_link(e, digest);
  }
  if (!util::is_utf8(list)) throw Error::os(EILSEQ);
  return list;
}

}  // namespace

const std::array<std::uint64_t, 256>& gear_table() {
  static const std::array<std::uint64_t, 256> table = build_gear_table();
  return table;
}

void init_gear_table() { (void)gear_table(); }

namespace {

// Where a cut may fall in [from, to): the end offset of each byte at which the low bits of the
// rolling value are zero. Those bits depend only on the last kWindow bytes, and a cut is allowed
// only that far into a chunk, so the value can run on across cuts and start anywhere kWindow
// bytes early: pieces of one text searched apart give the same places as one search.
void cut_places(const std::uint8_t* p, std::size_t from, std::size_t to, std::vector<std::size_t>& out) {
  const auto& table = gear_table();
  std::uint64_t v = 0;
  for (std::size_t i = from < kWindow ? 0 : from - kWindow; i < from; ++i) v = (v << 1) + table[p[i]];
  for (std::size_t i = from; i < to; ++i) {
    v = (v << 1) + table[p[i]];
    if ((v & kCutMask) == 0) out.push_back(i + 1);
  }
}

// The chunk ends of a content of n bytes, from the ascending places where a cut may fall.
std::vector<std::size_t> ends_from_places(std::span<const std::size_t> places, std::size_t n) {
  std::vector<std::size_t> ends;
  auto place = places.begin();
  for (std::size_t start = 0; start < n;) {
    const std::size_t limit = std::min(n, start + kMaxChunk);
    place = std::lower_bound(place, places.end(), start + kMinChunk);
    const std::size_t end = place != places.end() && *place <= limit ? *place : limit;
    ends.push_back(end);
    start = end;
  }
  return ends;
}

std::vector<std::size_t> chunk_ends_on(std::string_view bytes, unsigned threads) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  const std::size_t pieces = threads <= 1 ? 1 : (n + kCutPiece - 1) / kCutPiece;
  std::vector<std::vector<std::size_t>> found(pieces);
  util::for_each_index(pieces, threads, [&](std::size_t k) {
    cut_places(p, k * kCutPiece, pieces == 1 ? n : std::min(n, (k + 1) * kCutPiece), found[k]);
  });
  std::vector<std::size_t> places;
  for (const auto& piece : found) places.insert(places.end(), piece.begin(), piece.end());
  return ends_from_places(places, n);
}

// Fills the cuts and the chunks' digests.
void cut_and_hash(std::string_view bytes, unsigned threads, Hashed& out) {
  out.ends = chunk_ends_on(bytes, threads);
  out.chunks.resize(out.ends.size());
  util::for_each_index(out.ends.size(), threads, [&](std::size_t i) {
    const std::size_t start = i == 0 ? 0 : out.ends[i - 1];
    out.chunks[i] = util::sha256_hex(bytes.substr(start, out.ends[i] - start));
  });
}

}  // namespace

std::vector<std::size_t> chunk_ends(std::string_view bytes) { return chunk_ends_on(bytes, 1); }

Hashed hash_content(std::string_view bytes) {
  Hashed out;
  const unsigned threads = util::threads_for(bytes.size() >= kThreadedFrom);
  // The whole content's digest beside the chunks'.
  std::optional<util::Beside<std::string>> whole;
  if (threads > 1) whole.emplace([bytes] { return util::sha256_hex(bytes); });
  if (bytes.size() > kMaxWhole) cut_and_hash(bytes, threads, out);
  out.digest = whole ? whole->get() : util::sha256_hex(bytes);
  return out;
}

Store open(const fs::path& project) {
  Store store{project};
  for (const char* folder : {"objects", "split", "checkpoints"}) make_folders(project / folder);
  return store;
}

fs::path object_path(const Store& store, std::string_view digest) { return path_in(store, "objects", digest); }

fs::path split_path(const Store& store, std::string_view digest) { return path_in(store, "split", digest); }

std::string write_object(const Store& store, std::string_view digest, std::string_view bytes) {
  const fs::path path = object_path(store, digest);
  if (!present(path)) {
    Batch batch(store);
    batch.put(bytes, std::string(digest));
    batch.commit();
  }
  return std::string(digest);
}

Batch::Batch(Store store) : store_(std::move(store)) {}

Batch::~Batch() { remove_pending(); }

void Batch::remove_pending() {
  for (const Pending& p : pending_) ::unlink(p.temp.c_str());
  pending_.clear();
  pending_targets_.clear();
}

namespace {

// A temporary file written, and the file itself when kept open for the batch's flush.
struct Written {
  fs::path temp;
  util::Fd file{-1};
};

// Writes the bytes to a fresh temporary sibling of the target unless the target is in place (not
// looked for again when the caller just did); nothing is left behind when the write fails.
std::optional<Written> write_temp(const fs::path& target, std::string_view bytes, bool looked = false,
                                  bool keep = false) {
  if (!looked && present(target)) return std::nullopt;
  Written out{util::temp_path_for(target)};
  const auto write = [&] {
    if (keep) {
      out.file = util::write_file_early_kept(out.temp, bytes);
    } else {
      util::write_file_early(out.temp, bytes);
    }
  };
  try {
    try {
      write();
    } catch (const Error& e) {
      // The two-digit folder is made on first use; looking for it before every write costs more.
      if (e.kind() != ErrorKind::Os || e.os_code() != ENOENT) throw;
      make_folder(target.parent_path());
      write();
    }
  } catch (...) {
    ::unlink(out.temp.c_str());
    throw;
  }
  return out;
}

}  // namespace

void Batch::write_pending(const fs::path& target, std::string_view bytes, bool list) {
  // The same object twice in one request is written once. The caller has just found it stored
  // neither whole nor split.
  if (pending_targets_.contains(target.native())) return;
  // A batch with more files than are kept open is flushed with its file systems anyway.
  const bool keep = pending_.size() < kKeptOpen;
  if (auto w = write_temp(target, bytes, true, keep)) {
    add_pending(Pending{std::move(w->temp), target, list, std::move(w->file)});
  }
}

void Batch::add_pending(Pending p) {
  pending_targets_.insert(p.target.native());
  pending_.push_back(std::move(p));
}

std::string Batch::put(std::string_view bytes) {
  if (bytes.size() < kThreadedFrom) return put(bytes, util::sha256_hex(bytes));
  // Set before anything is looked at, as below.
  touched_ = true;
  std::string digest;
  put_chunks(bytes, digest, false);
  return digest;
}

std::string Batch::put(std::string_view bytes, std::string digest) {
  // Set before anything is looked at: an object found in place may be another request's whose
  // rename is not flushed yet, and the commit's flush covers it.
  touched_ = true;
  // A text put twice (a save's texts are put as soon as they are known, and again as the save
  // names them) is looked for once.
  if (put_.contains(digest)) return digest;
  if (!stored(digest)) {
    if (bytes.size() <= kMaxWhole) {
      write_pending(object_path(store_, digest), bytes, false);
    } else if (!pending_targets_.contains(split_path(store_, digest).native())) {
      put_chunks(bytes, digest, true);
    }
  }
  put_.insert(digest);
  return digest;
}

bool Batch::stored(const std::string& digest) {
  if (present(path_text_in(store_, "objects", digest).c_str())) return true;
  if (!present(path_text_in(store_, "split", digest).c_str())) return false;
  split_touched_ = true;
  return true;
}

void Batch::put_chunks(std::string_view bytes, std::string& digest, bool known) {
  const unsigned threads = util::threads_for(bytes.size() >= kThreadedFrom);
  // Unless known, the whole text's digest is made beside the cutting, hashing and writing of the
  // chunks. A text stored already has every chunk in place, so nothing is written for it before
  // its digest shows that.
  std::optional<util::Beside<std::string>> whole;
  if (!known && threads > 1) whole.emplace([bytes] { return util::sha256_hex(bytes); });
  if (!known && !whole) {
    digest = util::sha256_hex(bytes);
    if (stored(digest)) return;
    known = true;
  }

  const std::vector<std::size_t> ends = chunk_ends_on(bytes, threads);
  const std::size_t count = ends.size();
  std::vector<std::string> names(count);
  // Each chunk is hashed and written by the same thread; each result lands in its chunk's slot,
  // so the batch keeps them in content order.
  std::vector<std::optional<Pending>> written(count);
  const auto unwrite = [&] {
    for (auto& p : written) {
      if (p) ::unlink(p->temp.c_str());
      p.reset();
    }
  };
  // The same chunk twice in one content is written once. One after the other, the second is
  // skipped here; on several threads both may be written, and the later file is dropped below.
  std::unordered_set<std::string_view> seen;
  // A young store lacks most two-digit folders. A chunk bound for one of them is not looked for,
  // and its folder is made before the write rather than found missing by it.
  const std::bitset<256> absent = absent_folders(store_.root / "objects");
  std::array<std::atomic<bool>, 256> made{};
  try {
    util::for_each_index(count, threads, [&](std::size_t i) {
      const std::size_t start = i == 0 ? 0 : ends[i - 1];
      const std::string_view chunk = bytes.substr(start, ends[i] - start);
      names[i] = util::sha256_hex(chunk);
      if (threads == 1 && !seen.insert(names[i]).second) return;
      fs::path target = object_path(store_, names[i]);
      if (pending_targets_.contains(target.native())) return;
      const auto folder = static_cast<std::size_t>(folder_number(std::string_view(names[i]).substr(0, 2)));
      const bool fresh = absent[folder];
      if (fresh && !made[folder].load()) {
        make_folder(target.parent_path());
        made[folder] = true;
      }
      if (auto w = write_temp(target, chunk, fresh)) written[i] = Pending{std::move(w->temp), std::move(target), false};
    });
    if (!known) {
      digest = whole->get();
      if (stored(digest)) {
        unwrite();
        return;
      }
    }
  } catch (...) {
    unwrite();
    throw;
  }

  std::string list;
  list.reserve(count * 65);
  seen.clear();
  try {
    for (std::size_t i = 0; i < count; ++i) {
      list += names[i];
      list += '\n';
      const bool first = seen.insert(names[i]).second;
      if (!written[i]) continue;
      if (first) {
        add_pending(std::move(*written[i]));
      } else {
        ::unlink(written[i]->temp.c_str());
      }
      written[i].reset();
    }
  } catch (...) {
    unwrite();
    throw;
  }
  split_touched_ = true;
  write_pending(split_path(store_, digest), list, true);
}

bool Batch::flush_pending(const util::OpenFolders& opened, int record_file) const {
  std::vector<int> files;
  files.reserve(pending_.size() + 1);
  for (const Pending& p : pending_) files.push_back(p.file.get());
  if (record_file >= 0) files.push_back(record_file);
  // Flushing whole file systems waits for every other program's writes too; a few files kept open
  // are flushed themselves where the file system allows it.
  if (opened.journaled_in_order() && std::all_of(files.begin(), files.end(), [](int fd) { return fd >= 0; })) {
    util::flush_written(files);
    return true;
  }
  opened.flush_file_systems();
  return false;
}

std::optional<util::OpenFolders> Batch::settle(const fs::path* record_folder, int record_file) {
  // Each folder is flushed apart only when it lies on another file system than those before it.
  std::vector<fs::path> folders;
  if (touched_) folders.push_back(store_.root / "objects");
  if (split_touched_) folders.push_back(store_.root / "split");
  if (record_folder != nullptr) folders.push_back(*record_folder);
  if (folders.empty()) return std::nullopt;
  std::optional<util::OpenFolders> opened(std::in_place, folders);
  bool alone = false;
  if (!pending_.empty()) {
    alone = flush_pending(*opened, record_file);
    // Every object before any split list, so a list is never in place without its chunks; the
    // objects of a long text on several threads.
    std::vector<const Pending*> objects, lists;
    for (const Pending& p : pending_) (p.list ? lists : objects).push_back(&p);
    util::for_each_index(objects.size(), util::threads_for(objects.size() >= kThreadedRenamesFrom),
                         [&](std::size_t i) { util::rename_with_retry(objects[i]->temp, objects[i]->target); });
    for (const Pending* p : lists) util::rename_with_retry(p->temp, p->target);
    pending_.clear();
    pending_targets_.clear();
  }
  // Where the files were flushed alone, the journal keeps renames in order too: the flush of the
  // record's folder after its rename makes the renames before it durable with it.
  if (!alone || record_file < 0 || !opened->one_file_system()) opened->flush_file_systems();
  touched_ = false;
  split_touched_ = false;
  return opened;
}

void Batch::commit() { settle(nullptr); }

void Batch::write_record(const fs::path& path, std::string_view bytes) {
  const fs::path temp = util::temp_path_for(path);
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::optional<util::OpenFolders> opened;
  try {
    // Written before the batch's flushes, so they carry the record's bytes too.
    const util::Fd file = util::write_file_early_kept(temp, bytes);
    opened = settle(&folder, file.get());
    util::rename_with_retry(temp, path);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  // The record's folder is the last one settled.
  opened->flush_folder(opened->size() - 1);
}

std::string put(const Store& store, std::string_view bytes) {
  Batch batch(store);
  std::string digest = batch.put(bytes);
  batch.commit();
  return digest;
}

namespace {

std::string read_object(const Store& store, std::string_view digest, Seen* seen) {
  std::string content;
  const fs::path whole = object_path(store, digest);
  try {
    content = read_noted(whole, seen);
  } catch (const Error& e) {
    if (e.kind() != ErrorKind::Os || e.os_code() != ENOENT) throw damaged_if_link(e, digest);
    if (seen != nullptr) seen->files.push_back({whole, std::nullopt});
    const std::string list = read_split_list(store, digest, seen);
    util::Lines lines{list};
    while (auto line = util::next_line(lines)) {
      if (line->empty()) continue;
      try {
        content += read_noted(object_path(store, *line), seen);
      } catch (const Error& chunk_error) {
        throw damaged_if_link(chunk_error, *line);
      }
    }
  }
  return content;
}

}  // namespace

std::string get_unchecked(const Store& store, std::string_view digest) { return read_object(store, digest, nullptr); }

namespace {

// Whatever stands under a name must be what the name was made from: a planted or swapped file is
// reported, never handed out.
std::string checked(std::string content, std::string_view digest) {
  if (util::sha256_hex(content) != digest) throw damaged(digest);
  return content;
}

}  // namespace

std::string get(const Store& store, std::string_view digest) { return checked(get_unchecked(store, digest), digest); }

std::string get(const Store& store, std::string_view digest, Seen& seen) {
  seen.files.clear();
  seen.before = util::file_clock_now();
  return checked(read_object(store, digest, &seen), digest);
}

bool Seen::settled() const {
  return std::all_of(files.begin(), files.end(),
                     [&](const SeenFile& f) { return !f.stamp || f.stamp->changed < before; });
}

bool still_as_seen(const Seen& seen) {
  for (const SeenFile& f : seen.files) {
    bool missing = false;
    const std::optional<util::FileStamp> now = util::file_stamp_no_follow(f.path, missing);
    if (f.stamp ? now != f.stamp : !missing) return false;
  }
  return !seen.files.empty();
}

}  // namespace kestle::store
