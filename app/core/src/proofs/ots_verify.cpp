// Saved-state verification: the state's texts against the store, and the proofs that witness it.
#include <algorithm>
#include <optional>
#include <system_error>

#include "model/checkpoint.hpp"
#include "model/store.hpp"
#include "proofs/certificate.hpp"
#include "proofs/ots.hpp"

namespace kestle::ots {

namespace fs = std::filesystem;

namespace {

// The calendar name of a proof file named "{prefix}.{label}.ots": the label with "_" as ".".
// Full stops right after the prefix are passed over.
std::optional<std::string> calendar_after(std::string_view name, std::string_view prefix) {
  if (prefix.empty() || !name.starts_with(prefix) || !name.ends_with(".ots")) return std::nullopt;
  std::string_view rest = name.substr(prefix.size());
  while (rest.starts_with('.')) rest.remove_prefix(1);
  if (rest.size() < 4 || !rest.ends_with(".ots")) return std::nullopt;
  rest.remove_suffix(4);
  return util::str_replace(rest, "_", ".");
}

// Whether the file reads as a proof over the digest text.
bool proves(const fs::path& file, std::string_view digest) {
  try {
    return certificate::hex_encode(parse_proof(util::read_file(file)).digest) == digest;
  } catch (const Error& e) {
    if (!is_damaged_or_missing(e)) throw;
    return false;
  }
}

std::vector<std::string> witnesses(const fs::path& project, std::string_view id, std::string_view doc_hash) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(project / "timestamps", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = util::path_text(it->path().filename());
    if (auto calendar = calendar_after(name, id)) {
      out.push_back(std::move(*calendar));
    } else if (auto calendar = calendar_after(name, doc_hash); calendar && proves(it->path(), doc_hash)) {
      out.push_back(std::move(*calendar));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

CheckpointVerification proofs_for_state(const fs::path& project, std::string_view id) {
  const checkpoint::SavedState state = checkpoint::load(project, id);
  const checkpoint::Manifest& m = state.manifest;
  const store::Store store{project};

  CheckpointVerification v;
  v.id = std::string(id);
  v.chunks_total = m.tabs.size();
  v.local_time_ms = m.local_time_ms;
  // The digest is rebuilt with the same joining that made it when the state was saved.
  std::vector<std::string> texts;
  for (const checkpoint::TabRef& tab : m.tabs) {
    std::string bytes;
    try {
      bytes = store::get_unchecked(store, tab.chunk);  // a changed text is reported below
    } catch (const Error& e) {
      if (!is_damaged_or_missing(e)) throw;
      ++v.chunks_missing;
      continue;
    }
    ++v.chunks_present;
    if (util::sha256_hex(bytes) != tab.chunk) v.chunks_intact = false;
    if (m.hash_scope == checkpoint::HashScope::Manuscripts && !tab.is_manuscript()) continue;
    texts.push_back(util::lossy_utf8(bytes));
  }
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  v.recomputed_doc_hash = checkpoint::doc_hash(views);
  v.doc_hash_matches = v.chunks_missing == 0 && v.recomputed_doc_hash == m.doc_hash;
  v.witness_calendars = witnesses(project, id, m.doc_hash);
  v.anchored = !v.witness_calendars.empty();
  return v;
}

}  // namespace kestle::ots
