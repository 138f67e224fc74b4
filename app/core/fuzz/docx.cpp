// Word files given to the import and the survey. The input holds the parts, separated by NUL bytes, in
// the order of kParts; they are packed into a valid ZIP package so that the fuzzer's changes reach the
// reader of WordprocessingML rather than stopping at the archive's checks.
#include <cstdint>
#include <vector>

#include "base/error.hpp"
#include "docx/docx.hpp"
#include "export/zip_out.hpp"
#include "fuzz.hpp"

using namespace kestle;

namespace {

constexpr std::string_view kParts[] = {
    "word/document.xml",
    "word/styles.xml",
    "word/numbering.xml",
    "word/comments.xml",
    "word/_rels/document.xml.rels",
    "customXml/item1.xml",
    "word/media/image1.png",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchFile file("input.docx");
  std::vector<zip_out::Entry> entries;
  std::string_view rest = fuzz::text(data, size);
  for (std::string_view name : kParts) {
    const std::size_t end = rest.find('\0');
    entries.push_back({std::string(name), std::string(rest.substr(0, end)), zip_out::Method::store});
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  try {
    docx::read(file.write(zip_out::build(entries)));
  } catch (const Error&) {
  }
  return 0;
}
