// Fonts of this machine: families, licences and scripts read from the files themselves, checked
// on fixture files built with fontTools and against fontconfig's own reading of Debian's fonts.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "api_scenario.hpp"
#include "command_output.hpp"
#include "export/fonts.hpp"

namespace kestle::fonts {
namespace {

using testing::output_of;

using nlohmann::json;

// The command strings below are run as shell lines, and single quotes keep a temporary path with
// spaces as one argument.
std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Debian's fontTools is installed for Debian's own interpreter.
constexpr const char* kPython = "/usr/bin/python3";

// Each test gets fresh user and system font folders, which the fixture script fills.
// KESTLE_FONT_DIRS is pointed at both folders, user first.
class Fonts : public testing::Scenario {
 protected:
  void SetUp() override {
    Scenario::SetUp();
    std::filesystem::create_directories(temp() / "user");
    std::filesystem::create_directories(temp() / "system");
    output_of(std::string(kPython) + " " + quoted(std::filesystem::path(KESTLE_TEST_DATA) / "export/make_fonts.py") +
              " " + quoted(temp() / "user") + " " + quoted(temp() / "system"));
    // The folders are joined with ':' and the user folder comes first. The listing reports a
    // family's source by the folder through which it was first reached.
    dirs_.set("KESTLE_FONT_DIRS", (temp() / "user").string() + ":" + (temp() / "system").string());
  }

 private:
  testing::ScopedEnv dirs_{"KESTLE_FONT_DIRS"};
};

TEST_F(Fonts, FixtureFamiliesThroughTheRequest) {
  // The reply is ordered by byte value of the name, so "Spaced" sorts before "alpha". "Alpha" and
  // "alpha" stay separate families, each with its own source. A face with no scripts, such as "Mac
  // Only", still appears.
  const json reply = ok({{"cmd", "fonts"}});
  const auto row = [](std::string name, std::string source, int faces, std::string embeddable,
                      std::vector<std::string> scripts) {
    // Deriving the latin flag from the expected scripts keeps the two fields of a row from
    // disagreeing.
    const bool latin = std::find(scripts.begin(), scripts.end(), "Latin") != scripts.end();
    return json{{"name", name},       {"source", source}, {"faces", faces}, {"embeddable", embeddable},
                {"scripts", scripts}, {"latin", latin}};
  };
  // Every face maps U+0020-007E (62 code points of the Latin span) unless said otherwise.
  const json want = json::array({
      row("Alpha", "user", 2, "restricted", {"Latin"}),
      row("Bare", "system", 2, "installable", {"Latin"}),
      row("Bitmap Only", "system", 1, "unknown", {"Latin"}),
      row("Both Bits", "system", 1, "restricted", {"Latin"}),
      row("Editable", "system", 2, "editable", {"Latin"}),
      row("Greek Han", "system", 1, "installable", {"CJK", "Greek"}),
      row("Mac Only", "system", 1, "installable", {}),
      row("Many", "system", 128, "installable", {"Latin"}),
      row("Preview", "system", 1, "preview-print", {"Latin"}),
      row("Spaced", "system", 1, "installable", {"Latin"}),
      row("alpha", "system", 1, "installable", {"Latin"}),
  });
  // On a size mismatch the whole reply is dumped, indented by one, since the per-row loop below
  // would not run usefully.
  ASSERT_EQ(reply.size(), want.size()) << reply.dump(1);
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(reply[i], want[i]) << i;
}

TEST_F(Fonts, NoFoldersNoFonts) {
  // A second ScopedEnv on the same variable overrides the fixture's setting for this test alone. A
  // folder that does not exist yields an empty array, not a refusal.
  testing::ScopedEnv none{"KESTLE_FONT_DIRS"};
  none.set("KESTLE_FONT_DIRS", (temp() / "missing").string());
  EXPECT_EQ(ok({{"cmd", "fonts"}}), json::array());
}

TEST_F(Fonts, ALinkedFolderIsWalkedOnce) {
  // The link makes the system folder reachable a second time, through the user folder. The walk
  // must still count 128 faces for Many, not 256, and must credit the user folder it reached
  // first.
  std::filesystem::create_directory_symlink(temp() / "system", temp() / "user" / "again");
  const std::vector<FontFamily> families = list_fonts(font_dirs());
  const auto many = std::find_if(families.begin(), families.end(), [](auto& f) { return f.name == "Many"; });
  ASSERT_NE(many, families.end());
  EXPECT_EQ(many->faces, 128u);
  EXPECT_EQ(many->source, "user") << "reached first through the user's folder";
}

// Our reading of Debian's own fonts agrees with fontconfig's and with fontTools'.
TEST(RealFonts, FamiliesAndLicencesAgreeWithOtherReaders) {
  for (const char* family : {"DejaVu Sans", "DejaVu Serif", "EB Garamond"}) {
    // fc-list prints one file path per line for the family. Each file must then read as a single
    // face.
    const std::string files = output_of(std::string("fc-list --format '%{file}\\n' ':family=") + family + "'");
    ASSERT_FALSE(files.empty()) << family;
    std::size_t checked = 0;
    // at moves past each newline in turn, and each slice between newlines is one file path.
    for (std::size_t at = 0; at < files.size();) {
      const std::size_t nl = files.find('\n', at);
      const std::filesystem::path file = files.substr(at, nl - at);
      at = nl + 1;
      const std::vector<FontFace> faces = read_file_faces(file);
      ASSERT_EQ(faces.size(), 1u) << file;
      // fc-scan can print several family names joined by commas. Wrapping the list in commas lets
      // find match only a whole name, not a fragment of a longer one.
      const std::string names = "," + output_of("fc-scan --format '%{family}' " + quoted(file)) + ",";
      EXPECT_NE(names.find("," + faces[0].family + ","), std::string::npos) << file << " read " << faces[0].family;
      std::string os2 = output_of(std::string(kPython) + " -m fontTools.ttx -q -t OS/2 -o - " + quoted(file));
      // fontTools writes the OS/2 table as XML. The code takes the 17 characters after the fsType
      // opening quote, drops the spaces and parses what is left as binary, so the result compares
      // with what embedding_of makes of the same bits.
      const std::size_t v = os2.find("<fsType value=\"");
      ASSERT_NE(v, std::string::npos) << file;
      std::string bits = os2.substr(v + 15, 17);
      std::erase(bits, ' ');
      EXPECT_EQ(faces[0].embedding, embedding_of(static_cast<std::uint16_t>(std::stoul(bits, nullptr, 2)))) << file;
      // Every face of these three families must report Latin among its scripts.
      EXPECT_TRUE(std::find(faces[0].scripts.begin(), faces[0].scripts.end(), "Latin") != faces[0].scripts.end());
      ++checked;
    }
    EXPECT_GT(checked, 0u);
  }
}

TEST(Embedding, FsTypeRulesInOrder) {
  // The rules are checked in order. With 0x0006, which has both the 0x0002 and 0x0004 bits, the
  // result is restricted, and with 0x000C it is editable, so preview_print wins only when its bit
  // stands alone. A missing value and the 0x0100 and 0x0200 bits give unknown.
  const std::pair<std::optional<std::uint16_t>, Embedding> rows[] = {
      {std::nullopt, Embedding::unknown}, {0x0000, Embedding::installable}, {0x0002, Embedding::restricted},
      {0x0006, Embedding::restricted},    {0x000C, Embedding::editable},    {0x0004, Embedding::preview_print},
      {0x0200, Embedding::unknown},       {0x0100, Embedding::unknown},
  };
  // -1 is printed for the missing value, which no 16-bit field can hold.
  for (auto [bits, want] : rows) EXPECT_EQ(embedding_of(bits), want) << (bits ? *bits : -1);
}

TEST(Coverage, OverlapWithTheSpanCountsEachRange) {
  // Row 0 of script_table() is the Latin row.
  const ScriptRow& latin = script_table()[0];
  // count_covered adds up each range's overlap with the script's span and compares the total with
  // a threshold. Overlap is not merged, so the repeated range below is counted twice.
  EXPECT_TRUE(count_covered(latin, {{0x20, 0x7E}, {0xA0, 0xFF}}));  // 52 + 96
  EXPECT_FALSE(count_covered(latin, {{0x20, 0x40}}));
  EXPECT_TRUE(count_covered(latin, {{0x41, 0x54}, {0x41, 0x54}})) << "overlapping ranges count twice";
  // If the ranges are inclusive, 0x4E00-0x4E63 is 100 code points and passes, while 0x4E62 is 99
  // and reports nothing. That puts the CJK minimum exactly on this edge.
  EXPECT_EQ(covered_scripts({{0x4E00, 0x4E63}}), std::vector<std::string>{"CJK"});
  EXPECT_EQ(covered_scripts({{0x4E00, 0x4E62}}), std::vector<std::string>{});
}

TEST(Helpers, BigEndianAndTexts) {
  // These readers are big-endian and return an empty optional when fewer bytes remain than they
  // need. utf16be_units drops a trailing odd byte, and latin1_to_utf8 widens byte 0xE9 to its
  // two-byte UTF-8 form.
  EXPECT_EQ(be_u16("\x01\x02", 0), 0x0102);
  EXPECT_FALSE(be_u16("\x01", 0));
  EXPECT_FALSE(be_u32("\x01\x02\x03", 0));
  EXPECT_EQ(utf16be_units(std::string("\x00\x41\x00", 3)), std::vector<std::uint16_t>{0x41});
  EXPECT_EQ(latin1_to_utf8("caf\xe9"), "caf\u00e9");
}

}  // namespace
}  // namespace kestle::fonts
