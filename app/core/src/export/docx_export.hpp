#pragma once
// The DOCX exporter: one tab's canonical text, its placed looks and a settings record become a
// WordprocessingML package written to the author's path.
//
// The package is assembled whole in memory (every part, the pictures, the embedded faces), then
// written through a temporary sibling and a rename: a failed export leaves the previous file as
// it was. The same text, looks and settings give the same bytes, in any time zone.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "export/settings.hpp"

namespace kestle::docx_out {

struct DocxOutcome {
  std::filesystem::path path;
  std::vector<std::string> missing_images;  // digests the store lacks, ascending, each once
  std::vector<std::string> warnings;        // script coverage, then the looks'
  std::vector<std::string> fonts;           // the embedded faces' families, in embedding order
  std::uint64_t bytes = 0;                  // of the written file
  std::uint64_t paragraphs = 0;             // of the body, caption and spacing paragraphs included
  std::uint64_t figures = 0;                // picture references of the text, found or not
};

// Pictures come from the project's store; faces from its "fonts" folder or the machine's
// open-licence families. With `citations` set, the text's citations show their renderings and
// the package carries the cited sources as a bibliography. Fails only with the file system's
// error while writing (missing parent folders are made).
DocxOutcome export_docx(const std::filesystem::path& project, std::string_view text,
                        const presentation::DocxSettings& settings, const std::filesystem::path& out);

}  // namespace kestle::docx_out
