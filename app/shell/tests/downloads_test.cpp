// A downloaded file gets one plain name in the Downloads folder and never replaces a file there.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "downloads.hpp"

using namespace kestle::shell;
namespace fs = std::filesystem;

TEST(Downloads, SuggestedNamesBecomeOnePlainName) {
  // A 300-character stem exercises the length cut.
  const std::string long_stem(300, 'a');
  const std::string long_accented = std::string(195, 'b') + "\xc3\xa9\xc3\xa9.txt";  // an "é" straddles the cut
  struct Case {
    const char* what;
    std::string suggested;
    std::string clean;
  } cases[] = {
      {"a plain name stays", "kestle-report-2026-12-13.txt", "kestle-report-2026-12-13.txt"},
      {"folders are dropped", "../../.config/autostart/x.desktop", "x.desktop"},
      {"backslash folders are dropped", "..\\..\\evil.txt", "evil.txt"},
      {"hidden names come out", "...bashrc", "bashrc"},
      {"blanks and dots at the ends go", "  notes.txt. . ", "notes.txt"},
      {"control characters become _", "a\nb\tc.txt", "a_b_c.txt"},
      {"ill-formed UTF-8 is replaced", "caf\xe9.txt", "caf\xef\xbf\xbd.txt"},
      {"nothing left is a download", "../..", "download"},
      {"the empty name is a download", "", "download"},
      {"a long name keeps its extension", long_stem + ".txt", std::string(196, 'a') + ".txt"},
      {"a cut never splits a character", long_accented, std::string(195, 'b') + ".txt"},
  };
  // Traced from the expected names: the 300-character stem is cut to 196 bytes, giving 196+4=200
  // with ".txt". In the accented name, byte 196 is the first half of an "é", so the cut backs off
  // to 195 and drops both "é" characters.
  for (const Case& c : cases) EXPECT_EQ(clean_download_name(c.suggested), c.clean) << c.what;
}

TEST(Downloads, TheFolderIsTheDesktopsDownloadsElseOneInHome) {
  // The desktop's Downloads folder is used when one is given. With none, the fallback is
  // "Downloads" in home.
  EXPECT_EQ(downloads_folder(fs::path("/h/Fetched"), "/h"), fs::path("/h/Fetched"));
  EXPECT_EQ(downloads_folder(std::nullopt, "/h"), fs::path("/h/Downloads"));
  // "/h/" counts as the home folder despite its trailing slash, so the fallback is used.
  EXPECT_EQ(downloads_folder(fs::path("/h/"), "/h"), fs::path("/h/Downloads")) << "never the home folder itself";
}

TEST(Downloads, ATakenNameGetsTheNextNumber) {
  std::string tmpl = (fs::temp_directory_path() / "kestle-downloads-XXXXXX").string();
  // mkdtemp gives a fresh folder, so the only taken names are the ones this test makes.
  const fs::path dir = mkdtemp(tmpl.data());
  EXPECT_EQ(unique_download_path(dir, "report.txt"), dir / "report.txt");
  std::ofstream(dir / "report.txt") << "first";
  EXPECT_EQ(unique_download_path(dir, "report.txt"), dir / "report (2).txt");
  std::ofstream(dir / "report (2).txt") << "second";
  // A dangling link at "report (3).txt" counts as taken. A name is judged by the entry itself, not
  // by what it points to.
  fs::create_symlink(dir / "nowhere", dir / "report (3).txt");
  EXPECT_EQ(unique_download_path(dir, "report.txt"), dir / "report (4).txt") << "a dangling link is taken too";
  std::ofstream(dir / "README") << "x";
  // A name with no extension gets its number at the end.
  EXPECT_EQ(unique_download_path(dir, "README"), dir / "README (2)");
  // The name is cleaned first, so "sub/" is dropped. The search from "report.txt" then passes (2)
  // and (3) again.
  EXPECT_EQ(unique_download_path(dir, "sub/report.txt"), dir / "report (4).txt") << "the clean name is the one tried";
  fs::remove_all(dir);
}
