#pragma once
// Saved states: every tab's canonical text in the content store plus a manifest naming those
// texts by digest, with the parent, note, time, document digest, draft marker and paragraph
// presentation. The manifest is itself a store object, so a state's id is the SHA-256 of the
// manifest's exact bytes; the same bytes in "checkpoints/{id}.json" put the state in the history.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "presentation.hpp"

namespace kestle::checkpoint {

// The manifest format every save writes.
inline constexpr std::uint32_t kFormat = 13;

inline constexpr std::string_view kManuscript = "manuscript";
inline constexpr std::string_view kMaterial = "material";

// The role of a tab read without one.
inline std::string default_role() { return std::string(kMaterial); }

// One tab of a saved state.
struct TabRef {
  std::string name;
  std::string kind;
  std::string chunk;  // store name of the tab's canonical text
  std::string role = default_role();
  std::optional<std::string> work;  // manuscripts only

  bool is_manuscript() const { return role == kManuscript; }
  bool operator==(const TabRef&) const = default;
};

// The draft marker of a state.
struct Cut {
  std::optional<std::string> manuscript;
  std::optional<std::string> manuscript_hash;  // that tab's chunk in this state, set by the save
  std::optional<std::string> asserted;         // a time the caller asserts, kept unchanged
  bool imported = false;                       // declared while importing existing files
  std::optional<std::string> name;

  bool operator==(const Cut&) const = default;
};

// Which tabs the document digest covers.
enum class HashScope { All, Manuscripts };

struct Manifest {
  std::uint32_t format = kFormat;
  std::optional<std::string> parent;
  std::vector<TabRef> tabs;
  std::string doc_hash;
  HashScope hash_scope = HashScope::All;
  std::uint64_t local_time_ms = 0;
  std::string note;
  std::optional<Cut> cut;
  std::optional<presentation::PageSetup> page;
  std::optional<presentation::Presentation> presentation;

  bool operator==(const Manifest&) const = default;
};

struct SavedState {
  std::string id;  // digest of the manifest's stored bytes
  Manifest manifest;

  bool operator==(const SavedState&) const = default;
};

// The manifest's stored bytes: compact, keys in field order, absent members left out.
std::string manifest_json(const Manifest& manifest);

// Reads a manifest from its stored text (object or array form). Errors end with the position
// " at line L column C"; ErrorKind::UnexpectedEof when the text stops early, else InvalidData.
Manifest read_manifest(std::string_view text);

// Loads a state's manifest from the store. The bytes are not checked against the id, and a
// newer format still loads.
SavedState load(const std::filesystem::path& project, std::string_view id);

// Walks `positions`, moving each slot's state out (the slot left empty) and handing it to
// `yield`; a position whose slot is already empty is passed over. Every position must lie
// within `slots`.
template <class Yield>
void take_by_index(std::span<const std::size_t> positions, std::vector<std::optional<SavedState>>& slots,
                   Yield&& yield) {
  for (std::size_t position : positions) {
    auto& slot = slots.at(position);
    if (!slot) continue;
    SavedState state = std::move(*slot);
    slot.reset();
    yield(std::move(state));
  }
}

// Puts "page" into a reply object: the page set-up's object, or null when there is none.
void put_page_setup_json(nlohmann::json& obj, const std::optional<presentation::PageSetup>& page);

}  // namespace kestle::checkpoint
