#pragma once
// The one HTTP exchange of the core (problem reports, timestamp calendars), over libcurl.
// Only "https://" addresses are contacted, or "http://" to this machine (127.0.0.1 or localhost,
// an explicit port), so nothing the author writes leaves the machine in the clear. Redirects are
// not followed, TLS peers and host names are checked, and an answer longer than kMaxAnswer is cut
// off and counts as incomplete: a server cannot make the core hold more than that.
#include <cstddef>
#include <string>
#include <string_view>

namespace kestle::http {

inline constexpr std::size_t kMaxAnswer = std::size_t{1} << 20;

struct Exchange {
  std::string method;  // "GET", "POST"
  std::string address;
  std::string content_type;  // empty: no body is sent
  std::string body;
  long limit_secs = 20;  // the whole exchange, connecting included
};

struct Answer {
  long status = 0;        // 0 when no status line arrived
  std::string body;       // at most kMaxAnswer bytes
  bool complete = false;  // the transfer ended normally: not cut off, not timed out, not too long
};

// Whether the exchange would contact the address (the rule above). Never fails.
bool allowed(std::string_view address);

// Makes the exchange. An address that is not allowed, or a failure before any status, gives
// status 0; nothing is thrown.
Answer exchange(const Exchange& request);

}  // namespace kestle::http
