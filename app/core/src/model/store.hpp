#pragma once
// Folder model/: a project on disk: the content store, canonical text and inline marks,
// presentation, saved states and work chains, the differ, projects and the working copy.
//
// The project's content-addressed store: immutable objects named by the SHA-256 of their bytes,
// under "objects/<2 hex>/<62 hex>". Contents over 64 KiB are cut into content-defined chunks
// (objects of their own) listed in order by a split list under "split/<2 hex>/<62 hex>".
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/error.hpp"
#include "base/util.hpp"

namespace kestle::store {

struct Store {
  std::filesystem::path root;  // the project folder
};

// Largest content stored whole, and the chunk length bounds.
inline constexpr std::size_t kMaxWhole = 65536;
inline constexpr std::size_t kMinChunk = 2048;
inline constexpr std::size_t kMaxChunk = 65536;

// Creates "objects", "split" and "checkpoints" under the project folder when missing.
Store open(const std::filesystem::path& project);

// What put makes of a content before it touches a file: its digest text and, for a content too
// long to be stored whole, where it is cut (chunk_ends) and each chunk's digest text in order.
struct Hashed {
  std::string digest;
  std::vector<std::size_t> ends;
  std::vector<std::string> chunks;
};

// The digests of a content, as Batch::put makes them. From a mebibyte on, the whole content is
// hashed on a thread of its own while a few others (at most four threads in all) find the cuts in
// pieces of the text and hash the chunks: a long text costs about one SHA-256 of it in time. The
// result is the same as made one after the other.
Hashed hash_content(std::string_view bytes);

// The objects of one request, made durable together before any record that names them.
//
// A saved record (a state's checkpoint copy, a chain entry) must never reach the disk before the
// objects it names, and an object must never stand under its name before its bytes are on disk:
// a later put of the same bytes trusts the name and writes nothing. Flushing each object, its
// rename and its folder on its own costs about ten system calls and two disk flushes per object,
// and a long text is hundreds of chunks. So a batch writes each new object to a temporary sibling
// without a flush; commit() flushes them all with one flush of the store's file system (syncfs),
// renames them into place (every object before any split list, so a list never stands without
// its chunks) and flushes once more for the renames and any new folders. The second flush also
// covers objects that were found in place but that a concurrent request has not flushed yet.
// write_record() writes the record's temporary file first, so the first flush covers it too, and
// puts the record in place only after the commit: a caller that writes its record through the
// batch cannot get the order wrong.
//
// Until the commit the batch's new objects are not under their names (get() does not find them).
// A batch dropped without a commit, or whose commit failed, removes its temporary files; objects
// it already renamed stay, complete and flushed, named by nothing.
class Batch {
 public:
  explicit Batch(Store store);
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // Stores the bytes (unless already stored or put into this batch) and returns their digest
  // text; they are in place once the batch commits. A text of a mebibyte or more is hashed, cut
  // and written to its temporary files on a few threads, all joined before put returns (a small
  // text starts none); a write that fails on any of them is the put's error, and none of the
  // put's temporary files is left. Its chunks are written while its own digest is still being
  // made: a text stored already has every chunk in place, so nothing is written for it.
  std::string put(std::string_view bytes);
  // The same for bytes whose digest text the caller has made already and vouches for, so that a
  // save hashes each text once.
  std::string put(std::string_view bytes, std::string digest);
  // Makes everything put so far durable and in place; nothing to do when nothing was put since
  // the last commit. The objects of a long text are renamed on a few threads. A failed flush or
  // rename is thrown as the system's error.
  void commit();
  // Replaces the record at `path` with `bytes` as util::write_durably does, its bytes flushed with
  // the batch's objects and the record renamed into place (and its folder flushed) only after the
  // commit. On failure the record is untouched.
  void write_record(const std::filesystem::path& path, std::string_view bytes);

  const Store& store() const { return store_; }

 private:
  struct Pending {
    std::filesystem::path temp;
    std::filesystem::path target;
    bool list;          // a split list, renamed after every object
    util::Fd file{-1};  // kept open for the flush, or -1
  };
  // Whether the object or its split list is in place.
  bool stored(const std::string& digest);
  // Cuts, hashes and writes the chunks of a content too long to be stored whole, then its split
  // list. Unless `known`, `digest` is made here, beside the chunks.
  void put_chunks(std::string_view bytes, std::string& digest, bool known);
  // Writes an object or split list found just now to be stored neither way.
  void write_pending(const std::filesystem::path& target, std::string_view bytes, bool list);
  void add_pending(Pending p);
  // Flushes, renames the pending objects into place and flushes again; the record's folder, when
  // given, is flushed with the store, and the record's temporary file, when open, with the objects.
  // The second flush is left to the record's own when the journal keeps the renames in order.
  // The folders flushed, still open; none when nothing was put.
  std::optional<util::OpenFolders> settle(const std::filesystem::path* record_folder, int record_file = -1);
  // Makes the pending files' bytes (and the record's, when open) durable before any is renamed;
  // whether they were flushed alone rather than with their whole file systems.
  bool flush_pending(const util::OpenFolders& opened, int record_file) const;
  void remove_pending();

  Store store_;
  bool touched_ = false;        // something was put since the last commit
  bool split_touched_ = false;  // a split list was written or found since the last commit
  std::vector<Pending> pending_;
  std::unordered_set<std::string> pending_targets_;
  std::unordered_set<std::string> put_;  // digests given to put(bytes, digest), stored or pending
};

// Stores the bytes (unless already stored) and returns their digest text, durable on return:
// a batch of one.
std::string put(const Store& store, std::string_view bytes);

// The bytes stored under the digest, whole or joined from its chunks. Object files and split
// lists are opened without following a link, and the bytes must hash to the digest: a link or a
// mismatch is "the store is damaged: object {digest} does not hold the bytes it is named for"
// (InvalidData), so no planted file is ever handed out as an object.
std::string get(const Store& store, std::string_view digest);
// The same without the digest check (links are still refused), for the verifications that report
// a mismatch themselves.
std::string get_unchecked(const Store& store, std::string_view digest);

// What one get() read: each file in the order read (the object, or its split list and chunks, with the
// object's own name noted as absent) and its stamp as it was opened.
struct SeenFile {
  std::filesystem::path path;
  std::optional<util::FileStamp> stamp;  // none: nothing stood there
};
struct Seen {
  std::vector<SeenFile> files;
  util::FileTime before;  // the file clock's tick before the first file was opened
  // Whether every file read was last changed before that tick, so that any change since shows in its
  // stamp (see util::file_clock_now).
  bool settled() const;
};

// get() that also notes in `seen` the files it read and their stamps; on failure `seen` is incomplete.
std::string get(const Store& store, std::string_view digest, Seen& seen);
// Whether every file of `seen` still stands as it was read (nothing at all where nothing stood), looked
// at without reading or following a link. False for an empty `seen` or when a file cannot be looked at.
// Never fails.
bool still_as_seen(const Seen& seen);

// Paths of an object and of a split list. A name that is not a digest text is refused
// (InvalidInput) before any path is made, so no name can reach outside the store.
std::filesystem::path object_path(const Store& store, std::string_view digest);
std::filesystem::path split_path(const Store& store, std::string_view digest);

// Writes the object unless it exists, durable on return (a batch of one); the caller vouches that
// `digest` names `bytes`.
std::string write_object(const Store& store, std::string_view digest, std::string_view bytes);

// The chunker's table, built once per process; safe under concurrent first use.
void init_gear_table();
const std::array<std::uint64_t, 256>& gear_table();

// Where the content-defined chunker cuts: the end offset of each chunk, the last one the size.
std::vector<std::size_t> chunk_ends(std::string_view bytes);

}  // namespace kestle::store
