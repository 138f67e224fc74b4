// Font files from the font folders: the table directory, collections, "name", "OS/2" and "cmap".
#include <cstdint>

#include "export/fonts.hpp"
#include "fuzz.hpp"

using namespace kestle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchFile file("face.ttf");
  for (const fonts::FontFace& face : fonts::read_file_faces(file.write(fuzz::text(data, size)))) {
    (void)face;
  }
  return 0;
}
