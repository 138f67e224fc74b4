// The generated table round-trips the fixture folder byte for byte, whatever the bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "assets.hpp"

using namespace kestle::shell;
namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary so that the bytes compare exactly.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(Assets, EveryFileComesBackAsWritten) {
  const fs::path dist = KESTLE_FIXTURE_DIST;
  std::size_t files = 0, packed = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Each file is looked up by its path relative to the fixture folder, with a leading slash and
    // forward slashes. This is the form the embedding tool writes into its table.
    const std::string path = "/" + fs::relative(entry.path(), dist).generic_string();
    auto bytes = load_asset(path);
    ASSERT_TRUE(bytes) << path;
    EXPECT_EQ(*bytes, read(entry.path())) << path;
  }
  // Equal counts mean the table holds no entries beyond the fixture's files. The fixture therefore
  // needs its own index.html, since the tool adds a placeholder page when there is none.
  EXPECT_EQ(files, kAssetCount);
  // Adding up the booleans counts the entries stored brotli-compressed.
  for (std::size_t i = 0; i < kAssetCount; ++i) packed += kAssets[i].brotli;
  EXPECT_GT(packed, 0u);  // the style sheet compresses; both ways of storing are exercised
}

TEST(Assets, FontsAreStoredAsTheyAre) {
  for (std::size_t i = 0; i < kAssetCount; ++i)
    if (std::string_view(kAssets[i].path).ends_with(".woff2")) {
      // Fonts are already compressed, so they must be stored raw.
      EXPECT_FALSE(kAssets[i].brotli);
    }
}

TEST(Assets, LookupByPath) {
  EXPECT_EQ(load_asset("/"), load_asset("/index.html"));
  EXPECT_FALSE(load_asset("/missing.js"));
  EXPECT_FALSE(load_asset("index.html"));             // paths are absolute
  EXPECT_FALSE(load_asset("/assets/../index.html"));  // no path arithmetic
  EXPECT_FALSE(load_asset("/ASSETS/app.js"));
}

TEST(Assets, ContentTypes) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-3f2a.js", "text/javascript; charset=utf-8"},
      {"/assets/index-3f2a.css", "text/css; charset=utf-8"},
      {"/assets/loro_bg-12ab.wasm", "application/wasm"},
      {"/fonts/literata-latin-400.WOFF2", "font/woff2"},
      {"/fonts/LICENSES.md", "text/plain; charset=utf-8"},
      {"/fonts/licenses/Literata-OFL.txt", "text/plain; charset=utf-8"},
      {"/favicon.svg", "image/svg+xml"},
      {"/README", "application/octet-stream"},
      {"/dir.v2/README", "application/octet-stream"},
  };
  // The upper-case ".WOFF2" case shows that extensions are matched without regard to case. A name
  // with no extension falls back to octet-stream, even under a folder whose name has a dot.
  for (auto [path, type] : cases) EXPECT_EQ(content_type(path), type) << path;
}
