/*
 * Builds the core's errors from errno values and std::error_code, keeping the errno so callers can
 * tell operating-system failures apart. It also decides which errors mean damaged or missing data
 * rather than a failing machine.
 */
#include "base/error.hpp"

#include <cerrno>
#include <cstring>

namespace kestle {

Error Error::os(int code) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  Error e(ErrorKind::Os, std::string(text) + " (os error " + std::to_string(code) + ")");
  e.os_code_ = code;
  return e;
}

bool is_damaged_or_missing(const Error& e) noexcept {
  switch (e.kind()) {
    case ErrorKind::NotFound:
    case ErrorKind::InvalidData:
    case ErrorKind::UnexpectedEof:
    case ErrorKind::InvalidInput:
      return true;
    case ErrorKind::Os:
      // Only these three errno values count as missing or damaged; a permission or disk failure
      // stays a real failure.
      return e.os_code() == ENOENT || e.os_code() == ENOTDIR || e.os_code() == EILSEQ;
    default:
      return false;
  }
}

Error Error::from(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return os(ec.value());
  }
  return Error(ErrorKind::Other, ec.message());
}

}  // namespace kestle
