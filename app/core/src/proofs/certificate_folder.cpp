// Writing a certificate folder from a saved state and the proofs over its text.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <system_error>
#include <tuple>
#include <variant>

#include "base/util_json.hpp"
#include "model/store.hpp"
#include "proofs/certificate.hpp"

namespace kestle::certificate {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kManuscriptFile = "manuscript.txt";
constexpr std::string_view kStateFile = "timestamped-state.txt";

// Refusals about stored data all use InvalidData, which keeps them apart from the InvalidInput
// errors about what the caller asked for.
Error refuse(std::string text) { return Error(ErrorKind::InvalidData, std::move(text)); }

// Under the Manuscripts scope only manuscript tabs are in the hashed text; under any other scope
// every tab is. timestamped_text recomputes doc_hash through this filter, so it has to match how
// that hash was built.
bool covered(const checkpoint::TabRef& tab, checkpoint::HashScope scope) {
  return scope != checkpoint::HashScope::Manuscripts || tab.is_manuscript();
}

// Precedence is the explicit request, then the cut's recorded manuscript, then the state's single
// manuscript tab; an asked name is not checked here. With manuscript tabs "A" and "B" the error
// reads "which manuscript? this state has A, B".
std::string chosen_manuscript(const checkpoint::Manifest& m, const std::optional<std::string>& asked) {
  if (asked) return *asked;
  if (m.cut && m.cut->manuscript) return *m.cut->manuscript;
  std::vector<std::string> names;
  for (const checkpoint::TabRef& t : m.tabs) {
    if (t.is_manuscript()) names.push_back(t.name);
  }
  if (names.empty()) {
    throw Error(ErrorKind::InvalidInput,
                "no tab in this state is marked as a manuscript, so there is nothing to certify");
  }
  if (names.size() > 1) {
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    throw Error(ErrorKind::InvalidInput, "which manuscript? this state has " + list);
  }
  return names.front();
}

// The copy's name: the calendar's host shortened to its first and last two labels, else the
// digest's first 16 digits; only letters, digits, "-" and "." kept, so no name can leave "proof/".
std::string copy_stem(const FoundProof& found) {
  std::string stem;
  const ots::Pending* pending = nullptr;
  // Only the first pending attestation names the copy; any later calendars are ignored.
  for (const ots::Attestation& a : found.proof.attestations) {
    if ((pending = std::get_if<ots::Pending>(&a))) break;
  }
  if (pending) {
    std::string_view rest = pending->uri;
    if (rest.starts_with("https://")) rest.remove_prefix(8);
    if (rest.starts_with("http://")) rest.remove_prefix(7);
    rest = rest.substr(0, rest.find('/'));
    std::vector<std::string_view> labels;
    for (std::size_t at = 0;;) {
      const std::size_t dot = rest.find('.', at);
      // On the last label dot is npos, and substr clamps the length, so this takes the rest of the
      // host.
      labels.push_back(rest.substr(at, dot - at));
      if (dot == std::string_view::npos) break;
      at = dot + 1;
    }
    if (labels.size() >= 4) {
      stem =
          std::string(labels.front()) + "." + std::string(labels[labels.size() - 2]) + "." + std::string(labels.back());
    } else {
      stem = std::string(rest);
    }
  } else {
    stem = hex_encode(found.proof.digest).substr(0, 16);
  }
  // Every other byte, including ":" of a port and bytes of non-ASCII hosts, becomes "-".
  for (char& c : stem) {
    const bool keep =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!keep) c = '-';
  }
  return stem;
}

// Two proofs from one calendar become "a.example.org.ots" and "a.example.org-2.ots"; each name
// handed out is recorded in `taken`.
std::string unique_name(const std::string& stem, std::vector<std::string>& taken) {
  std::string name = stem + ".ots";
  for (unsigned n = 2; util::list_contains(taken, name); ++n) name = stem + "-" + std::to_string(n) + ".ots";
  taken.push_back(name);
  return name;
}

// The umask can only be read by setting it, so it is set to 0 and then put back.
mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Writes the entries into `out`. A folder that is not there yet is made in a fresh sibling and
// renamed into place last; into an existing one each entry is replaced whole.
void put_entries(const fs::path& out, const std::vector<std::pair<std::string, std::string>>& entries,
                 const std::string& sums) {
  std::error_code ec;
  const bool exists = fs::is_directory(out, ec);
  // Into an existing folder each entry is written durably in place, with SHA256SUMS last; files
  // not among the entries stay as they were.
  if (exists) {
    for (const auto& [name, bytes] : entries) {
      const fs::path path = out / name;
      fs::create_directories(path.parent_path(), ec);
      if (ec) throw Error::from(ec);
      util::write_durably(path, bytes);
    }
    util::write_durably(out / "SHA256SUMS", sums);
    return;
  }
  // A bare folder name has no parent path, so the current directory is used.
  const fs::path parent = out.parent_path().empty() ? fs::path(".") : out.parent_path();
  fs::create_directories(parent, ec);
  if (ec) throw Error::from(ec);
  // The temporary folder is a hidden sibling in the same parent, so the final rename stays within
  // one directory.
  std::string pattern = (parent / ("." + util::path_text(out.filename()) + ".XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw Error::os(errno);
  const fs::path temp = pattern;
  try {
    // mkdtemp makes the folder private; the certificate is meant to be handed on.
    fs::permissions(temp, static_cast<fs::perms>(0777 & ~current_umask()), ec);
    for (const auto& [name, bytes] : entries) {
      const fs::path path = temp / name;
      fs::create_directories(path.parent_path(), ec);
      if (ec) throw Error::from(ec);
      util::write_file(path, bytes);
    }
    util::write_file(temp / "SHA256SUMS", sums);
    // The rename comes last, so any failure before it leaves only the temporary folder, which the
    // handler removes.
    util::rename_with_retry(temp, out);
  } catch (...) {
    // Removal errors are ignored so that the original exception is the one rethrown.
    fs::remove_all(temp, ec);
    throw;
  }
}

}  // namespace

std::vector<FoundProof> proofs_for_digest(const fs::path& project, std::string_view digest) {
  const fs::path folder = project / "timestamps";
  std::error_code ec;
  // An error while testing for the folder counts as no folder.
  if (!fs::exists(folder, ec)) return {};
  fs::directory_iterator it(folder, ec);
  if (ec) throw Error::from(ec);
  std::vector<fs::path> files;
  // The extension is whatever follows the last dot, compared case-sensitively, so "x.OTS" is
  // skipped.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.substr(dot + 1) == "ots") files.push_back(it->path());
  }
  // Sorting by path makes the copy order and the "-2" suffixes repeat from run to run.
  std::sort(files.begin(), files.end());
  std::vector<FoundProof> out;
  for (const fs::path& f : files) {
    try {
      // The parsed digest is compared as lowercase hex with the given string; a file that fails to
      // read or parse with an Error is skipped.
      ots::ParsedProof p = ots::parse_proof(util::read_file(f));
      if (hex_encode(p.digest) == digest) out.push_back({f, std::move(p)});
    } catch (const Error&) {
    }
  }
  return out;
}

std::pair<std::string, std::uint64_t> timestamped_text(const fs::path& project, const checkpoint::Manifest& state,
                                                       std::string_view manuscript) {
  std::string text;
  std::optional<std::uint64_t> offset;
  for (const checkpoint::TabRef& tab : state.tabs) {
    if (!covered(tab, state.hash_scope)) continue;
    // Tabs are joined by a single newline. The offset is taken after the separator, so it points
    // at the manuscript's first byte: after a 5-byte tab it is 6.
    if (!text.empty()) text += '\n';
    if (tab.name == manuscript) offset = text.size();
    try {
      text += util::lossy_utf8(store::get_unchecked(store::Store{project}, tab.chunk));
    } catch (const Error&) {
      throw refuse(
          "part of this state is not in the store, so the timestamped digest cannot be reproduced — the "
          "certificate would ask for a number nobody can compute");
    }
  }
  // The join rule and the covered filter must reproduce doc_hash exactly, or the certificate would
  // name a digest its files cannot give.
  if (util::sha256_hex(text) != state.doc_hash) {
    throw refuse("this state's stored text no longer reproduces the digest that was timestamped");
  }
  // A manuscript tab that is not covered by the scope also lands here.
  if (!offset) throw refuse("manuscript is not in this state");
  return {std::move(text), *offset};
}

// The covered tabs other than the manuscript: what a reader of the timestamped state file sees
// besides it.
std::vector<std::string> also_disclosed(std::span<const checkpoint::TabRef> tabs, std::string_view manuscript,
                                        checkpoint::HashScope scope) {
  std::vector<std::string> out;
  for (const checkpoint::TabRef& t : tabs) {
    if (t.name != manuscript && covered(t, scope)) out.push_back(t.name);
  }
  return out;
}

CertificateFolder write_folder(const fs::path& project, std::string_view id, const fs::path& out,
                               const std::optional<std::string>& manuscript) {
  const checkpoint::SavedState state = checkpoint::load(project, id);
  const checkpoint::Manifest& m = state.manifest;
  // A newer canonical format is refused before anything else is loaded.
  if (m.format > kCanonicalFormat) {
    throw refuse("this state was written under canonical format v" + std::to_string(m.format) +
                 " and this build understands v" + std::to_string(kCanonicalFormat) +
                 " — refusing to certify text it may render differently");
  }
  CertificateFolder folder;
  folder.dir = out;
  folder.manuscript = chosen_manuscript(m, manuscript);
  // A text that no longer hashes to its own name is refused, whether the store or this check
  // finds it out.
  const auto changed = [&] {
    return refuse("stored text for " + util::json::quoted_for_message(folder.manuscript) +
                  " does not hash to its own name — refusing to certify it");
  };
  checkpoint::TabRef tab;
  std::string text;
  try {
    std::tie(tab, text) = checkpoint::tab_text(project, m.tabs, folder.manuscript);
  } catch (const Error& e) {
    // InvalidData from tab_text is reported as the same refusal as a hash mismatch; errors of any
    // other kind pass through unchanged.
    if (e.kind() == ErrorKind::InvalidData) throw changed();
    throw;
  }
  const std::string text_hash = util::sha256_hex(text);
  // A tab's chunk name is expected to be its text's SHA-256.
  if (text_hash != tab.chunk) throw changed();

  // Proofs over the manuscript alone are preferred. Only when there are none are proofs over the
  // whole state's doc_hash used, and those bring the state file and the disclosure list with them;
  // with neither, the folder is written without proofs.
  std::vector<FoundProof> found = proofs_for_digest(project, text_hash);
  std::optional<std::pair<std::string, std::uint64_t>> whole;
  if (found.empty()) {
    found = proofs_for_digest(project, m.doc_hash);
    if (!found.empty()) {
      whole = timestamped_text(project, m, folder.manuscript);
      folder.also_disclosed = also_disclosed(m.tabs, folder.manuscript, m.hash_scope);
    }
  }

  Certificate& c = folder.certificate;
  c.canonical_format = m.format;
  c.checkpoint = state.id;
  c.manuscript = {std::string(kManuscriptFile), text_hash, text.size()};
  // whole->second is the manuscript's byte offset inside the state text.
  if (whole) c.timestamped = StateClaim{std::string(kStateFile), m.doc_hash, whole->first.size(), whole->second};
  c.asserted_local_time_ms = m.local_time_ms;
  // Without a cut, asserted_date stays absent and imported stays false.
  if (m.cut) {
    c.asserted_date = m.cut->asserted;
    c.imported = m.cut->imported;
  }

  std::vector<std::pair<std::string, std::string>> entries;
  entries.emplace_back(kManuscriptFile, std::move(text));
  if (whole) entries.emplace_back(kStateFile, std::move(whole->first));
  std::vector<std::string> taken;
  std::vector<std::vector<ots::Attestation>> attestations;
  for (FoundProof& p : found) {
    const std::string file = "proof/" + unique_name(copy_stem(p), taken);
    // The copy is the proof file's bytes read again from disk, not a re-serialised proof.
    entries.emplace_back(file, util::read_file(p.path));
    c.proofs.push_back({file, hex_encode(p.proof.digest)});
    // The attestations are copied for the README before they are moved into folder.proofs.
    attestations.push_back(p.proof.attestations);
    folder.proofs.push_back({file, std::move(p.proof.attestations)});
  }
  entries.emplace_back("certificate.json", certificate_json(c));
  entries.emplace_back("README.txt", readme_text(c, attestations));
  // Sorting by name fixes the order of SHA256SUMS; the sums are computed before that file exists,
  // so it never lists itself.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  put_entries(out, entries, sums_text(entries));
  return folder;
}

}  // namespace kestle::certificate
