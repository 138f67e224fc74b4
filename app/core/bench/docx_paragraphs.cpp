// Throughput of the DOCX paragraph conversion: every paragraph of a document body through body_to_text,
// over a well-formed 10 MB document.xml and over hostile ones of 200,000 unclosed "<w:p>" and "<w:r>"
// tags: closed once every 1000 (so each paragraph the conversion gets is a heap of unclosed elements), and
// closed once at the very end (a single 10 MB paragraph, beyond the search limits: no records). The
// passes over the whole document (body font, page, paragraph set-up) follow.
// Target: the hostile document costs at most 5x the well-formed one per byte.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/heap.hpp"
#include "docx/docx_paragraph.hpp"
#include "docx/docx_setup.hpp"

namespace {

using namespace kestle;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBytes = 10u << 20;
constexpr int kRuns = 3;

std::string run(const std::string& props, const std::string& text) {
  return "<w:r><w:rPr>" + props + "</w:rPr><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

// A body as a word processor writes it, from a fixed seed: styled paragraphs of several runs with
// emphasis, list items, fonts, comment marks and ranges, citations, tabs and breaks.
std::string well_formed() {
  const std::vector<std::string> words{"the", "road",  "salt", "of",  "&amp;", "river", "night", "a_b",
                                       "2*3", "house", "wind", "and", "her",   "stone", "went",  "quiet"};
  std::mt19937_64 rng(7);
  auto text = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += words[rng() % words.size()] + " ";
    return s;
  };
  std::string doc = "<w:document><w:body>";
  int id = 0;
  while (doc.size() < kBytes) {
    std::string p = "<w:p><w:pPr>";
    switch (rng() % 8) {
      case 0:
        p += "<w:pStyle w:val=\"Heading1\"/><w:spacing w:before=\"480\" w:after=\"240\"/>";
        break;
      case 1:
        p += "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>";
        break;
      case 2:
        p += "<w:jc w:val=\"center\"/>";
        break;
      default:
        p += "<w:pStyle w:val=\"Normal\"/><w:ind w:firstLine=\"284\"/><w:spacing w:line=\"360\"/>";
    }
    p += "<w:rPr></w:rPr></w:pPr>";
    const int runs = 1 + static_cast<int>(rng() % 8);
    const bool comment = rng() % 10 == 0;
    if (comment) p += "<w:commentRangeStart w:id=\"" + std::to_string(id) + "\"/>";
    for (int i = 0; i < runs; ++i) {
      switch (rng() % 10) {
        case 0:
          p += run("<w:i/>", text(3));
          break;
        case 1:
          p += run("<w:b/><w:rFonts w:ascii=\"Georgia\" w:hAnsi=\"Georgia\"/>", text(2));
          break;
        case 2:
          p += "<w:r><w:t>" + text(2) + "</w:t><w:tab/><w:t>" + text(1) + "</w:t><w:br/></w:r>";
          break;
        case 3:
          p += "<w:fldSimple w:instr=\" CITATION Smi20 \\p 12 \"><w:r><w:t>(Smith)</w:t></w:r></w:fldSimple>";
          break;
        default:
          p += run("", text(12));
      }
    }
    if (comment) {
      p += "<w:commentRangeEnd w:id=\"" + std::to_string(id) + "\"/><w:r><w:commentReference w:id=\"" +
           std::to_string(id) + "\"/></w:r>";
      ++id;
    }
    doc += p + "</w:p>";
  }
  doc += "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr></w:body></w:document>";
  return doc;
}

// 200,000 unclosed paragraph and run tags; `every` of them are followed by one closed run and paragraph,
// so the body is 200,000 / `every` paragraphs, each a heap of unclosed elements.
std::string hostile(int every) {
  std::string doc = "<w:document><w:body>";
  for (int i = 1; i <= 200000; ++i) {
    doc += "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>word word</w:t>";
    if (i % every == 0) doc += "</w:r></w:p>";
  }
  doc += "</w:body></w:document>";
  return doc;
}

template <class Fn>
double best_seconds(Fn&& fn) {
  double best = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

struct Figures {
  double convert_mb_s;
  double document_mb_s;
};

Figures measure(const char* name, const std::string& document) {
  const docx::DocxPatterns patterns;
  const std::map<std::string, std::string, std::less<>> none;
  const docx::NumberingMap numbering = {{"1", {{0, "decimal", "%1."}}}};
  const std::optional<std::string> font = "Garamond";
  std::size_t records = 0;
  const double convert = best_seconds([&] {
    std::map<std::string, std::string, std::less<>> quotes;
    std::vector<std::vector<std::string>> references;
    docx::BodyContext context{patterns, none, none, numbering, font, quotes, references};
    records = 0;
    for (const regex::Match& m : patterns.paragraph.all(document))
      records += docx::body_to_text(context, m.text()).size();
  });
  const double whole = best_seconds([&] {
    (void)docx::body_font(document, patterns, font);
    (void)docx::page_setup(patterns, document);
    (void)docx::paragraph_setup(patterns, document, "");
  });
  const double mb = static_cast<double>(document.size()) / 1e6;
  std::printf("%-12s %6.1f MB  %8zu records  body_to_text %7.1f MB/s  whole-document passes %7.1f MB/s\n", name, mb,
              records, mb / convert, mb / whole);
  return {mb / convert, mb / whole};
}

}  // namespace

int main() {
  kestle::util::set_up_heap();  // as the programs run requests
  const Figures good = measure("well-formed", well_formed());
  const Figures some = measure("hostile 1000", hostile(1000));
  const Figures once = measure("hostile once", hostile(200000));
  const double convert = std::max(good.convert_mb_s / some.convert_mb_s, good.convert_mb_s / once.convert_mb_s);
  const double whole = std::max(good.document_mb_s / some.document_mb_s, good.document_mb_s / once.document_mb_s);
  std::printf(
      "the hostile documents cost at most %.2fx the well-formed per byte in body_to_text (target at most "
      "5x), %.2fx in the whole-document passes\n",
      convert, whole);
  return 0;
}
