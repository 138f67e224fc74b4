// Collecting finished timestamps: each pending attestation's answer spliced into its proof.
#include <sys/stat.h>

#include <chrono>
#include <limits>
#include <system_error>

#include "proofs/certificate.hpp"
#include "proofs/ots.hpp"

namespace kestle::ots {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::uint64_t kDefaultMinAge = 3600;

Error splice_error(std::string text) { return Error(ErrorKind::InvalidData, std::move(text)); }

bool has_bitcoin(const std::vector<Attestation>& list) {
  for (const Attestation& a : list) {
    if (std::holds_alternative<Bitcoin>(a)) return true;
  }
  return false;
}

std::uint64_t now_ns() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

// A file name as the reply shows it: null when it is not valid UTF-8.
json file_value(const std::string& name) {
  if (util::lossy_utf8(name) != name) return nullptr;
  return name;
}

struct Reply {
  std::uint64_t checked = 0;
  json upgraded = json::array(), pending = json::array(), failed = json::array(), refused = json::array();

  json take() && {
    return {{"checked", checked},
            {"upgraded", std::move(upgraded)},
            {"pending", std::move(pending)},
            {"failed", std::move(failed)},
            {"refused", std::move(refused)}};
  }
};

// One proof file: its attestations asked about, the answers spliced in, the file replaced whole.
void upgrade_file(const fs::path& path, const json& file, std::uint64_t age, std::uint64_t min_age, bool custom_allowed,
                  Reply& reply) {
  std::string bytes;
  std::vector<PendingAttestation> found;
  try {
    bytes = util::read_file(path);
    found = pending_attestations(bytes);
  } catch (const Error& e) {
    reply.failed.push_back({{"file", file}, {"why", e.text()}});
    return;
  }
  if (found.empty()) return;
  ++reply.checked;
  if (age < min_age) {
    reply.pending.push_back({{"file", file}, {"age_secs", age}, {"why", "too young to have confirmed"}});
    return;
  }

  std::string working = bytes;
  bool changed = false;
  // Walk order is file order, so an earlier splice moves every later attestation by the change
  // in length it made; positions from before the splice would cut the proof in the wrong place.
  std::ptrdiff_t shift = 0;
  for (const PendingAttestation& p : found) {
    if (!custom_allowed && !is_known_calendar(url_host(p.uri))) {
      reply.refused.push_back({{"file", file},
                               {"calendar", p.uri},
                               {"why", "not a calendar this build submits to; enable custom calendars to collect it"}});
      continue;
    }
    const Fetched got = fetch_upgrade(p.uri, p.commitment, custom_allowed);
    if (got.kind == Fetched::Kind::failed) {
      reply.failed.push_back({{"file", file}, {"calendar", p.uri}, {"why", got.text}});
      continue;
    }
    if (got.kind == Fetched::Kind::not_yet) {
      reply.pending.push_back(
          {{"file", file}, {"calendar", p.uri}, {"age_secs", age}, {"why", "the calendar has not published it yet"}});
      continue;
    }
    const std::size_t start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p.start) + shift);
    const std::size_t end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p.end) + shift);
    try {
      std::string spliced = check_upgrade(working, start, end, got.text);
      shift += static_cast<std::ptrdiff_t>(spliced.size()) - static_cast<std::ptrdiff_t>(working.size());
      working = std::move(spliced);
      changed = true;
    } catch (const Error& e) {
      reply.failed.push_back({{"file", file}, {"calendar", p.uri}, {"why", e.text()}});
    }
  }
  if (!changed) return;
  // A unique temporary sibling renamed over the proof: two upgrades at once never share a
  // half-written file, and the sibling's name never ends in ".ots".
  util::write_durably(path, working);
  json described = json::array();
  try {
    described = describe_attestations(parse_proof(working));
  } catch (const Error&) {
  }
  reply.upgraded.push_back({{"file", file}, {"attestations", std::move(described)}});
}

}  // namespace

std::string check_upgrade(std::string_view proof, std::size_t start, std::size_t end, std::string_view answer) {
  if (start > end || end > proof.size() || kHeaderSize + end > proof.size()) {
    throw splice_error("the proof is shorter than the attestation it reported");
  }
  std::string out;
  out.reserve(proof.size() - (end - start) + answer.size());
  out.append(proof.substr(0, kHeaderSize + start));
  out.append(answer);
  out.append(proof.substr(kHeaderSize + end));

  const ParsedProof before = parse_proof(proof);
  const ParsedProof after = parse_proof(out);
  // The answer must carry the Bitcoin attestation itself: one elsewhere in the file (an earlier
  // splice, another branch) says nothing about this calendar's promise.
  if (!has_bitcoin(parse_proof(header(before.digest) + std::string(answer)).attestations)) {
    throw splice_error("the reply carried no Bitcoin attestation; keeping the promise we had");
  }
  if (before.digest != after.digest) throw splice_error("the upgraded proof is about a different digest");
  return out;
}

json describe_attestations(const ParsedProof& proof) { return certificate::describe_proof_status(proof.attestations); }

std::uint64_t age_secs(const fs::path& file, std::uint64_t now) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::numeric_limits<std::uint64_t>::max();
  if (st.st_mtim.tv_sec < 0) return now / 1'000'000'000;
  const std::uint64_t written =
      static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  if (written > now) return std::numeric_limits<std::uint64_t>::max();
  return (now - written) / 1'000'000'000;
}

json upgrade(const fs::path& project, std::optional<std::uint64_t> min_age_secs, bool custom_allowed) {
  const std::uint64_t now = now_ns();
  const std::uint64_t min_age = min_age_secs.value_or(kDefaultMinAge);
  Reply reply;
  std::error_code ec;
  fs::directory_iterator it(project / "timestamps", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.substr(dot + 1) != "ots") continue;
    upgrade_file(path, file_value(name), age_secs(path, now), min_age, custom_allowed, reply);
  }
  return std::move(reply).take();
}

}  // namespace kestle::ots
