/*
 * Answers "about" from the build facts fixed at compile time, and sends a problem report in two
 * HTTP exchanges with the report server. send_report resolves the address, GETs a challenge and
 * reads its difficulty. It then searches for a nonce whose SHA-256 of "challenge:nonce" has that
 * many leading zero bits, and POSTs the challenge, nonce, trimmed reply and report together. Every
 * failure is an Error of kind Other whose text is written for the author.
 */
#include "api/report.hpp"

#include <unicode/ustring.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>

#include "base/http.hpp"
#include "base/util.hpp"
#include "base/util_json.hpp"
#include "build_info.hpp"  // generated at every build: commit, date, report endpoint
#include "protocol/reply.hpp"

namespace kestle::report {

namespace {

// Caps the work a server may demand: each extra bit doubles the expected tries, so 26 bits means
// about 67 million hashes on average.
constexpr unsigned kMaxDifficulty = 26;
constexpr unsigned kDefaultDifficulty = 22;

Error fail(std::string text) { return Error(ErrorKind::Other, std::move(text)); }

Error only_https() { return fail("reports are only ever sent over HTTPS"); }

Error unreachable() { return fail("could not reach the report server — is this machine online?"); }

// Converts with no buffer: ICU reports U_BUFFER_OVERFLOW_ERROR when the text would convert but has
// nowhere to go, so that status also means valid UTF-8.
bool valid_utf8(const char* s) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = 0;
  u_strFromUTF8(nullptr, 0, &len, s, -1, &status);
  return U_SUCCESS(status) || status == U_BUFFER_OVERFLOW_ERROR;
}

// The text without Unicode White_Space at either end.
std::string_view trim(std::string_view s) {
  util::Words words{s};
  const auto first = util::next_word(words);
  if (!first) return {};
  std::string_view last = *first;
  while (auto w = util::next_word(words)) last = *w;
  // The view runs from the start of the first piece to the end of the last, keeping any white
  // space between them; with no piece at all it is empty.
  return std::string_view(first->data(), static_cast<std::size_t>(last.data() + last.size() - first->data()));
}

unsigned leading_zero_bits(const util::Digest& d) {
  unsigned bits = 0;
  for (std::uint8_t byte : d) {
    // Counts whole zero bytes, then the zero bits of the first nonzero one: a digest starting 00
    // 1F gives 8 + 3 = 11.
    if (byte != 0) return bits + static_cast<unsigned>(std::countl_zero(byte));
    bits += 8;
  }
  return bits;
}

std::optional<nlohmann::json> parse(const std::string& text) {
  try {
    return util::json::parse(text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// The string member `name` of a JSON object text, when there is one.
std::optional<std::string> string_member(const std::string& text, const char* name) {
  const auto v = parse(text);
  if (!v || !v->is_object()) return std::nullopt;
  const auto it = v->find(name);
  if (it == v->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

const BuildInfo& build_info() {
  static const BuildInfo info{"0.9.1", "beta", built_in::commit, built_in::date, 13};
  return info;
}

nlohmann::json about_reply() {
  const BuildInfo& b = build_info();
  return {
      {"line", "Kestle " + b.version + " (" + b.channel + ") · build " + b.commit + " · " + b.built},
      {"version", reply::encode_build_info(b)},
  };
}

std::string server_address() {
  const char* env = std::getenv("KESTLE_REPORT_URL");
  // An environment value that is not valid UTF-8 is passed over for the built-in endpoint; an
  // empty but valid one is kept.
  std::string address = env != nullptr && valid_utf8(env) ? env : built_in::report_endpoint;
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address;
}

HttpAnswer post_json(std::string_view method, const std::string& address, const std::optional<std::string>& body) {
  // An https address that is still not allowed is reported as unreachable, and any other address
  // as not HTTPS.
  if (!http::allowed(address)) throw address.starts_with("https://") ? unreachable() : only_https();
  http::Exchange request{std::string(method), address, body ? "application/json" : "", body.value_or(""), 30};
  // The transfer's own result is not consulted: an answer that was cut off or timed out after its
  // status line still has a status, and the status decides.
  http::Answer got = http::exchange(request);
  // A status of 0 is taken as no answer at all; any real status, even 500, goes back to the caller
  // to judge.
  if (got.status == 0) throw unreachable();
  return HttpAnswer{got.status, std::move(got.body)};
}

unsigned difficulty_of(const nlohmann::json& challenge_answer) {
  if (!challenge_answer.is_object()) return kDefaultDifficulty;
  const auto it = challenge_answer.find("difficulty");
  if (it == challenge_answer.end() || !it->is_number_unsigned()) return kDefaultDifficulty;
  // A larger integer is clamped to 26, so 40 gives 26; a negative or fractional number fails
  // is_number_unsigned and gives 22.
  return static_cast<unsigned>(std::min<std::uint64_t>(it->get<std::uint64_t>(), kMaxDifficulty));
}

std::uint64_t find_nonce(std::string_view challenge, unsigned difficulty) {
  // Above 256 bits no 32-byte digest could qualify, and the loop would never end.
  if (difficulty > 256) throw Error(ErrorKind::Internal, "a proof of work cannot ask for more than 256 bits");
  const std::string prefix = std::string(challenge) + ":";
  util::Sha256 state;
  char digits[24];
  // Each try hashes the prefix, then n in decimal: for challenge "c" and n 12 the input is "c:12";
  // with difficulty 0, n 0 is returned at once.
  for (std::uint64_t n = 0;; ++n) {
    state.update(prefix);
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    state.update(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    if (leading_zero_bits(util::sha256_finish(state)) >= difficulty) return n;
  }
}

std::string send_report(std::string_view report, std::string_view reply) {
  const std::string address = server_address();

  const HttpAnswer asked = post_json("GET", address + "/challenge", std::nullopt);
  if (asked.status != 200) {
    throw fail("the report server is not answering properly (" + std::to_string(asked.status) +
               "); the report is still here to copy or save");
  }
  const auto challenge_answer = parse(asked.body);
  if (!challenge_answer) throw fail("the report server sent something unreadable");
  // A body that parses but is not an object is treated like one without a challenge member.
  const auto challenge = challenge_answer->is_object() ? challenge_answer->find("challenge") : challenge_answer->end();
  if (challenge == challenge_answer->end() || !challenge->is_string()) {
    throw fail("the report server sent no challenge");
  }
  const std::string challenge_text = challenge->get<std::string>();
  const std::uint64_t nonce = find_nonce(challenge_text, difficulty_of(*challenge_answer));

  // The nonce goes as a decimal string rather than a JSON number; the reply is trimmed, while the
  // report is sent exactly as given.
  const nlohmann::json submission = {
      {"challenge", challenge_text},
      {"nonce", std::to_string(nonce)},
      {"reply", std::string(trim(reply))},
      {"report", std::string(report)},
  };
  const HttpAnswer sent = post_json("POST", address, util::json::dump(submission));
  switch (sent.status) {
    case 200:
      // A 200 without a string "received" member is still a failure, so only a receipt the server
      // actually gave is returned.
      if (auto received = string_member(sent.body, "received")) return *received;
      throw fail("the report server's answer was unreadable");
    case 400:
      throw fail("the report server could not read it: " +
                 string_member(sent.body, "error").value_or("it was refused"));
    case 413:
      throw fail("the report is too long to send — shorten it, or save it as a file");
    case 429:
      throw fail("too many reports from this connection just now — try again in an hour, or save it as a file");
    case 503:
      throw fail("the report server has had all it can take today — save it as a file, and send it tomorrow");
    default: {
      std::string text = "the report was not accepted (" + std::to_string(sent.status) + ")";
      if (auto error = string_member(sent.body, "error")) text += ": " + *error;
      throw fail(text);
    }
  }
}

nlohmann::json sendreport_reply(std::string_view report, std::string_view reply) {
  return {{"received", send_report(report, reply)}};
}

}  // namespace kestle::report
