#pragma once
// The request task that the desktop program and the development server share:
// one JSON request in, one JSON reply or one error text out.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "api/api.hpp"
#include "base/error.hpp"
#include "protocol/request.hpp"

namespace kestle::main {

struct Outcome {
  std::optional<nlohmann::json> reply;  // set when the command succeeded
  std::string error;                    // the author-facing text otherwise
  // The failure's kind (Internal for a failure that was no kestle::Error) and, for an
  // operating-system failure, its errno; what a transport needs to tell failures apart.
  ErrorKind kind = ErrorKind::Internal;
  int os_code = 0;
  bool ok() const { return reply.has_value(); }
};

// The HTTP status of an outcome: 200 for a reply; 400 for a refused request (it does not
// decode, asks for what cannot be done or what exists already, or names a command not built
// yet); 404 when what it names is not there; 500 for everything else: damaged data, a failing
// disk or network, a fault of the core.
int http_status(const Outcome& out);

// Decodes `req`, dispatches it and maps every outcome (including unexpected
// exceptions) to a reply or an error text. Safe to call from many threads at once. A reply
// that is to be `sent` is for util::json::dump alone (see api::ReplyUse).
Outcome run_request(nlohmann::json req, api::ReplyUse use = api::ReplyUse::inspected);

// The same for a request decoded already (see request::decode_text).
Outcome run_decoded(request::Request request, api::ReplyUse use = api::ReplyUse::inspected);

// The mapping run_request applies to its work: the value; a kestle::Error's text and kind
// unchanged; any other failure as "the request could not be run: " and what it says, kind
// Internal.
Outcome answer(const std::function<nlohmann::json()>& work);

}  // namespace kestle::main
