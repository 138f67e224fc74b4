// Saved-state verification, timestamps, parts proofs and certificate folders.
#include <string>
#include <vector>

#include "api/api.hpp"
#include "api/api_cases.hpp"
#include "base/error.hpp"
#include "model/checkpoint.hpp"
#include "proofs/certificate.hpp"
#include "proofs/daon.hpp"
#include "proofs/ots.hpp"
#include "proofs/parts.hpp"

namespace kestle::api {

using nlohmann::json;

std::vector<std::string> manuscript_tab_names(std::span<const checkpoint::TabRef> tabs) {
  std::vector<std::string> out;
  for (const checkpoint::TabRef& t : tabs) {
    if (t.is_manuscript()) out.push_back(t.name);
  }
  return out;
}

json parts_reply(std::span<const parts::ManuscriptPart> parts, std::span<const util::Digest> leaves) {
  json out = json::array();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    json proof = json::array();
    for (const daon::Step& s : daon::audit_path(leaves, i)) {
      proof.push_back({{"side", s.right ? "right" : "left"}, {"hash", certificate::hex_encode(s.hash)}});
    }
    out.push_back({{"label", parts[i].label},
                   {"first", parts[i].first},
                   {"paragraphs", parts[i].paragraphs},
                   {"leaf", certificate::hex_encode(leaves[i])},
                   {"proof", std::move(proof)}});
  }
  return out;
}

namespace {

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

namespace cases {

json run(request::Verify&& r) {
  const store::Store store = open_project(r.project);
  return certificate::checkpoint_verification_json(ots::proofs_for_state(store.root, r.id));
}

json run(request::Parts&& r) {
  const store::Store store = open_project(r.project);
  const checkpoint::SavedState state = checkpoint::load(store.root, r.id);
  std::string tab;
  if (r.tab) {
    tab = *r.tab;
  } else {
    const std::vector<std::string> manuscripts = manuscript_tab_names(state.manifest.tabs);
    if (manuscripts.size() != 1) {
      throw Error(ErrorKind::InvalidInput, "which manuscript? this state has " + joined(manuscripts));
    }
    tab = manuscripts.front();
  }
  const std::string text = checkpoint::tab_text(store.root, state.manifest.tabs, tab).second;
  const std::vector<canonical::ParaInput> paragraphs = parts::read_paragraphs(text);
  const std::size_t level = r.level ? *r.level : parts::top_heading_level(paragraphs).value_or(1);

  const std::vector<parts::ManuscriptPart> cut = parts::split_at_headings(paragraphs, level);
  const std::vector<util::Digest> leaves = parts::leaf_hashes(cut);
  const util::Digest root = parts::root(leaves);
  return {{"tab", tab},
          {"level", level},
          {"root", certificate::hex_encode(root)},
          {"divides", cut.size() > 1},
          {"parts", parts_reply(cut, leaves)}};
}

}  // namespace cases
}  // namespace kestle::api
