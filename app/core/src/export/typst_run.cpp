// The PDF export's run of the typesetter and its reading of the PDF that comes back.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "base/media.hpp"
#include "base/process.hpp"
#include "base/utf8.hpp"
#include "base/util.hpp"
#include "export/fonts.hpp"
#include "export/typst.hpp"
#include "model/canonical.hpp"
#include "model/store.hpp"

namespace kestle::typst {
namespace {

namespace fs = std::filesystem;

// Counter shared by every export in this process. Its value goes into the folder name, so two
// exports started in the same nanosecond by different threads still get different folders.
std::atomic<std::uint64_t> exports{0};

// Turns the errno left by the failing POSIX call into the project's Error. It has to run straight
// after that call, before anything else can overwrite errno.
[[noreturn]] void fail_errno() { throw Error::from(std::error_code(errno, std::generic_category())); }

// "kestle-typst-{pid}-{ns}-{n}" in the temporary folder, private to this user, never an existing one.
fs::path make_working_folder() {
  const std::uint64_t n = exports.fetch_add(1);
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The nanosecond count is clamped at 0, so a clock set before the epoch never puts a minus sign
  // into the name.
  const fs::path folder =
      fs::temp_directory_path() / ("kestle-typst-" + std::to_string(::getpid()) + "-" +
                                   std::to_string(std::max<long long>(ns, 0)) + "-" + std::to_string(n));
  // mkdir fails with EEXIST instead of reusing a folder that is already there, so an export never
  // writes into a folder it did not create. Mode 0700 limits it to this user.
  if (::mkdir(folder.c_str(), 0700) != 0) fail_errno();
  // The media subfolder is made here so that the figure loop can write "media/{digest}.{ext}"
  // straight into it.
  if (::mkdir((folder / "media").c_str(), 0700) != 0) fail_errno();
  return folder;
}

// Gives the suffix of a figure's file in media/ from the MIME type sniffed from its bytes. Any
// type not listed gets "bin".
std::string_view extension(std::string_view mime) {
  if (mime == "image/png") return "png";
  if (mime == "image/gif") return "gif";
  if (mime == "image/jpeg") return "jpg";
  if (mime == "image/webp") return "webp";
  if (mime == "image/svg+xml") return "svg";
  return "bin";
}

// Builds the bracketed status of a failed run. A timeout wins over a signal, and a signal wins
// over an exit code. duration_cast truncates, so a 1500 ms limit reads "timed out after 1 s".
std::string status_text(const util::ProcessResult& r, std::chrono::milliseconds limit) {
  if (r.timed_out) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return "timed out after " + std::to_string(seconds) + " s";
  }
  if (r.signal) return "signal: " + std::to_string(*r.signal);
  const int code = r.exit_code.value_or(-1);
  // A missing exit code counts as -1. Negative codes print as unsigned hex, so -1 with a 32-bit
  // unsigned reads "exit code: 0xffffffff".
  if (code < 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(code));
    return std::string("exit code: ") + hex;
  }
  return "exit code: " + std::to_string(code);
}

// The environment is read on each call, so a change to KESTLE_TYPST takes effect on the next
// export.
std::string program() {
  const char* named = std::getenv("KESTLE_TYPST");
  return named != nullptr ? named : "typst";
}

// Used only to decide whether a PDF without embedded fonts deserves a warning: text that trims to
// nothing gets none.
bool blank(std::string_view text) { return canonical::detail::trim_white(text).empty(); }

}  // namespace

std::size_t find_bytes(std::string_view hay, std::string_view needle, std::size_t from) {
  return hay.find(needle, from);
}

// Looks at each "/Type" that is followed by optional spaces and "/Pages". It reads the first
// "/Count" within 256 bytes of it and keeps the largest count found. In a PDF, nested page-tree
// nodes hold counts for their own subtrees and the root holds the total. Returns none when no such
// count has digits.
std::optional<std::uint64_t> pdf_page_count(std::string_view pdf) {
  // Fewer than 6 bytes cannot hold "/Pages" at all.
  if (pdf.size() < 6) return std::nullopt;
  std::optional<std::uint64_t> best;
  for (std::size_t at = find_bytes(pdf, "/Type"); at != std::string_view::npos; at = find_bytes(pdf, "/Type", at + 1)) {
    std::size_t p = at + 5;
    while (p < pdf.size() && pdf[p] == ' ') ++p;
    if (pdf.substr(p, 6) != "/Pages") continue;
    const std::string_view window = pdf.substr(p, 256);
    std::size_t c = find_bytes(window, "/Count");
    if (c == std::string_view::npos) continue;
    c += 6;
    while (c < window.size() && window[c] == ' ') ++c;
    std::uint64_t count = 0;
    bool digits = false;
    // Accumulation stops once the count reaches 2^60, so multiplying by 10 and adding a digit
    // cannot overflow 64 bits. For example, "/Count  12" gives 12.
    while (c < window.size() && window[c] >= '0' && window[c] <= '9' && count < (1ull << 60)) {
      count = count * 10 + static_cast<std::uint64_t>(window[c++] - '0');
      digits = true;
    }
    if (digits && (!best || count > *best)) best = count;
  }
  return best;
}

// Returns none when the PDF has neither "/FontDescriptor" nor "/BaseFont". Otherwise it collects
// names from each "/FontName" whose dictionary also mentions "/FontFile", meaning it carries an
// embedded font program. The dictionary is cut at the first ">>" within 512 bytes. An empty result
// means fonts are named but none is embedded.
std::optional<std::vector<std::string>> pdf_fonts(std::string_view pdf) {
  if (find_bytes(pdf, "/FontDescriptor") == std::string_view::npos &&
      find_bytes(pdf, "/BaseFont") == std::string_view::npos) {
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (std::size_t at = find_bytes(pdf, "/FontName"); at != std::string_view::npos;
       at = find_bytes(pdf, "/FontName", at + 1)) {
    std::string_view d = pdf.substr(at, 512);
    if (const std::size_t end = find_bytes(d, ">>"); end != std::string_view::npos) d = d.substr(0, end);
    if (d.size() < 10 || find_bytes(d, "/FontFile") == std::string_view::npos) continue;
    // Index 9 is just past the nine characters of "/FontName".
    std::size_t p = 9;
    while (p < d.size() && d[p] == ' ') ++p;
    if (p >= d.size() || d[p] != '/') continue;
    ++p;
    std::size_t e = p;
    while (e < d.size() && std::string_view("\n\r (/>[").find(d[e]) == std::string_view::npos) ++e;
    std::string name = fonts::latin1_to_utf8(d.substr(p, e - p));
    // Drops a subset tag of six capitals and a plus, so "ABCDEF+Serif-Bold" becomes "Serif-Bold".
    if (name.size() >= 7 && name[6] == '+' &&
        std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; })) {
      name.erase(0, 7);
    }
    // Strips the 11-character "-Identity-H" suffix.
    if (name.ends_with("-Identity-H")) name.resize(name.size() - 11);
    // Each face appears once, however many descriptors name it.
    if (!name.empty() && !util::list_contains(names, name)) names.push_back(std::move(name));
  }
  // Sorting makes the list independent of the order of objects in the file.
  if (names.size() >= 2) std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> warning_lines(std::string_view err) {
  std::vector<std::string> out;
  const std::string text = util::lossy_utf8(err);
  // The loop runs while start <= size, so a last line without a newline is still read. A trailing
  // newline yields one extra empty line, which never matches.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = std::string_view(text).substr(start, end - start);
    if (line.find("warning:") != std::string_view::npos) out.emplace_back(canonical::detail::trim_white(line));
    start = end + 1;
  }
  return out;
}

std::vector<fs::path> project_font_dirs(const fs::path& project) {
  std::error_code ec;
  // The error_code overload makes an unreadable path count as having no fonts folder instead of
  // throwing.
  if (fs::is_directory(project / "fonts", ec)) return {project / "fonts"};
  return {};
}

TypstExport export_pdf(const fs::path& project, std::string_view text, const presentation::TypstSettings& settings,
                       const fs::path& out, std::span<const fs::path> font_dirs, std::chrono::milliseconds limit) {
  const fs::path work = make_working_folder();
  TypstExport result;
  result.path = out;

  // Works on a copy, so measuring the metrics never changes the caller's settings.
  presentation::TypstSettings s = settings;
  // Metrics are measured only when none were given and a font is named. The caller's folders come
  // before those that fonts::font_dirs lists, and face_metrics takes the first file of the family,
  // so a project's own copy of a face is the one measured.
  if (!s.metrics && !s.fonts.empty()) {
    std::vector<fs::path> folders(font_dirs.begin(), font_dirs.end());
    for (const fonts::FontDir& d : fonts::font_dirs()) folders.push_back(d.path);
    s.metrics = face_metrics(s.fonts.front(), folders);
  }
  MediaMap media;
  const store::Store st{project};
  // Each figure is counted, repeats included. The store is read at most once per digest, because a
  // digest already written or already found missing is skipped.
  for (const inline_marks::Figure& f : inline_marks::figures_in(text)) {
    ++result.figures;
    if (media.contains(f.hash) || util::list_contains(result.missing_images, f.hash)) continue;
    std::string bytes;
    try {
      bytes = store::get(st, f.hash);
    } catch (const Error&) {
      result.missing_images.push_back(f.hash);
      continue;
    }
    const std::string path = "media/" + f.hash + "." + std::string(extension(util::image_mime_type(bytes)));
    util::write_file(work / path, bytes);
    media.emplace(f.hash, path);
  }
  // Sorting makes missing_images ascending. The loop above already keeps each digest once.
  std::sort(result.missing_images.begin(), result.missing_images.end());
  // The references are built even without citations so their warnings are always gathered.
  // refs.yml is written only when s.citations tests true.
  const Refs refs = refs_yml(s.citations);
  if (s.citations) util::write_file(work / "refs.yml", refs.yaml);
  util::write_file(work / "manuscript.typ", manuscript(text, s, media));

  // The output's parent folders are made before the run, because the typesetter writes to a
  // sibling of the output path.
  if (out.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(out.parent_path(), ec);
    if (ec) throw Error::from(ec);
  }
  const fs::path pending = util::temp_path_for(out);
  const std::string name = program();
  // The working folder is passed as the root, so the manuscript's relative paths to media/ and
  // refs.yml resolve there. Only the caller's font folders are passed on.
  std::vector<std::string> argv = {name, "compile", "--root", work.string()};
  for (const fs::path& d : font_dirs) {
    argv.push_back("--font-path");
    argv.push_back(d.string());
  }
  argv.push_back((work / "manuscript.typ").string());
  argv.push_back(pending.string());
  util::ProcessResult run;
  try {
    run = util::run_process(argv, limit);
  } catch (const Error& e) {
    // Only a NotFound launch failure is rewritten with setup advice; every other launch error
    // passes through unchanged.
    if (e.kind() != ErrorKind::NotFound) throw;
    throw Error(ErrorKind::NotFound,
                name +
                    " is not on PATH, so there is no typesetting engine to render with.\n"
                    "  Kestle's own typst command is built beside the program (build/bin/typst); install Node.js\n"
                    "  and run scripts/setup to give it the Typst compiler it runs.\n"
                    "  Set KESTLE_TYPST to point at a specific binary.");
  }
  std::error_code ignore;
  // An exit code that is absent compares unequal to 0 and counts as a failure. The partial PDF is
  // removed, while the working folder stays and is named in the message.
  if (run.timed_out || run.signal || run.exit_code != 0) {
    fs::remove(pending, ignore);
    throw Error(ErrorKind::Other, "typst failed (" + status_text(run, limit) + ")\n" +
                                      std::string(canonical::detail::trim_white(util::lossy_utf8(run.err))) +
                                      "\n  source kept at " + work.string());
  }
  std::string pdf;
  // Any throw from here on leaves the working folder in place; only the pending file is cleaned
  // up.
  try {
    pdf = util::read_file(pending);
  } catch (const Error&) {
    fs::remove(pending, ignore);
    throw;
  }
  // Only bytes that begin with "%PDF" replace the output. Until the rename, a failed export keeps
  // the previous file.
  if (pdf.size() < 4 || !pdf.starts_with("%PDF")) {
    fs::remove(pending, ignore);
    throw Error(ErrorKind::InvalidData, util::path_text(out) + " is not a PDF");
  }
  util::rename_with_retry(pending, out);

  // Page count, fonts and size come from the bytes already in memory, not from re-reading the
  // renamed file.
  result.pages = pdf_page_count(pdf);
  result.fonts = pdf_fonts(pdf);
  result.bytes = pdf.size();
  // Warnings are gathered in a fixed order: the typesetter's own, font coverage, look, then
  // references.
  result.warnings = warning_lines(run.err);
  for (std::string& w : fonts::coverage_warnings(text, s.fonts, "PDF", true)) result.warnings.push_back(std::move(w));
  for (std::string& w : look_warnings(s)) result.warnings.push_back(std::move(w));
  for (const std::string& w : refs.warnings) result.warnings.push_back(w);
  // Fires only when font dictionaries exist but none embeds a font program, and the text has
  // something to set.
  if (result.fonts && result.fonts->empty() && !blank(text)) {
    result.warnings.push_back(
        "this PDF embeds no font at all: every face in it is one the reader's viewer has to supply, which is the one "
        "thing a PDF export is supposed to make unnecessary");
  }
  // Removal errors are ignored, so a leftover folder never turns a finished export into a failure.
  if (std::getenv("KESTLE_TYPST_KEEP") != nullptr) {
    std::fprintf(stderr, "typst source kept at %s\n", work.c_str());
  } else {
    fs::remove_all(work, ignore);
  }
  return result;
}

}  // namespace kestle::typst
