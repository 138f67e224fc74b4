#pragma once
// What the build says about itself ("about") and the sending of an author's problem report to
// the report server ("sendreport"): a challenge, a proof of work, then the report itself.
// Failures are kestle::Error (ErrorKind::Other) whose text goes to the author unchanged.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace kestle::report {

struct BuildInfo {
  std::string version;
  std::string channel;
  std::string commit;        // short hash of the built tree, "+changes" when it had uncommitted changes
  std::string built;         // build date, YYYY-MM-DD (UTC)
  std::uint32_t format = 0;  // the saved-state format this build writes
};

// This build's facts, fixed when it was compiled.
const BuildInfo& build_info();

// The "about" reply: {"line": "Kestle 0.9.1 (beta) · build {commit} · {built}", "version": {...}}.
nlohmann::json about_reply();

// The "sendreport" reply: {"received": the server's receipt}.
nlohmann::json sendreport_reply(std::string_view report, std::string_view reply);

// Sends the report and returns the server's receipt text.
std::string send_report(std::string_view report, std::string_view reply);

// The report server's address: KESTLE_REPORT_URL when it is set and valid UTF-8 (even empty),
// else the built-in endpoint; trailing "/" removed.
std::string server_address();

struct HttpAnswer {
  long status = 0;
  std::string body;  // at most the first MiB of the answer
};

// One HTTP exchange; `body`, when given, is sent as application/json. Only "https://" addresses,
// or "http://" to 127.0.0.1 or localhost with an explicit port, are contacted. Redirects are not
// followed; the whole exchange is limited to 30 seconds.
HttpAnswer post_json(std::string_view method, const std::string& address, const std::optional<std::string>& body);

// Leading zero bits the challenge answer asks for: a non-negative integer "difficulty", at most 26;
// 22 when it is missing or anything else.
unsigned difficulty_of(const nlohmann::json& challenge_answer);

// The first n from 0 for which SHA-256 of "{challenge}:{n}" begins with `difficulty` zero bits.
std::uint64_t find_nonce(std::string_view challenge, unsigned difficulty);

}  // namespace kestle::report
