// Saved-state verification, timestamps, parts proofs and certificate folders.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>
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

// Forwards to checkpoint::manuscript_names; `Parts` uses it to find the one manuscript tab when
// the request names none.
std::vector<std::string> manuscript_tab_names(std::span<const checkpoint::TabRef> tabs) {
  return checkpoint::manuscript_names(tabs);
}

// Builds one entry per part, pairing `parts[i]` with `leaves[i]`, so `leaves` must be at least as
// long as `parts`. Each entry carries the part's leaf hash in hex and its audit path from
// daon::audit_path. Each step on that path says whether its sibling hash sits to the right or the
// left.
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

// Comma-separated list for error messages: {"A", "B"} gives "A, B", and an empty list gives "".
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// The text as one word for a POSIX shell: unchanged when it holds nothing the shell reads
// specially, else in single quotes.
std::string shell_word(const std::string& text) {
  // An empty text is never left bare, so it comes out as '' and still counts as one shell word.
  const bool safe = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("_./:@%+=,-").find(c) != std::string_view::npos;
  });
  if (safe) return text;
  // Each single quote becomes '\'' (close the quoting, add an escaped quote, reopen it). So it's
  // gives 'it'\''s'.
  return "'" + util::str_replace(text, "'", "'\\''") + "'";
}

// A proof already confirmed in Bitcoin is worth more than the fresh promise that would replace it.
bool confirmed(const std::filesystem::path& file) {
  // An Error while reading or parsing the file, such as a file that is not there or not a proof,
  // counts as unconfirmed, and the caller then writes the fresh proof. Other exception types still
  // propagate.
  try {
    for (const ots::Attestation& a : ots::parse_proof(util::read_file(file)).attestations) {
      if (std::holds_alternative<ots::Bitcoin>(a)) return true;
    }
  } catch (const Error&) {
  }
  return false;
}

}  // namespace

namespace cases {

// Opens the project first, so a folder that is not a project fails before any proof is looked for.
json run(request::Verify&& r) {
  const store::Store store = open_project(r.project);
  return certificate::checkpoint_verification_json(ots::proofs_for_state(store.root, r.id));
}

json run(request::Parts&& r) {
  const store::Store store = open_project(r.project);
  const checkpoint::SavedState state = checkpoint::load(store.root, r.id);
  std::string tab;
  // A named tab is used as given; otherwise the state must hold exactly one manuscript tab. With
  // none or several, the error lists their names, which is empty when there are none.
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
  // An explicit level wins; otherwise the text is cut at its top heading level, or at level 1 when
  // it has no headings.
  const std::size_t level = r.level ? *r.level : parts::top_heading_level(paragraphs).value_or(1);

  const std::vector<parts::ManuscriptPart> cut = parts::split_at_headings(paragraphs, level);
  const std::vector<util::Digest> leaves = parts::leaf_hashes(cut);
  const util::Digest root = parts::root(leaves);
  // `divides` is true only when the cut produced more than one part.
  return {{"tab", tab},
          {"level", level},
          {"root", certificate::hex_encode(root)},
          {"divides", cut.size() > 1},
          {"parts", parts_reply(cut, leaves)}};
}

// Anchors the state's document hash by default. With a tab named, it anchors that tab's text hash
// instead, and the label becomes e.g. "Chapter 1 text_hash".
json run(request::Anchor&& r) {
  const store::Store store = open_project(r.project);
  const checkpoint::SavedState state = checkpoint::load(store.root, r.id);
  std::string label = "doc_hash";
  std::string digest_text = state.manifest.doc_hash;
  if (r.tab) {
    digest_text = checkpoint::tab_text(store.root, state.manifest.tabs, *r.tab).first.chunk;
    label = *r.tab + " text_hash";
  }
  // A digest that does not parse as hex stops the request before any calendar is contacted.
  const auto digest = daon::parse_digest_hex(digest_text);
  if (!digest) throw Error(ErrorKind::InvalidData, "bad hash");
  const std::vector<ots::CalendarProof> accepted = ots::submit(*digest);

  const std::filesystem::path folder = store.root / "timestamps";
  std::error_code ec;
  // Failure to create the folder is thrown only after the calendars have accepted the digest.
  std::filesystem::create_directories(folder, ec);
  if (ec) throw Error::from(ec);
  json proofs = json::array();
  std::string first_file;
  for (const ots::CalendarProof& p : accepted) {
    const std::string file =
        digest_text + "." + ots::calendar_file_label(util::str_replace(p.calendar, "https://", "")) + ".ots";
    const std::filesystem::path path = folder / file;
    std::uint64_t bytes = p.proof.size();
    // A proof already confirmed on disk is kept rather than overwritten by the new pending one,
    // and the size reported is that of the kept file.
    if (confirmed(path)) {
      bytes = std::filesystem::file_size(path, ec);
    } else {
      util::write_durably(path, p.proof);
    }
    // The verify command names the proof from the first accepting calendar.
    if (first_file.empty()) first_file = file;
    proofs.push_back({{"calendar", p.calendar}, {"file", file}, {"bytes", bytes}});
  }
  return {{"label", label},
          {"hash", digest_text},
          {"state", "pending"},
          {"calendars", accepted.size()},
          {"proofs", std::move(proofs)},
          {"verify_with", "ots verify -d " + digest_text + " " + shell_word(r.project + "/timestamps/" + first_file)}};
}

// Custom calendars are allowed only when the request says so explicitly.
json run(request::Upgrade&& r) {
  const store::Store store = open_project(r.project);
  return ots::upgrade(store.root, r.min_age_secs, r.allow_custom_calendars.value_or(false));
}

json run(request::Certificate&& r) {
  const store::Store store = open_project(r.project);
  // The folder is written to `r.out`, and the reply reports it as lossy UTF-8.
  const certificate::CertificateFolder f = certificate::write_folder(store.root, r.id, r.out, r.manuscript);
  json proofs = json::array();
  for (const certificate::CopiedProof& p : f.proofs) {
    proofs.push_back({{"file", p.file}, {"attestations", certificate::describe_proof_status(p.attestations)}});
  }
  json disclosed = json::array();
  for (const std::string& name : f.also_disclosed) disclosed.push_back(name);
  return {{"dir", util::lossy_utf8(r.out)},
          {"manuscript", f.manuscript},
          {"also_disclosed", std::move(disclosed)},
          {"certificate", certificate::serialize_certificate(f.certificate)},
          {"proofs", std::move(proofs)}};
}

// Checks a certificate folder and folds every check that is present into one verdict.
json run(request::VerifyCertificate&& r) {
  const certificate::FolderCheck c = certificate::verify_folder(r.path);
  const auto verdict = [](const std::optional<certificate::FileVerdict>& v) {
    return v ? certificate::file_verdict(*v) : json(nullptr);
  };
  // A check that is absent passes; a present one passes only in the `matches` state.
  const auto passes = [](const std::optional<certificate::FileVerdict>& v) {
    return !v || v->state == certificate::FileVerdict::State::matches;
  };
  // `manuscript_in_state` fails the verdict only when it is known to be false; unknown (no value)
  // passes.
  bool passed = passes(c.manuscript) && passes(c.timestamped) && c.manuscript_in_state != false;

  json sums = nullptr;
  if (c.sums) {
    sums = json::array();
    // Every listed checksum entry must match for the verdict to pass.
    for (const auto& [file, v] : *c.sums) {
      json entry = certificate::file_verdict(v);
      entry["file"] = file;
      sums.push_back(std::move(entry));
      passed = passed && passes(v);
    }
  }
  json proofs = json::array();
  for (const certificate::ProofReport& p : c.proofs) {
    json covers = json::array();
    for (const std::string& f : p.covers) covers.push_back(f);
    proofs.push_back({{"file", p.file},
                      {"digest", p.digest ? json(*p.digest) : json(nullptr)},
                      {"error", p.error ? json(*p.error) : json(nullptr)},
                      {"covers", std::move(covers)},
                      {"attestations", certificate::describe_proof_status(p.attestations)}});
    // A proof fails the verdict when it has an error or covers no file.
    passed = passed && !p.error && !p.covers.empty();
  }
  json unchecked = json::array();
  for (const std::string& note : c.unchecked) unchecked.push_back(note);
  return {{"dir", util::lossy_utf8(r.path)},
          {"stated", c.stated ? certificate::serialize_certificate(*c.stated) : json(nullptr)},
          {"sums", std::move(sums)},
          {"manuscript", verdict(c.manuscript)},
          {"timestamped", verdict(c.timestamped)},
          {"manuscript_in_state", c.manuscript_in_state ? json(*c.manuscript_in_state) : json(nullptr)},
          {"proofs", std::move(proofs)},
          {"unchecked", std::move(unchecked)},
          {"all_present_checks_passed", passed}};
}

}  // namespace cases
}  // namespace kestle::api
