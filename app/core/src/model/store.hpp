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
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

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

// Stores the bytes (unless already stored) and returns their digest text.
std::string put(const Store& store, std::string_view bytes);

// The bytes stored under the digest, whole or joined from its chunks. Object files and split
// lists are opened without following a link, and the bytes must hash to the digest: a link or a
// mismatch is "the store is damaged: object {digest} does not hold the bytes it is named for"
// (InvalidData), so no planted file is ever handed out as an object.
std::string get(const Store& store, std::string_view digest);
// The same without the digest check (links are still refused), for the verifications that report
// a mismatch themselves.
std::string get_unchecked(const Store& store, std::string_view digest);

// Paths of an object and of a split list. A name that is not a digest text is refused
// (InvalidInput) before any path is made, so no name can reach outside the store.
std::filesystem::path object_path(const Store& store, std::string_view digest);
std::filesystem::path split_path(const Store& store, std::string_view digest);

// Writes the object unless it exists; the caller vouches that `digest` names `bytes`.
std::string write_object(const Store& store, std::string_view digest, std::string_view bytes);

// Store files are new and immutable, but are still flushed before their rename: a saved state
// written durably afterwards must never name an object that a power cut left empty.
void write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// The chunker's table, built once per process; safe under concurrent first use.
void init_gear_table();
const std::array<std::uint64_t, 256>& gear_table();

// Where the content-defined chunker cuts: the end offset of each chunk, the last one the size.
std::vector<std::size_t> chunk_ends(std::string_view bytes);

}  // namespace kestle::store
