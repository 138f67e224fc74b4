// Build step: turns the front end's build folder into a C++ source holding every file as a constant table,
// so that the program serves its page with nothing beside it on disk.
//
//   kestle_embed <dist folder> <output .cpp>
//
// Files that are not already compressed are stored brotli-compressed; fonts and pictures are stored as they
// are. When the folder is missing or has no index.html, a small placeholder page stands in so the program
// still starts. The output is rewritten only when its inputs changed, so an unchanged front end costs no
// recompression and no recompilation.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Bump when the output's form changes, so that old outputs are regenerated.
constexpr const char* kFormat = "kestle-assets 1";

constexpr const char* kPlaceholder = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Kestle</title>
<style>body{font:16px/1.5 system-ui,sans-serif;margin:4rem auto;max-width:32rem;color:#333}</style>
</head>
<body>
<h1>Kestle</h1>
<p>This build of the program holds no user interface: the front end had not been built when the program was.
Run <code>make build</code> to build both.</p>
</body>
</html>
)";

struct Entry {
  std::string path;  // "/index.html"
  std::string bytes;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool already_compressed(const std::string& path) {
  static const char* kinds[] = {".woff2", ".woff", ".png", ".jpg", ".jpeg", ".gif",
                                ".webp",  ".avif", ".ico", ".gz",  ".br",   ".zip"};
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* k : kinds) {
    std::string_view ext(k);
    if (lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0) return true;
  }
  return false;
}

bool brotli(const std::string& in, std::string& out) {
  size_t size = BrotliEncoderMaxCompressedSize(in.size());
  if (size == 0) size = in.size() + 1024;
  out.resize(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return false;
  out.resize(size);
  return true;
}

std::string inputs_digest(const std::vector<Entry>& entries) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  auto feed = [&](const std::string& s) {
    std::string len = std::to_string(s.size()) + ":";
    EVP_DigestUpdate(ctx, len.data(), len.size());
    EVP_DigestUpdate(ctx, s.data(), s.size());
  };
  feed(kFormat);
  for (const auto& e : entries) {
    feed(e.path);
    feed(e.bytes);
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx, md, &n);
  EVP_MD_CTX_free(ctx);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

// Bytes as adjacent string literals. Octal escapes always take three digits, so a following digit can
// never be read as part of an escape.
void write_literal(std::ostream& o, const std::string& bytes) {
  std::size_t col = 0;
  o << "  \"";
  for (unsigned char c : bytes) {
    if (col >= 100) {
      o << "\"\n  \"";
      col = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      o << static_cast<char>(c);
      col += 1;
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      o << buf;
      col += 4;
    }
  }
  o << "\"";
}

std::string c_string(const std::string& s) {
  std::ostringstream o;
  write_literal(o, s);
  std::string out = o.str();
  return out.substr(2);  // drop the indent
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kestle_embed <dist folder> <output .cpp>\n";
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path output = argv[2];
  try {
    std::vector<Entry> entries;
    std::error_code ec;
    if (fs::is_directory(dist, ec)) {
      for (auto it = fs::recursive_directory_iterator(dist); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file()) continue;
        std::string rel = fs::relative(it->path(), dist).generic_string();
        entries.push_back({"/" + rel, read_file(it->path())});
      }
    }
    bool has_index = std::any_of(entries.begin(), entries.end(), [](auto& e) { return e.path == "/index.html"; });
    if (!has_index) entries.push_back({"/index.html", kPlaceholder});
    // The program looks paths up by binary search.
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.path < b.path; });

    const std::string stamp = "// inputs " + inputs_digest(entries);
    {
      std::ifstream old(output);
      std::string first, second;
      if (old && std::getline(old, first) && std::getline(old, second) && second == stamp) return 0;
    }

    std::ostringstream o;
    o << "// Generated by kestle_embed from the front end's build folder; do not edit.\n" << stamp << "\n";
    o << "#include \"assets.hpp\"\n\nnamespace {\n";
    std::vector<bool> packed(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      std::string stored = entries[i].bytes;
      std::string squeezed;
      if (!already_compressed(entries[i].path) && brotli(entries[i].bytes, squeezed) &&
          squeezed.size() < stored.size()) {
        stored = std::move(squeezed);
        packed[i] = true;
      }
      o << "const char d" << i << "[] =\n";
      write_literal(o, stored);
      o << ";\nconstexpr std::size_t n" << i << " = " << stored.size() << ";\n";
    }
    o << "}  // namespace\n\nnamespace kestle::shell {\n\nconst Asset kAssets[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      o << "    {" << c_string(entries[i].path) << ", d" << i << ", n" << i << ", " << entries[i].bytes.size() << ", "
        << (packed[i] ? "true" : "false") << "},\n";
    }
    o << "};\nconst std::size_t kAssetCount = " << entries.size() << ";\n\n}  // namespace kestle::shell\n";

    fs::create_directories(output.parent_path().empty() ? fs::path(".") : output.parent_path());
    const fs::path tmp = output.string() + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << o.str();
      if (!out.flush()) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, output);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "kestle_embed: " << e.what() << "\n";
    return 1;
  }
}
