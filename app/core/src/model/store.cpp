#include "model/store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/util.hpp"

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

void make_folders(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) throw Error::from(ec);
}

// Any failure to read the metadata counts as absent: the write that follows reports the real problem.
bool present(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

fs::path path_in(const Store& store, const char* folder, std::string_view digest) {
  if (!util::is_digest(digest)) {
    const std::string quoted =
        nlohmann::json(std::string(digest)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    throw Error(ErrorKind::InvalidInput, "not a content digest: " + quoted);
  }
  return store.root / folder / std::string(digest.substr(0, 2)) / std::string(digest.substr(2));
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

std::vector<std::size_t> chunk_ends(std::string_view bytes) {
  const auto& table = gear_table();
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::vector<std::size_t> ends;
  for (std::size_t start = 0; start < n;) {
    const std::size_t limit = std::min(n, start + kMaxChunk);
    std::size_t end = limit;
    if (limit - start >= kMinChunk) {
      std::uint64_t v = 0;
      std::size_t i = start + kMinChunk - kWindow;
      for (; i < start + kMinChunk - 1; ++i) v = (v << 1) + table[p[i]];
      for (; i < limit; ++i) {
        v = (v << 1) + table[p[i]];
        if ((v & kCutMask) == 0) {
          end = i + 1;
          break;
        }
      }
    }
    ends.push_back(end);
    start = end;
  }
  return ends;
}

Store open(const fs::path& project) {
  Store store{project};
  for (const char* folder : {"objects", "split", "checkpoints"}) make_folders(project / folder);
  return store;
}

fs::path object_path(const Store& store, std::string_view digest) { return path_in(store, "objects", digest); }

fs::path split_path(const Store& store, std::string_view digest) { return path_in(store, "split", digest); }

void write_file_atomic(const fs::path& path, std::string_view bytes) { util::write_replacing(path, bytes); }

std::string write_object(const Store& store, std::string_view digest, std::string_view bytes) {
  const fs::path path = object_path(store, digest);
  if (!present(path)) {
    Batch batch(store);
    batch.put(bytes);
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

void Batch::write_pending(const fs::path& target, std::string_view bytes) {
  // The same chunk twice in one request is written once.
  if (pending_targets_.contains(target.native()) || present(target)) return;
  Pending p{util::temp_path_for(target), target};
  try {
    try {
      util::write_file(p.temp, bytes);
    } catch (const Error& e) {
      // The two-digit folder is made on first use; looking for it before every write costs more.
      if (e.kind() != ErrorKind::Os || e.os_code() != ENOENT) throw;
      make_folders(target.parent_path());
      util::write_file(p.temp, bytes);
    }
  } catch (...) {
    ::unlink(p.temp.c_str());
    throw;
  }
  pending_targets_.insert(target.native());
  pending_.push_back(std::move(p));
}

std::string Batch::put(std::string_view bytes) { return put(bytes, util::sha256_hex(bytes)); }

std::string Batch::put(std::string_view bytes, std::string digest) {
  // Set before anything is looked at: an object found in place may be another request's whose
  // rename is not flushed yet, and the commit's flush covers it.
  touched_ = true;
  const fs::path object = object_path(store_, digest);
  const fs::path list_path = split_path(store_, digest);
  if (present(object)) return digest;
  if (present(list_path)) {
    split_touched_ = true;
    return digest;
  }
  if (bytes.size() <= kMaxWhole) {
    write_pending(object, bytes);
    return digest;
  }

  std::string list;
  std::size_t start = 0;
  for (std::size_t end : chunk_ends(bytes)) {
    const std::string_view chunk = bytes.substr(start, end - start);
    const std::string name = util::sha256_hex(chunk);
    write_pending(object_path(store_, name), chunk);
    list += name;
    list += '\n';
    start = end;
  }
  split_touched_ = true;
  write_pending(list_path, list);
  return digest;
}

void Batch::settle(const fs::path* record_folder) {
  // Each folder is flushed apart only when it lies on another file system than those before it.
  std::vector<fs::path> folders;
  if (touched_) folders.push_back(store_.root / "objects");
  if (split_touched_) folders.push_back(store_.root / "split");
  if (record_folder != nullptr) folders.push_back(*record_folder);
  if (!pending_.empty()) {
    util::flush_file_systems(folders);
    // In the order written: chunks before their split list, so a list is never in place without them.
    for (const Pending& p : pending_) util::rename_with_retry(p.temp, p.target);
    pending_.clear();
    pending_targets_.clear();
  }
  if (!folders.empty()) util::flush_file_systems(folders);
  touched_ = false;
  split_touched_ = false;
}

void Batch::commit() { settle(nullptr); }

void Batch::write_record(const fs::path& path, std::string_view bytes) {
  const fs::path temp = util::temp_path_for(path);
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  try {
    // Written before the batch's flushes, so they carry the record's bytes too.
    util::write_file(temp, bytes);
    settle(&folder);
    util::rename_with_retry(temp, path);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  util::flush_folder_of(path);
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

std::string get(const Store& store, std::string_view digest) {
  std::string content = get_unchecked(store, digest);
  // Whatever stands under a name must be what the name was made from: a planted or swapped file
  // is reported, never handed out.
  if (util::sha256_hex(content) != digest) throw damaged(digest);
  return content;
}

std::string get(const Store& store, std::string_view digest, Seen& seen) {
  seen.files.clear();
  seen.before = util::file_clock_now();
  std::string content = read_object(store, digest, &seen);
  if (util::sha256_hex(content) != digest) throw damaged(digest);
  return content;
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
