// Reading and decoding a 1 MB "checkpoint" request against parsing its JSON text alone.
// Target: reading and decoding together take no more than twice the parse.
#include "protocol/request.hpp"
#include "base/heap.hpp"

#include "base/util_json.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A project of a few tabs with headings, list items and long body paragraphs, plus a
// stated presentation, written as the front end sends it.
std::string checkpoint_text(std::size_t target_bytes, bool typeset_quotes = false) {
  json tabs = json::array();
  json looks = json::array();
  std::size_t bytes = 0;
  const std::string sentence =
      typeset_quotes
          ? "\u201cThe harbour lay still,\u201d she said \u2014 under a white sky \u2014 \u201cand the boats "
            "knocked against the quay as if remembering the storm\u2019s night.\u201d "
          : "The harbour lay still under a white sky, and the boats knocked gently against the quay as if "
            "remembering the storm. ";
  for (int t = 0; bytes < target_bytes; ++t) {
    json paras = json::array();
    json stated = json::array();
    for (int p = 0; p < 400 && bytes < target_bytes; ++p) {
      std::size_t cut = 40 + (p * 37) % 70;
      while ((sentence[cut] & 0xC0) == 0x80) --cut;  // not inside a character
      json para = {{"text", sentence.substr(0, cut) + sentence + sentence}};
      if (p % 25 == 0) para["level"] = 2;
      if (p % 7 == 3) para["item"] = {{"ordered", p % 2 == 0}, {"depth", p % 3}};
      bytes += para["text"].get_ref<const std::string&>().size() + 30;
      paras.push_back(std::move(para));
      if (p % 10 == 0) stated.push_back({{"para", p}, {"align", "center"}, {"space_after", 12}});
    }
    tabs.push_back({{"name", "Chapter " + std::to_string(t + 1)}, {"kind", "manuscript"}, {"paragraphs", paras}});
    looks.push_back({{"tab", "Chapter " + std::to_string(t + 1)}, {"paragraphs", stated}});
  }
  json req = {{"cmd", "checkpoint"}, {"project", "harbour"}, {"tabs", tabs},
              {"parent", nullptr},   {"note", "evening"},    {"presentation", looks}};
  return req.dump();
}

template <class F>
double best_ms(int runs, F&& f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  kestle::util::set_up_heap();  // as the programs run requests
  const std::string text = checkpoint_text(1 << 20);
  std::size_t sink = 0;

  // The floor: a general JSON parser reading the text into a value. The work: the request road,
  // the core's own reader (which also checks the text's UTF-8) and the decode, which moves the
  // request's texts out of the value.
  const double parse = best_ms(30, [&] { sink += json::parse(text).size(); });
  const double read = best_ms(30, [&] { sink += kestle::util::json::parse(text).size(); });
  const double road = best_ms(30, [&] { sink += kestle::request::decode(kestle::util::json::parse(text)).index(); });

  // The same with prose as writers type it: curly quotes, dashes and apostrophes every few words.
  const std::string prose = checkpoint_text(1 << 20, true);
  const double prose_parse = best_ms(30, [&] { sink += json::parse(prose).size(); });
  const double prose_read = best_ms(30, [&] { sink += kestle::util::json::parse(prose).size(); });

  std::printf("request text:              %zu bytes\n", text.size());
  std::printf("general parse:             %.3f ms\n", parse);
  std::printf("core reader alone:         %.3f ms\n", read);
  std::printf("read + decode: %.3f ms  floor (general parse) %.3f ms  ratio %.2fx  (target <= 2x)\n", road, parse,
              road / parse);
  std::printf("with curly quotes and dashes (%zu bytes): general parse %.3f ms, core reader %.3f ms\n", prose.size(),
              prose_parse, prose_read);
  return sink == 0 ? 1 : 0;
}
