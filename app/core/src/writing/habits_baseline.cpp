// The reference lists built into the program: two gzip members, parsed once per process.
#include <zlib.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "base/error.hpp"
#include "base/utf8.hpp"
#include "base/util.hpp"
#include "writing/habits.hpp"
#include "writing/habits_data.hpp"

namespace kestle::habits {
namespace {

[[noreturn]] void damaged(std::string_view why) {
  throw Error(ErrorKind::Internal, "the bundled habit baseline is a gzip of UTF-8 text: " + std::string(why));
}

// Every line of the text: cut at "\n", one "\r" before it removed, a last line without "\n" too.
template <class F>
void each_line(std::string_view text, F&& f) {
  util::Lines lines{text};
  while (auto line = util::next_line(lines)) f(*line);
}

// An unsigned 32-bit decimal: an optional "+", then digits only.
std::optional<std::uint32_t> parse_count(std::string_view v) {
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::uint32_t out = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return out;
}

// A decimal float, plain or with an exponent, and nothing else.
std::optional<double> parse_rate(std::string_view v) {
  double out = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (ec != std::errc() || end != v.data() + v.size() || v.empty()) return std::nullopt;
  return out;
}

HabitBaseline build() {
  HabitBaseline b;
  add_fiction_lines(b, gunzip_baseline(data::fiction_gz()));
  add_english_lines(b, gunzip_baseline(data::english_gz()));
  return b;
}

}  // namespace

std::string gunzip_baseline(std::string_view gz) {
  z_stream z{};
  // 16 + MAX_WBITS: a gzip wrapper, whose CRC-32 and length zlib checks at the end.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) damaged("zlib could not start");
  std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&z, inflateEnd);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  char buf[1 << 16];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) damaged(z.msg != nullptr ? z.msg : "the data is cut short");
    out.append(buf, sizeof buf - z.avail_out);
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) damaged("the data is cut short");
  }
  if (!util::is_utf8(out)) damaged("the text is not UTF-8");
  return out;
}

void add_fiction_lines(HabitBaseline& b, std::string_view text) {
  each_line(text, [&](std::string_view line) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return;
    const std::optional<std::uint32_t> count = parse_count(line.substr(tab + 1));
    if (!count) return;
    const std::string_view key = line.substr(0, tab);
    if (!key.starts_with('#')) {
      b.phrases.insert_or_assign(std::string(key), *count);
      return;
    }
    const std::string_view rest = key.substr(1);
    if (rest == "words") {
      b.words = *count;
    } else if (rest == "sentences") {
      b.sentences = *count;
    } else if (rest.starts_with("shape:")) {
      b.shapes.insert_or_assign(std::string(rest.substr(6)), *count);
    } else if (rest.starts_with("opener:")) {
      b.openers.insert_or_assign(std::string(rest.substr(7)), *count);
    }
  });
}

void add_english_lines(HabitBaseline& b, std::string_view text) {
  each_line(text, [&](std::string_view line) {
    if (line.empty() || line.front() == '#') return;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return;
    if (const std::optional<double> rate = parse_rate(line.substr(tab + 1)))
      b.word_rates.insert_or_assign(std::string(line.substr(0, tab)), *rate);
  });
}

const HabitBaseline& load_baseline() {
  // call_once runs again after a call that threw, so a failed build is tried anew next time.
  static std::once_flag once;
  static std::unique_ptr<const HabitBaseline> built;
  std::call_once(once, [] { built = std::make_unique<const HabitBaseline>(build()); });
  return *built;
}

}  // namespace kestle::habits
