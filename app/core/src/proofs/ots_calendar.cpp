// Calendar addresses, submission of a digest, and asking a calendar for a finished timestamp.
#include <mutex>

#include "base/http.hpp"
#include "model/canonical.hpp"
#include "proofs/certificate.hpp"
#include "proofs/ots.hpp"

namespace kestle::ots {

namespace {

// The per-request time limit in seconds, used for both the digest POST and the timestamp GET.
constexpr long kLimitSecs = 20;
// Counted in bytes, not characters; plain() rejects anything longer.
constexpr std::size_t kMaxAddress = 300;

// The mutex guards `calendars`; readers take a copy under the lock and never iterate the shared
// lists directly.
struct Lists {
  std::mutex mutex;
  // The pools answer with pending attestations of their back-end calendars, so those are known
  // too: otherwise the proofs this build writes could not be upgraded without custom calendars.
  Calendars calendars{{"https://a.pool.opentimestamps.org", "https://b.pool.opentimestamps.org",
                       "https://a.pool.eternitywall.com", "https://ots.btc.catallaxy.com"},
                      {"https://alice.btc.calendar.opentimestamps.org", "https://bob.btc.calendar.opentimestamps.org",
                       "https://finney.calendar.eternitywall.com", "https://btc.calendar.catallaxy.com"}};
};
// A function-local static, built on first use; its initialization is thread-safe by the language.
Lists& lists() {
  static Lists l;
  return l;
}

std::string without_trailing_slashes(std::string_view address) {
  while (address.ends_with('/')) address.remove_suffix(1);
  return std::string(address);
}

std::string_view after_scheme(std::string_view address) {
  if (address.starts_with("https://")) return address.substr(8);
  if (address.starts_with("http://")) return address.substr(7);
  return address;
}

bool plain(std::string_view address) {
  if (address.size() > kMaxAddress) return false;
  // Decodes one character at a time with next_char, then rejects C0 controls, DEL and the C1 range
  // 0x7f–0x9f, and white space.
  for (std::size_t at = 0; at < address.size();) {
    const auto [c, next] = canonical::detail::next_char(address, at);
    if (c <= 0x1f || (c >= 0x7f && c <= 0x9f) || canonical::detail::is_white(c)) return false;
    at = next;
  }
  return true;
}

}  // namespace

Calendars calendars() {
  std::lock_guard lock(lists().mutex);
  return lists().calendars;
}

void testing::set_calendars(Calendars c) {
  std::lock_guard lock(lists().mutex);
  lists().calendars = std::move(c);
}

std::string url_host(std::string_view address) {
  const std::string_view rest = after_scheme(address);
  return std::string(rest.substr(0, rest.find_first_of("/?#")));
}

bool is_known_calendar(std::string_view host) {
  // Checked first so that an empty host never matches a listed address whose own host is empty.
  if (host.empty()) return false;
  const Calendars c = calendars();
  for (const auto* list : {&c.submit, &c.known}) {
    for (const std::string& a : *list) {
      if (url_host(a) == host) return true;
    }
  }
  return false;
}

std::string calendar_file_label(std::string_view address) {
  std::string out(address);
  for (char& ch : out) {
    if (ch == '/' || ch == '.') ch = '_';
  }
  return out;
}

std::optional<std::string> check_calendar_address(std::string_view address, bool custom_allowed) {
  const std::string a(address);
  // The checks run in a fixed order, and only the first failing one is reported.
  if (!address.starts_with("https://") && !address.starts_with("http://")) {
    return "not an http(s) calendar address: " + a;
  }
  const std::string host = url_host(address);
  if (host.empty() || host.starts_with('-')) return "calendar address has no usable host: " + a;
  if (!plain(address)) return "calendar address is not a plain URL: " + a;
  if (!custom_allowed && !is_known_calendar(host)) {
    return host + " is not one of the calendars this build submits to. Turn on custom calendars to allow it.";
  }
  return std::nullopt;
}

std::vector<CalendarProof> submit(const util::Digest& digest) {
  const std::string body(reinterpret_cast<const char*>(digest.data()), digest.size());
  std::vector<CalendarProof> accepted;
  std::vector<std::string> errors;
  for (const std::string& address : calendars().submit) {
    // Submit addresses are checked with custom calendars off; they are on the list, but scheme,
    // host and plainness still apply.
    if (auto problem = check_calendar_address(address, false)) {
      errors.push_back(std::move(*problem));
      continue;
    }
    const http::Answer got = http::exchange(
        {"POST", without_trailing_slashes(address) + "/digest", "application/octet-stream", body, kLimitSecs});
    // An incomplete exchange, status 0 and an empty 200 all count as no response.
    if (!got.complete || got.status == 0 || (got.status == 200 && got.body.empty())) {
      errors.push_back(address + ": no response");
    } else if (got.status != 200) {
      errors.push_back(address + ": HTTP " + std::to_string(got.status));
    } else if (std::string proof = header(digest) + got.body; pending_attestations(proof).empty()) {
      // A portal page or an error text answered with 200 would otherwise be kept as a "proof".
      errors.push_back(address + ": the answer is not a timestamp");
    } else {
      accepted.push_back({address, std::move(proof)});
    }
  }
  // One accepted calendar is enough, and the errors of the others are dropped.
  if (!accepted.empty()) return accepted;
  std::string text = "all calendars failed: ";
  // Errors A and B give "all calendars failed: A; B"; with an empty submit list the text ends
  // after the colon.
  for (std::size_t i = 0; i < errors.size(); ++i) text += (i ? "; " : "") + errors[i];
  throw Error(ErrorKind::Other, text);
}

Fetched fetch_upgrade(std::string_view address, std::string_view commitment, bool custom_allowed) {
  if (auto problem = check_calendar_address(address, custom_allowed)) {
    return {Fetched::Kind::failed, std::move(*problem)};
  }
  const std::string a(address);
  // A failed http::allowed check becomes a failed result rather than an exception.
  if (!http::allowed(a)) return {Fetched::Kind::failed, a + ": plain http is only used for calendars on this machine"};
  const http::Answer got =
      http::exchange({"GET", without_trailing_slashes(address) + "/timestamp/" + certificate::hex_encode(commitment),
                      "", "", kLimitSecs});
  if (!got.complete || got.status == 0) return {Fetched::Kind::failed, a + ": request failed"};
  // A non-empty 200 is tested first, so the 200 on the next line can only be an empty one.
  if (got.status == 200 && !got.body.empty()) return {Fetched::Kind::answer, got.body};
  if (got.status == 200 || got.status == 404 || got.status == 204) return {Fetched::Kind::not_yet, ""};
  return {Fetched::Kind::failed, a + ": HTTP " + std::to_string(got.status)};
}

}  // namespace kestle::ots
