# Writes build_info.hpp, the facts "about" reports of this build. Runs at every build and rewrites
# the header only when its content changed, so an unchanged tree recompiles nothing.
# Takes SOURCE_DIR, OUTPUT and REPORT_ENDPOINT.
set(commit "unknown")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short HEAD
    OUTPUT_VARIABLE hash RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT failed AND hash)
    set(commit "${hash}")
    # Untracked files count: every source file under src/ is built, committed or not.
    execute_process(COMMAND "${GIT_EXECUTABLE}" --no-optional-locks -C "${SOURCE_DIR}" status --porcelain
      OUTPUT_VARIABLE changes RESULT_VARIABLE failed ERROR_QUIET)
    if(failed OR NOT changes STREQUAL "")
      string(APPEND commit "+changes")
    endif()
  endif()
endif()
# Honours SOURCE_DATE_EPOCH for reproducible builds.
string(TIMESTAMP built "%Y-%m-%d" UTC)

file(CONFIGURE OUTPUT "${OUTPUT}.new" CONTENT [=[
#pragma once
// Generated at build time by app/core/cmake/build_info.cmake.
namespace kestle::report::built_in {
inline constexpr const char* commit = "@commit@";
inline constexpr const char* date = "@built@";
inline constexpr const char* report_endpoint = R"endpoint(@REPORT_ENDPOINT@)endpoint";
}  // namespace kestle::report::built_in
]=] @ONLY)
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
