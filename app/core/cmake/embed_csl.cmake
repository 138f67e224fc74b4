# Writes OUTPUT: a C++ table of the built-in CSL styles and locales, each file's text unchanged,
# read from the Debian packages citation-style-language-styles and -locales at build time.
set(STYLES_DIR /usr/share/citation-style-language/styles)
set(LOCALES_DIR /usr/share/citation-style-language/locales)
set(entries
  "chicago-author-date|${STYLES_DIR}/chicago-author-date.csl"
  "chicago-notes|${STYLES_DIR}/chicago-note-bibliography.csl"
  "apa|${STYLES_DIR}/apa.csl"
  "mla|${STYLES_DIR}/modern-language-association.csl"
  "harvard-cite-them-right|${STYLES_DIR}/harvard-cite-them-right.csl"
  "modern-humanities-research-association|${STYLES_DIR}/modern-humanities-research-association.csl"
  "ieee|${STYLES_DIR}/ieee.csl"
  "vancouver|${STYLES_DIR}/vancouver.csl"
  "locale:en-US|${LOCALES_DIR}/locales-en-US.xml"
  "locale:en-GB|${LOCALES_DIR}/locales-en-GB.xml")
set(body "// Generated from the Debian CSL packages; do not edit.\n#include <string_view>\n#include <utility>\n\nnamespace kestle::csl::data {\nextern const std::pair<std::string_view, std::string_view> kFiles[] = {\n")
foreach(entry ${entries})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 id)
  list(GET parts 1 path)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "missing ${path}: run scripts/setup")
  endif()
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(APPEND body "  {\"${id}\", std::string_view(\"${escaped}\", sizeof(\"${escaped}\") - 1)},\n")
endforeach()
string(APPEND body "};\nextern const std::size_t kFileCount = sizeof(kFiles) / sizeof(kFiles[0]);\n}  // namespace kestle::csl::data\n")
file(WRITE "${OUTPUT}.tmp" "${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
