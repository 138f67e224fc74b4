// Faces a DOCX export carries: found, obfuscated, and given back whole by their GUID.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/util.hpp"
#include "command_output.hpp"
#include "export/docx_fonts.hpp"
#include "scoped_env.hpp"
#include "temp_folder.hpp"

namespace kestle::docx_out {
namespace {

using testing::output_of;
using Names = std::vector<std::string>;

// Lists the font files fontconfig reports for one family, one path per output line, piped through
// sort so the first entry and the scanning order stay the same between runs; an empty listing
// gives no paths.
std::vector<std::filesystem::path> files_of(const std::string& family) {
  std::vector<std::filesystem::path> out;
  const std::string list = output_of("fc-list --format '%{file}\\n' ':family=" + family + "' | sort");
  // The format string ends every path with a newline, so each search starts just past the previous
  // one and each line becomes one path.
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t nl = list.find('\n', at);
    out.emplace_back(list.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

// The file as a reader gets it back: the GUID's bytes from its last pair to its first are the key.
std::string deobfuscated(std::string data, const std::string& guid) {
  // Only hex digits are kept, dropping the braces and hyphens, so a 38-character GUID leaves 32
  // digits, that is 16 key bytes.
  std::string hex;
  for (char c : guid) {
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
  }
  // Pairs are parsed in text order but stored from the end: for
  // "{01020304-0506-0708-090A-0B0C0D0E0F10}", reversed[0] is 0x10 and reversed[15] is 0x01.
  std::array<std::uint8_t, 16> reversed{};
  for (std::size_t i = 0; i < 16; ++i)
    reversed[15 - i] = static_cast<std::uint8_t>(std::stoul(hex.substr(i * 2, 2), nullptr, 16));
  // XOR undoes itself, so masking the stored bytes again restores the font; only the first 32
  // bytes are touched, the key repeating every 16, and data shorter than 32 bytes is masked whole.
  for (std::size_t i = 0; i < std::min<std::size_t>(32, data.size()); ++i) {
    data[i] = static_cast<char>(static_cast<std::uint8_t>(data[i]) ^ reversed[i % 16]);
  }
  return data;
}

TEST(DocxFonts, AnInstalledOpenFaceComesBackAsItsRegularFile) {
  const std::vector<std::filesystem::path> garamond = files_of("EB Garamond");
  // At least two files are needed so that the family really offers more than one face to pick
  // from.
  ASSERT_GE(garamond.size(), 2u);
  testing::ScopedEnv env{"KESTLE_FONT_DIRS"};
  // The search directory is narrowed to the folder holding the first Garamond file, so embed_fonts
  // finds that family there.
  testing::ScopedEnv::set("KESTLE_FONT_DIRS", garamond[0].parent_path().string());
  testing::TempFolder project;
  const std::vector<EmbeddedFont> faces =
      embed_fonts(Names{"EB Garamond", "Literata", "Times New Roman"}, project.path());
  ASSERT_EQ(faces.size(), 1u) << "Literata is not installed; Times New Roman may not be embedded";
  EXPECT_EQ(embedded_font_names(faces), Names{"EB Garamond"});
  const std::string table = font_table_xml(faces);
  const std::size_t at = table.find("w:fontKey=\"");
  ASSERT_NE(at, std::string::npos);
  // 11 skips the text w:fontKey=" itself, and 38 is a GUID with its braces and four hyphens.
  const std::string guid = table.substr(at + 11, 38);
  // Several files share the family; the regular one is carried, never a bold or an italic.
  std::string want;
  for (const auto& f : garamond) {
    if (f.filename().string().find("Regular") != std::string::npos) {
      want = util::read_file(f);
      break;
    }
  }
  // An empty string here means no file had "Regular" in its name, and the comparisons below would
  // prove nothing.
  ASSERT_FALSE(want.empty());
  EXPECT_TRUE(deobfuscated(faces[0].data, guid) == want) << "the de-obfuscated file differs";
  // The first 32 bytes must differ from the file on disk, and every byte after them must be
  // unchanged.
  EXPECT_NE(faces[0].data.substr(0, 32), want.substr(0, 32));
  EXPECT_EQ(faces[0].data.substr(32), want.substr(32));
}

TEST(DocxFonts, TheProjectsOwnFaceWinsWhateverItsLicence) {
  testing::ScopedEnv env{"KESTLE_FONT_DIRS"};
  testing::TempFolder empty;
  // With the search directory empty, the only face that can be found is the one copied into the
  // project's fonts folder.
  testing::ScopedEnv::set("KESTLE_FONT_DIRS", empty.path().string());
  testing::TempFolder project;
  std::filesystem::create_directories(project / "fonts");
  const std::vector<std::filesystem::path> dejavu = files_of("DejaVu Sans");
  ASSERT_FALSE(dejavu.empty());
  // The copy's name has nothing to do with the family and has an upper-case extension, yet the
  // test expects it to be found by the family it holds.
  std::filesystem::copy_file(dejavu[0], project / "fonts" / "MyFace.TTF");
  // The requested name has stray spaces and is lower case; it still matches, and the family is
  // kept exactly as it was asked for.
  const std::vector<EmbeddedFont> faces = embed_fonts(Names{" dejavu sans ", "EB Garamond"}, project.path());
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].family, " dejavu sans ");
  EXPECT_EQ(faces[0].data.size(), std::filesystem::file_size(dejavu[0]));
  // The one face gets relationship rId1 pointing at fonts/font1.odttf.
  EXPECT_EQ(font_rels(faces),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/font\" "
            "Target=\"fonts/font1.odttf\"/></Relationships>");
  // Times New Roman is in neither folder, so nothing is embedded.
  EXPECT_TRUE(embed_fonts(Names{"Times New Roman"}, project.path()).empty());
}

TEST(DocxFonts, KeysGuidsAndShortFiles) {
  EXPECT_EQ(font_key("EB Garamond"), font_key("EB Garamond"));
  // The key depends on the exact text of the name, so the same name always gives the same key and
  // a change of case gives another.
  EXPECT_NE(font_key("EB Garamond"), font_key("eb garamond"));
  const std::string guid = font_guid(font_key("EB Garamond"));
  // 38 characters are 32 hex digits, four hyphens and two braces; the first hyphen follows the
  // first eight digits.
  ASSERT_EQ(guid.size(), 38u);
  EXPECT_EQ(guid[0], '{');
  EXPECT_EQ(guid[9], '-');
  EXPECT_EQ(guid[37], '}');

  std::array<std::uint8_t, 16> key{};
  for (std::size_t i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(i + 1);
  EXPECT_EQ(font_guid(key), "{01020304-0506-0708-090A-0B0C0D0E0F10}");
  std::string data(20, '\0');
  obfuscate(data, key);
  // Zeros show the mask itself: byte 0 gets key[15] (16), byte 15 gets key[0] (1), and byte 16
  // wraps back to key[15]; all 20 bytes lie inside the first 32, so every one is masked.
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(static_cast<std::uint8_t>(data[i]), key[15 - (i % 16)]) << i;
}

}  // namespace
}  // namespace kestle::docx_out
