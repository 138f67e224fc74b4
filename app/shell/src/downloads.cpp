// Download destinations: a clean file name, unique in the Downloads folder.
#include "downloads.hpp"

#include <system_error>

#include "base/utf8.hpp"

namespace kestle::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxName = 200;
constexpr std::size_t kMaxExtension = 16;
constexpr int kMaxTries = 999;

bool trimmed_away(char c) { return c == ' ' || c == '.'; }

// The longest beginning of `text` of at most `bytes` bytes that ends on a character boundary.
std::string_view cut_utf8(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// A name that cannot be looked at counts as taken.
bool taken(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

}  // namespace

std::string clean_download_name(std::string_view suggested) {
  if (const auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) {
    suggested.remove_prefix(slash + 1);
  }
  std::string name = util::lossy_utf8(suggested);
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  }
  std::size_t from = 0, to = name.size();
  while (from < to && trimmed_away(name[from])) ++from;
  while (to > from && trimmed_away(name[to - 1])) --to;
  name = name.substr(from, to - from);
  if (name.empty()) return "download";
  if (name.size() <= kMaxName) return name;
  const std::size_t dot = name.rfind('.');
  const std::string extension =
      dot != std::string::npos && name.size() - dot <= kMaxExtension ? name.substr(dot) : std::string();
  std::string stem(
      cut_utf8(std::string_view(name).substr(0, name.size() - extension.size()), kMaxName - extension.size()));
  while (!stem.empty() && trimmed_away(stem.back())) stem.pop_back();
  return stem.empty() ? "download" + extension : stem + extension;
}

fs::path downloads_folder(const std::optional<fs::path>& xdg_download, const fs::path& home) {
  // A desktop without a Downloads folder names the home folder itself; files are not scattered there.
  if (xdg_download && !xdg_download->empty() &&
      (*xdg_download / "").lexically_normal() != (home / "").lexically_normal()) {
    return *xdg_download;
  }
  return home / "Downloads";
}

std::optional<fs::path> unique_download_path(const fs::path& folder, std::string_view suggested) {
  const std::string name = clean_download_name(suggested);
  if (!taken(folder / name)) return folder / name;
  const std::size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : std::string();
  for (int n = 2; n <= kMaxTries; ++n) {
    const fs::path candidate = folder / (stem + " (" + std::to_string(n) + ")" + extension);
    if (!taken(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace kestle::shell
