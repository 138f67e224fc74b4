#include "api/main.hpp"

#include <cerrno>
#include <exception>
#include <utility>

#include "api/api.hpp"
#include "base/error.hpp"
#include "base/workers.hpp"
#include "protocol/request.hpp"

namespace kestle::main {

Outcome answer(const std::function<nlohmann::json()>& work) {
  try {
    return Outcome{work(), {}};
  } catch (const Error& e) {
    return Outcome{std::nullopt, e.text(), e.kind(), e.os_code()};
  } catch (const std::exception& e) {
    // A fault of the core itself ends only this request; the next one is served as usual.
    return Outcome{std::nullopt, std::string("the request could not be run: ") + e.what()};
  } catch (...) {
    return Outcome{std::nullopt, "the request could not be run: an unknown failure"};
  }
}

int http_status(const Outcome& out) {
  if (out.ok()) return 200;
  switch (out.kind) {
    case ErrorKind::InvalidInput:
    case ErrorKind::AlreadyExists:
      return 400;
    case ErrorKind::NotFound:
      return 404;
    case ErrorKind::Os:
      return out.os_code == ENOENT || out.os_code == ENOTDIR ? 404 : 500;
    default:
      return 500;
  }
}

// A long request (every paragraph of every tab) is thousands of pieces: they are let go on a worker
// once the reply is made, not before the reply is sent.
Outcome run_request(nlohmann::json req, api::ReplyUse use) {
  std::optional<request::Request> request;
  Outcome out = answer([&] {
    request = request::decode(std::move(req));
    util::let_go_beside(std::move(req));  // the decoded request holds everything now
    return api::dispatch(std::move(*request), use);
  });
  if (request) util::let_go_beside(std::move(*request));
  return out;
}

Outcome run_decoded(request::Request request, api::ReplyUse use) {
  Outcome out = answer([&request, use] { return api::dispatch(std::move(request), use); });
  util::let_go_beside(std::move(request));
  return out;
}

}  // namespace kestle::main
