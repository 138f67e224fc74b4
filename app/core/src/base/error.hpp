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

// Whether the failure says that the data read is damaged, foreign or missing: a record that
// does not parse, a name that is no digest, a file or object that is not there, a chunk list
// that is not text. A failing disk, a refused permission or a fault of the core says something
// else. Readers that skip a damaged entry catch only these, so that an I/O failure or a bug
// never silently shortens a history.
bool is_damaged_or_missing(const Error& e) noexcept;

}  // namespace kestle
