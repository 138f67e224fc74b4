#pragma once
// The front end compiled into the program: a table of files generated at build time from the front end's
// build folder, looked up by path and served through the application's own URI scheme.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestle::shell {

struct Asset {
  const char* path;      // "/index.html"; the table is sorted by path
  const char* data;      // stored bytes
  std::size_t size;      // number of stored bytes
  std::size_t raw_size;  // number of bytes once unpacked
  bool brotli;           // stored brotli-compressed
};

extern const Asset kAssets[];
extern const std::size_t kAssetCount;

// The file's bytes as the front end's build wrote them, or nothing when the path is not in the table.
// "/" stands for "/index.html". Throws std::runtime_error when stored bytes cannot be unpacked.
std::optional<std::string> load_asset(std::string_view path);

// The Content-Type header for a served file, chosen by its extension.
std::string_view content_type(std::string_view path);

// The Content-Security-Policy sent with every served file.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' blob: data:; font-src 'self'; connect-src 'self'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'";

}  // namespace kestle::shell
