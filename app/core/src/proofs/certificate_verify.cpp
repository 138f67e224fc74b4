// Checking a certificate folder as a stranger would: hashes, claims, and what each proof covers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <system_error>
#include <variant>

#include "proofs/certificate.hpp"

namespace kestle::certificate {

namespace fs = std::filesystem;

namespace {

using Hashes = std::map<std::string, std::string>;

// The plain components of a relative name; none when it has a root, "..", or "." at its start.
std::optional<std::vector<std::string>> plain_components(std::string_view name) {
  // Checks a certificate folder on disk the way a stranger would, relying on none of its contents.
  // verify_folder walks the folder for regular files in sorted relative-name order and hashes each
  // once. It then checks certificate.json's claims and every SHA256SUMS line against those hashes,
  // confirms the manuscript is the stated slice of the timestamped state, and parses each .ots
  // file to report which files its digest matches. Names read from inside the folder pass through
  // plain_components and resolve, and files are opened without following a final link. Whatever
  // cannot be established is added as a sentence to check.unchecked.
  if (name.starts_with('/')) return std::nullopt;
  std::vector<std::string> out;
  bool first = true;
  // Runs while at <= size so a name ending in '/' yields a final empty part, which is skipped.
  // Examples: "a//b" and "a/./b" give {a, b}; "./a" and "a/../b" give none; "" gives none because
  // nothing is left.
  for (std::size_t at = 0; at <= name.size();) {
    std::size_t slash = name.find('/', at);
    if (slash == std::string_view::npos) slash = name.size();
    const std::string_view part = name.substr(at, slash - at);
    at = slash + 1;
    if (part == "..") return std::nullopt;
    if (part == ".") {
      if (first) return std::nullopt;
      continue;
    }
    first = false;
    if (!part.empty()) out.emplace_back(part);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Rebuilds a name with single slashes so it matches the keys walk_folder produces: {a, b} becomes
// "a/b".
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// Opens a regular file without following a link at its last step; -1 for anything else.
int open_regular(const fs::path& path) {
  // O_NOFOLLOW makes a link at the last step fail to open; O_NONBLOCK keeps the open of a FIFO
  // from waiting for a writer before fstat rejects it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  // fstat inspects the object actually opened rather than a path looked up again, so only a
  // regular file's descriptor is returned.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Feeds the file to `take` in pieces; false when it cannot be read whole.
template <class Take>
bool read_pieces(const fs::path& path, Take&& take) {
  const int fd = open_regular(path);
  if (fd < 0) return false;
  // A 64 KiB buffer, so a large file is never held whole here.
  std::string buf(1 << 16, '\0');
  bool ok = true;
  while (true) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    // An interrupted read is retried; any other error ends the loop and makes the result false,
    // even though earlier pieces were already passed to take. n == 0 is end of file.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    take(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return ok;
}

std::optional<std::string> hash_file(const fs::path& path) {
  util::Sha256 sha;
  if (!read_pieces(path, [&](std::string_view piece) { sha.update(piece); })) return std::nullopt;
  return util::digest_hex(util::sha256_finish(sha));
}

// The path of a relative name when every step is a real folder and the last a regular file.
std::optional<fs::path> resolve(const fs::path& dir, std::string_view name) {
  const auto parts = plain_components(name);
  if (!parts) return std::nullopt;
  fs::path at = dir;
  // Every step is checked with symlink_status, so a link anywhere in the path, not only at its
  // end, makes the name unresolvable. Example: "proof/a.ots" needs proof to be a real directory
  // and a.ots a regular file.
  for (std::size_t i = 0; i < parts->size(); ++i) {
    at /= (*parts)[i];
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(at, ec);
    if (ec) return std::nullopt;
    const bool last = i + 1 == parts->size();
    if (last ? st.type() != fs::file_type::regular : st.type() != fs::file_type::directory) return std::nullopt;
  }
  return at;
}

// No hash, because the file was missing, unresolvable or unreadable, gives a default-constructed
// verdict; a differing hash records both the stated and the recomputed values.
FileVerdict verdict(std::optional<std::string> found, std::string_view stated) {
  if (!found) return {};
  if (*found == stated) return {FileVerdict::State::matches, "", ""};
  return {FileVerdict::State::differs, std::string(stated), std::move(*found)};
}

// A claim checked against the hashes the walk already took, so each file is read once; a name
// written another way than the walk writes it is read on its own.
FileVerdict check_known(const fs::path& dir, const Hashes& present, std::string_view name, std::string_view stated) {
  // Only the normalised form is looked up, so "proof//a.ots" reuses the walk's hash of
  // "proof/a.ots". A name absent from the map, such as SHA256SUMS or a file whose hash failed, is
  // resolved and hashed on its own.
  if (const auto parts = plain_components(name)) {
    if (auto it = present.find(joined(*parts)); it != present.end()) return verdict(it->second, stated);
  }
  return check_claim(dir, name, stated);
}

std::string extension(const std::string& relative) {
  // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole name is used.
  // "a.tar.ots" yields "ots", ".ots" yields "ots", and a name without a dot yields an empty
  // string.
  const std::string name = relative.substr(relative.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace

void walk_folder(const fs::path& dir, const std::string& prefix, std::vector<std::pair<std::string, fs::path>>& out) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // An error while listing stops the listing silently; entries already read are still walked.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
  // Sorting by native file name makes the order, and so the report, the same on every run.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename().native() < b.path().filename().native(); });
  for (const fs::directory_entry& e : entries) {
    const std::string name = e.path().filename().native();
    // Names that lossy UTF-8 decoding would change, that is, names that are not valid UTF-8, are
    // skipped entirely.
    if (util::lossy_utf8(name) != name) continue;
    std::error_code st_ec;
    // Links are never followed: a loop would never end, and a link could reach outside the folder.
    const fs::file_type type = e.symlink_status(st_ec).type();
    if (st_ec) continue;
    const std::string relative = prefix.empty() ? name : prefix + "/" + name;
    // Only directories and regular files are kept; links, devices and other types are dropped.
    if (type == fs::file_type::directory) {
      walk_folder(e.path(), relative, out);
    } else if (type == fs::file_type::regular) {
      out.emplace_back(relative, e.path());
    }
  }
}

std::optional<std::string> read_in_folder(const fs::path& dir, std::string_view name) {
  const auto path = resolve(dir, name);
  if (!path) return std::nullopt;
  std::string out;
  if (!read_pieces(*path, [&](std::string_view piece) { out.append(piece); })) return std::nullopt;
  return out;
}

FileVerdict check_claim(const fs::path& dir, std::string_view name, std::string_view stated) {
  const auto path = resolve(dir, name);
  return verdict(path ? hash_file(*path) : std::nullopt, stated);
}

FolderCheck verify_folder(const fs::path& dir) {
  std::error_code ec;
  // A path that is not a folder is the only case that throws; every other problem is reported
  // inside the result.
  if (!fs::is_directory(dir, ec)) throw Error(ErrorKind::NotFound, util::path_text(dir) + " is not a folder");
  FolderCheck check;
  check.dir = dir;
  std::vector<std::pair<std::string, fs::path>> walked;
  walk_folder(dir, "", walked);

  std::vector<std::pair<std::string, std::string>> present;
  Hashes by_name;
  for (const auto& [name, path] : walked) {
    // SHA256SUMS is left unhashed since it cannot list itself; a file whose hash fails is also
    // left out, so claims about it are checked again by name.
    if (name == "SHA256SUMS") continue;
    if (auto h = hash_file(path)) {
      present.emplace_back(name, *h);
      by_name.emplace(name, std::move(*h));
    }
  }

  if (auto text = read_in_folder(dir, "certificate.json")) {
    try {
      // A certificate.json that fails to parse is treated as if it were absent.
      check.stated = read_certificate(*text);
    } catch (const Error&) {
    }
  }
  if (!check.stated) {
    check.unchecked.push_back(
        "there is no readable certificate.json, so nothing in the folder states what is claimed — what follows "
        "is the folder checked against itself");
  } else {
    // Newer layout or format versions are noted rather than refused; equal or older ones pass
    // without a note.
    if (check.stated->certificate > kBundleVersion) {
      check.unchecked.push_back("this bundle is layout version " + std::to_string(check.stated->certificate) +
                                " and this build reads version " + std::to_string(kBundleVersion) +
                                " — anything it holds beyond the fields below went unread");
    }
    if (check.stated->canonical_format > kCanonicalFormat) {
      check.unchecked.push_back("the text was written under canonical format v" +
                                std::to_string(check.stated->canonical_format) + " and this build understands v" +
                                std::to_string(kCanonicalFormat) +
                                " — the hashes below still check, but this build cannot render that form");
    }
  }

  if (auto text = read_in_folder(dir, "SHA256SUMS")) {
    // sums is engaged even when the file holds no usable lines, so an empty list means present but
    // empty and an unset one means missing.
    check.sums.emplace();
    for (const auto& [hash, name] : read_sums(*text)) {
      check.sums->emplace_back(name, check_known(dir, by_name, name, hash));
    }
  } else {
    check.unchecked.push_back(
        "there is no SHA256SUMS, so transit damage cannot be told apart from a claim that does not hold");
  }

  if (check.stated) {
    const Certificate& c = *check.stated;
    check.manuscript = check_known(dir, by_name, c.manuscript.file, c.manuscript.sha256);
    if (c.timestamped) {
      check.timestamped = check_known(dir, by_name, c.timestamped->file, c.timestamped->sha256);
      const auto text = read_in_folder(dir, c.manuscript.file);
      const auto state = text ? read_in_folder(dir, c.timestamped->file) : std::nullopt;
      if (text && state) {
        const std::uint64_t offset = c.timestamped->manuscript_offset;
        // The bounds are written as offset <= size and size − offset >= length so no addition can
        // overflow. Example: a 100-byte state, offset 90 and a 20-byte manuscript fail because 10
        // < 20. The manuscript's own hash must also match its claim. If either file cannot be
        // read, manuscript_in_state is left untouched.
        check.manuscript_in_state = offset <= state->size() && state->size() - offset >= text->size() &&
                                    std::string_view(*state).substr(offset, text->size()) == *text &&
                                    util::sha256_hex(*text) == c.manuscript.sha256;
      }
    }
  }

  bool any_proof = false;
  for (const auto& [name, path] : walked) {
    // Every walked file ending in .ots counts as a proof, at any depth, in the walk's sorted
    // order.
    if (extension(name) != "ots") continue;
    any_proof = true;
    ProofReport report;
    report.file = name;
    const std::string bytes = util::read_file(path);
    try {
      ots::ParsedProof p = ots::parse_proof(bytes);
      report.digest = hex_encode(p.digest);
      // covers lists every hashed file whose hash equals the proof's digest, compared as hex text;
      // it can be empty or name several files.
      for (const auto& [file, hash] : present) {
        if (hash == *report.digest) report.covers.push_back(file);
      }
      for (const ots::Attestation& a : p.attestations) {
        if (const auto* u = std::get_if<ots::Unknown>(&a)) {
          check.unchecked.push_back(name + " carries an attestation tagged " + u->tag +
                                    " that this build does not recognise — `ots info` may know what it is");
        }
      }
      report.attestations = std::move(p.attestations);
    } catch (const Error& e) {
      // A proof that fails to parse is still reported, carrying its error text.
      report.error = e.text();
    }
    check.proofs.push_back(std::move(report));
  }
  // One closing note is always added: with proofs, that the chain itself was not consulted;
  // without, that nothing here establishes a time.
  check.unchecked.push_back(
      any_proof ? "whether any proof is really in Bitcoin, and what time it carries. That needs a block header "
                  "source. Run `ots verify` — it is the only thing in this process that talks to the chain"
                : "there is no timestamp proof in this folder, so nothing here establishes WHEN the text existed");
  return check;
}

}  // namespace kestle::certificate
