/*
 * Builds a ZIP archive entirely in memory on libzip and writes finished exports to disk. build
 * opens an archive over an empty buffer source, adds each entry from the caller's bytes with a
 * fixed date, a fixed method and no attributes, and closes it so that libzip writes the archive
 * into the buffer. It then reads the buffer back into a string. Any libzip failure discards the
 * archive and throws with libzip's message.
 */
#include "export/zip_out.hpp"

#include <zip.h>

#include <memory>

#include "base/error.hpp"
#include "base/util.hpp"

namespace kestle::zip_out {
namespace {

// DOS date 0x0021: day 1, month 1, year 1980; time 0: midnight.
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint16_t kDosDate = 0x0021;

[[noreturn]] void fail(zip_error_t* error) {
  const std::string text = zip_error_strerror(error);
  throw Error(ErrorKind::Other, "the package could not be built: " + text);
}

struct SourceFree {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};

}  // namespace

std::string build(std::span<const Entry> entries) {
  zip_error_t error;
  zip_error_init(&error);
  // The sink is owned by a unique_ptr, so it is freed on every path out, including each throw from
  // fail.
  std::unique_ptr<zip_source_t, SourceFree> sink(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!sink) fail(&error);
  zip_t* za = zip_open_from_source(sink.get(), ZIP_TRUNCATE, &error);
  if (za == nullptr) fail(&error);
  zip_source_keep(sink.get());  // the archive's close would free it; the bytes are read after
  for (const Entry& e : entries) {
    // With freep 0, libzip neither copies nor frees these bytes, so the entries must stay alive
    // until zip_close reads them.
    zip_source_t* data = zip_source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
    const zip_int64_t i = data == nullptr ? -1 : zip_file_add(za, e.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (i < 0) {
      // zip_file_add takes ownership of the source only on success, so a source it rejected is
      // freed here.
      if (data != nullptr) zip_source_free(data);
      // The archive's error is copied out before zip_discard frees the archive that holds it.
      zip_error_set(&error, zip_error_code_zip(zip_get_error(za)), zip_error_code_system(zip_get_error(za)));
      zip_discard(za);
      fail(&error);
    }
    const auto index = static_cast<zip_uint64_t>(i);
    const zip_int32_t method = e.method == Method::store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(za, index, method, 0) != 0 ||
        zip_file_set_dostime(za, index, kDosTime, kDosDate, 0) != 0 ||
        zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_DOS, 0) != 0) {
      zip_error_set(&error, zip_error_code_zip(zip_get_error(za)), zip_error_code_system(zip_get_error(za)));
      zip_discard(za);
      fail(&error);
    }
  }
  // zip_close is the step that actually compresses and writes every entry into the sink.
  if (zip_close(za) != 0) {
    zip_error_set(&error, zip_error_code_zip(zip_get_error(za)), zip_error_code_system(zip_get_error(za)));
    zip_discard(za);
    fail(&error);
  }
  std::string out;
  zip_stat_t st;
  // After the close the sink holds the finished archive; stat gives its size for the single read
  // below.
  if (zip_source_stat(sink.get(), &st) != 0 || zip_source_open(sink.get()) != 0) fail(zip_source_error(sink.get()));
  out.resize(static_cast<std::size_t>(st.size));
  const zip_int64_t got = zip_source_read(sink.get(), out.data(), st.size);
  zip_source_close(sink.get());
  // A short or failed read is treated like any other libzip failure.
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) fail(zip_source_error(sink.get()));
  return out;
}

void write_export(const std::filesystem::path& out, std::string_view bytes) {
  if (out.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(out.parent_path(), ec);
    if (ec) throw Error::from(ec);
  }
  util::write_durably(out, bytes);
}

}  // namespace kestle::zip_out
