/*
 * Checks an address, then makes one libcurl transfer under fixed limits. parse_allowed both
 * applies the address rule and returns the parsed URL, and exchange hands that same handle to the
 * transfer, so the address checked is the one contacted. global_init runs curl's global setup once
 * across threads before any handle is made. CurlPtr frees each curl object with its own cleanup
 * call.
 */
#include "base/http.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace kestle::http {

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
  void operator()(curl_slist* h) const { curl_slist_free_all(h); }
  void operator()(char* s) const { curl_free(s); }
};
template <class T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

// Returning fewer bytes than offered makes libcurl end the transfer with a write error, so
// complete stays false. The body keeps what arrived within the limit: with kMaxAnswer - 10 bytes
// held, a 16-byte chunk is refused whole.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* user) {
  auto* out = static_cast<std::string*>(user);
  const std::size_t bytes = size * n;
  if (out->size() + bytes > kMaxAnswer) return 0;  // ends the transfer as a write error
  out->append(data, bytes);
  return bytes;
}

// The parsed address when it may be contacted.
CurlPtr<CURLU> parse_allowed(std::string_view address) {
  // The scheme and host prefix are checked before parsing, so most refused addresses never reach
  // libcurl.
  const bool https = address.starts_with("https://");
  if (!https && !address.starts_with("http://127.0.0.1:") && !address.starts_with("http://localhost:")) {
    return nullptr;
  }
  global_init();
  CurlPtr<CURLU> url(curl_url());
  const std::string text(address);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return nullptr;
  if (!https) {
    // The prefix alone would let "http://127.0.0.1:80@elsewhere/" through as a user name.
    char* raw_host = nullptr;
    // If the host cannot be read, raw_host stays null and the address is refused.
    curl_url_get(url.get(), CURLUPART_HOST, &raw_host, 0);
    CurlPtr<char> host(raw_host);
    if (!host || (std::string_view(host.get()) != "127.0.0.1" && std::string_view(host.get()) != "localhost")) {
      return nullptr;
    }
  }
  return url;
}

}  // namespace

bool allowed(std::string_view address) { return parse_allowed(address) != nullptr; }

Answer exchange(const Exchange& request) {
  Answer answer;
  CurlPtr<CURLU> url = parse_allowed(request.address);
  if (!url) return answer;
  CurlPtr<CURL> easy(curl_easy_init());
  if (!easy) return answer;
  CURL* h = easy.get();
  CurlPtr<curl_slist> headers;
  // The URL handle must outlive curl_easy_perform; both handles live until exchange returns.
  curl_easy_setopt(h, CURLOPT_CURLU, url.get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, request.limit_secs);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer.body);
  // A body is sent only with a content type. POSTFIELDS points into request.body without copying
  // it, which holds because request outlives the transfer.
  if (!request.content_type.empty()) {
    const std::string header = "Content-Type: " + request.content_type;
    headers.reset(curl_slist_append(nullptr, header.c_str()));
    if (!headers) return answer;
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  answer.complete = curl_easy_perform(h) == CURLE_OK;
  // The status is read even after a failed transfer; a value outside 1..65535 means no usable
  // status, so the answer counts as incomplete.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
  if (answer.status < 1 || answer.status > 65535) {
    answer.status = 0;
    answer.complete = false;
  }
  return answer;
}

}  // namespace kestle::http
