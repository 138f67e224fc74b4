/*
 * Serves the front end compiled into the program: a path is looked up by binary search in the
 * generated asset table, stored bytes are returned as they are or brotli-unpacked to their
 * recorded size, and the Content-Type is picked from the file's extension.
 */
#include "assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

namespace kestle::shell {

std::optional<std::string> load_asset(std::string_view path) {
  if (path == "/") path = "/index.html";
  const Asset* end = kAssets + kAssetCount;
  // The binary search holds only while kAssets stays sorted by path.
  const Asset* it = std::lower_bound(kAssets, end, path, [](const Asset& a, std::string_view p) { return a.path < p; });
  if (it == end || it->path != path) return std::nullopt;
  if (!it->brotli) return std::string(it->data, it->size);
  // The buffer is sized to the recorded unpacked length; the decoder writes back how many bytes it
  // produced, and any other count is treated as damage.
  std::string out(it->raw_size, '\0');
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(it->size, reinterpret_cast<const uint8_t*>(it->data), &size,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != it->raw_size)
    throw std::runtime_error("the embedded file " + std::string(path) + " is damaged");
  return out;
}

std::string_view content_type(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> types[] = {
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"wasm", "application/wasm"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"ico", "image/x-icon"},
      {"txt", "text/plain; charset=utf-8"},
      {"md", "text/plain; charset=utf-8"},
  };
  // With no slash, npos + 1 wraps to 0, so the whole path is the name. For example, "/a/App.JS"
  // gives "App.JS", then "js", which maps to text/javascript.
  std::string_view name = path.substr(path.find_last_of('/') + 1);
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [e, type] : types)
    if (e == ext) return type;
  return "application/octet-stream";
}

}  // namespace kestle::shell
