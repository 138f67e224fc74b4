/*
 * Creates a uniquely named folder under the system temporary directory when built and removes it,
 * with all its contents, when destroyed. Copying is deleted so that only one object ever removes
 * the folder.
 */
#pragma once
// A private temporary folder for one test, removed with everything in it afterwards.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace kestle::testing {

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the six X characters in place, so after the call this string holds the real
    // folder path.
    std::string pattern = (std::filesystem::temp_directory_path() / "kestle-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

}  // namespace kestle::testing
