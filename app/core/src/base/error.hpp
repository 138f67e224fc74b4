#pragma once
// The one error type of the core: an operation returns its value or throws this.
// Its display text (what()) is exactly what reaches the author.
#include <exception>
#include <string>
#include <system_error>

namespace kestle {

enum class ErrorKind {
  NotFound,
  AlreadyExists,
  InvalidInput,
  InvalidData,
  UnexpectedEof,
  Other,
  Os,        // an operating-system failure: display is the system's text plus " (os error N)"
  Internal,  // a broken invariant inside the core; never aborts the process
};

class Error : public std::exception {
 public:
  Error(ErrorKind kind, std::string message) : kind_(kind), text_(std::move(message)) {}

  // An operating-system error from an errno value.
  static Error os(int code);
  static Error from(const std::error_code& ec);

  ErrorKind kind() const noexcept { return kind_; }
  int os_code() const noexcept { return os_code_; }
  const std::string& text() const noexcept { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  ErrorKind kind_;
  std::string text_;
  int os_code_ = 0;
};

}  // namespace kestle
