// Scripts an export's text holds that none of its named faces covers, judged from the names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/fonts.hpp"

namespace kestle::fonts {
namespace {

using Texts = std::vector<std::string>;

// A run of exactly five Greek letters with Latin on both sides. Several tests below share it, and
// the count and the run in the warning text are both 5.
const std::string kGreekWord = "a \u03bb\u03cc\u03b3\u03bf\u03c2 b";  // five Greek letters between Latin words

TEST(Coverage, AGreekWordUnderTimesNewRomanInADocx) {
  // The last argument false means the output carries no font file. That gives the "carries no font
  // file" wording, and "DOCX" takes the article "a".
  EXPECT_EQ(coverage_warnings(kGreekWord, Texts{"Times New Roman"}, "DOCX", false),
            Texts{"Greek text (5 characters, longest unbroken run 5): none of the fonts this DOCX names \u2014 Times "
                  "New Roman \u2014 is a Greek face, and a DOCX written here carries no font file for it. The reader "
                  "sees whatever their own machine substitutes: a different Greek face if they have one, empty "
                  "boxes if they have none. Only the PDF export is guaranteed to embed the faces it uses."});
}

TEST(Coverage, FacesThatCoverByNameOrByFamily) {
  struct Row {
    std::string text;
    Texts faces;
    bool warns;
  };
  const std::string han = "\u6f22";
  const std::string kana = "\u3072\u3089\u304c\u306a";
  const std::string hangul = "\ud55c\uad6d\uc5b4";
  const std::string arabic = "\u0633\u0644\u0627\u0645";
  // A face name counts after its surrounding quotes and spaces are dropped. A name that extends a
  // covering family after a space or hyphen still covers, but "EBGaramond" with the space removed
  // does not. One covering face among several is enough. Scripts have different minimum runs: one
  // Greek letter passes while one Han character warns. Kana under "Noto Sans JP" warns, but under
  // "Noto Sans CJK JP" it does not.
  const Row rows[] = {
      {kGreekWord, {"EB Garamond"}, false},
      {kGreekWord, {"'EB Garamond'"}, false},
      {kGreekWord, {" \"EB Garamond\" "}, false},
      {kGreekWord, {"EB Garamond SC"}, false},
      {kGreekWord, {"EB Garamond-Italic"}, false},
      {kGreekWord, {"EBGaramond"}, true},
      {kGreekWord, {"Times New Roman", "Noto Sans Greek"}, false},
      {"a \u03bb b", {"Times New Roman"}, false},      // one letter is below Greek's shortest run
      {"a " + han + " b", {"Times New Roman"}, true},  // one Han character counts
      {kana, {"Noto Sans JP"}, true},
      {kana, {"Noto Sans CJK JP"}, false},
      {hangul, {"Noto Sans CJK JP"}, false},
      {hangul, {"Yu Gothic UI"}, false},
      {arabic, {"Noto Naskh Arabic"}, false},
      {arabic, {"Amiri"}, false},
      {"Plain English text, nothing else.", {}, false},
      {"\u05e9\u05b8\u05c1\u05dc\u05d5\u05b9\u05dd", {"Solitreo"}, false},
  };
  for (const Row& r : rows) {
    // Only whether any warning came back is compared. The wording for the "HTML file" format is
    // checked elsewhere.
    EXPECT_EQ(!coverage_warnings(r.text, r.faces, "HTML file", false).empty(), r.warns)
        << r.text << " / " << (r.faces.empty() ? "" : r.faces[0]);
  }
}

TEST(Coverage, PointsNeitherCountNorBreakARun) {
  // Hebrew with vowel points: the letters count, the points are invisible to the run.
  const std::string hebrew = "\u05e9\u05b8\u05dc\u05d5\u05b9\u05dd";
  // The string has six code points, four letters and two points. The count and the run both come
  // out at 4, which shows a point neither counts nor ends the run.
  const Texts w = coverage_warnings(hebrew, Texts{"Times New Roman"}, "EPUB", false);
  ASSERT_EQ(w.size(), 1u);
  // The first 45 characters fix the start of the message. The find calls check the run number and
  // the article "an" before EPUB without pinning the rest.
  EXPECT_EQ(w[0].substr(0, 45), "Hebrew text (4 characters, longest unbroken r");
  EXPECT_NE(w[0].find("run 4): "), std::string::npos);
  EXPECT_NE(w[0].find("is a Hebrew face, and an EPUB written here"), std::string::npos);
}

TEST(Coverage, NoFacesAndEmbeddedOutput) {
  // With no faces named and embedded output, the message switches to the "names no font at all"
  // and "self-contained" wording instead of the substitution warning.
  EXPECT_EQ(coverage_warnings("\u0633\u0644\u0627\u0645", Texts{}, "PDF", true),
            Texts{"Arabic text (4 characters, longest unbroken run 4): this PDF names no font at all. The typesetter "
                  "substituted from the fonts installed on THIS machine and embedded what it used, so the file is "
                  "self-contained but set in a face nobody chose \u2014 the embedded font list says which."});
}

TEST(Coverage, LongestRunFirstThenByName) {
  // Greek run 3, Cyrillic run 7, Armenian run 3.
  const std::string text = "\u03b1\u03b2\u03b3 \u0430\u0431\u0432\u0433\u0434\u0435\u0436 \u0561\u0562\u0563";
  // Warnings are ordered by longest run first, so Cyrillic comes first with 7. The tie at 3 is
  // then broken by script name, so Armenian comes before Greek. A single named face is quoted
  // between em dashes.
  const Texts w = coverage_warnings(text, Texts{"X"}, "DOCX", false);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].substr(0, 8), "Cyrillic");
  EXPECT_EQ(w[1].substr(0, 8), "Armenian");
  EXPECT_EQ(w[2].substr(0, 5), "Greek");
  EXPECT_NE(w[2].find("names \u2014 X \u2014 is a Greek face"), std::string::npos);
  EXPECT_NE(w[1].find("is an Armenian face"), std::string::npos);
}

TEST(IndefiniteArticle, InitialismsByTheirFirstLetterSound) {
  // Rows where spelling and sound disagree pin the rule: "HTML file", "EPUB" and "S3 bucket" take
  // "an", while "DOCX" and "CJK" take "a". Leading spaces are skipped and lower case is accepted,
  // as "  urdu" shows. The empty string falls back to "a".
  const std::pair<const char*, const char*> rows[] = {
      {"HTML file", "an"}, {"EPUB", "an"}, {"DOCX", "a"},    {"PDF", "a"}, {"CJK", "a"},        {"Arabic", "an"},
      {"Greek", "a"},      {"", "a"},      {"  urdu", "an"}, {"X", "a"},   {"S3 bucket", "an"}, {"Umbrella", "an"},
  };
  for (auto [text, want] : rows) EXPECT_EQ(indefinite_article(text), want) << text;
}

}  // namespace
}  // namespace kestle::fonts
