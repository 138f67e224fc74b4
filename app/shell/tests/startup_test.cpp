// The typesetter installed beside the program is found only as a regular executable file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "startup.hpp"

using namespace kestle::shell;
namespace fs = std::filesystem;

TEST(Startup, TypstBesideTheProgram) {
  std::string tmpl = (fs::temp_directory_path() / "kestle-typst-XXXXXX").string();
  const fs::path dir = mkdtemp(tmpl.data());
  const fs::path exe = dir / "kestle";
  // Nothing named typst exists yet. The executable path itself need not exist.
  EXPECT_FALSE(typst_beside(exe));
  fs::create_directory(dir / "typst");
  EXPECT_FALSE(typst_beside(exe)) << "a folder is not the typesetter";
  fs::remove(dir / "typst");
  // A regular file without execute permission is refused. Adding owner execute then lets it be
  // found, since the test's user owns the file.
  std::ofstream(dir / "typst") << "#!/bin/sh\n";
  EXPECT_FALSE(typst_beside(exe)) << "not executable";
  fs::permissions(dir / "typst", fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_EQ(typst_beside(exe), dir / "typst");
  fs::remove_all(dir);
}
