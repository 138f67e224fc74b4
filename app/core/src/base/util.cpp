#include "base/util.hpp"

#include <climits>

#include <fcntl.h>
#include <linux/magic.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kestle::util {

namespace fs = std::filesystem;

namespace {

std::string to_hex(const unsigned char* bytes, std::size_t len) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out(len * 2, '0');
  for (std::size_t i = 0; i < len; ++i) {
    out[2 * i] = hex[bytes[i] >> 4];
    out[2 * i + 1] = hex[bytes[i] & 0xF];
  }
  return out;
}

[[noreturn]] void throw_errno() { throw Error::os(errno); }

Fd open_or_throw(const fs::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) throw_errno();
  return Fd(fd);
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::atomic<std::uint64_t> temp_counter{0};

// The process's id, asked of the system once; a child made by fork asks again, since a name with
// its parent's id and counter could meet one its parent makes.
std::atomic<pid_t> own_pid{0};

pid_t process_id() {
  static const bool reset_in_children = [] {
    ::pthread_atfork(nullptr, nullptr, [] { own_pid.store(0); });
    return true;
  }();
  (void)reset_in_children;
  pid_t pid = own_pid.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = ::getpid();
    own_pid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

constexpr int kRenameRetries = 12;
constexpr std::chrono::milliseconds kFirstRenameSleep{10};
constexpr std::chrono::milliseconds kLongestRenameSleep{400};

bool rename_is_retryable(int err) { return err == EACCES || err == EPERM || err == EBUSY; }

}  // namespace

// ---- Digests -------------------------------------------------------------

namespace {

// Fetched once: naming EVP_sha256() makes OpenSSL 3 look the algorithm up again on every init,
// which costs more than hashing a short text.
const EVP_MD* sha256_md() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (md == nullptr) throw Error(ErrorKind::Internal, "SHA-256 is not available");
  return md;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, sha256_md(), nullptr) != 1) {
    throw Error(ErrorKind::Internal, "SHA-256 is not available");
  }
  return to_hex(digest, len);
}

std::string digest_hex(const Digest& digest) { return to_hex(digest.data(), digest.size()); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, sha256_md(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx_);
    throw Error(ErrorKind::Internal, "SHA-256 is not available");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

Sha256::Sha256(Sha256&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  std::swap(ctx_, other.ctx_);
  return *this;
}

Sha256 Sha256::copy() const {
  Sha256 out;
  if (ctx_ == nullptr || EVP_MD_CTX_copy_ex(out.ctx_, ctx_) != 1) {
    throw Error(ErrorKind::Internal, "SHA-256 state is not usable");
  }
  return out;
}

void Sha256::update(std::string_view bytes) {
  if (ctx_ == nullptr || EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) != 1) {
    throw Error(ErrorKind::Internal, "SHA-256 state is not usable");
  }
}

Digest sha256_finish(Sha256& state) {
  Digest out{};
  unsigned int len = 0;
  if (state.ctx_ == nullptr || EVP_DigestFinal_ex(state.ctx_, out.data(), &len) != 1 || len != out.size() ||
      EVP_DigestInit_ex(state.ctx_, sha256_md(), nullptr) != 1) {
    throw Error(ErrorKind::Internal, "SHA-256 state is not usable");
  }
  return out;
}

bool is_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// ---- Clock ---------------------------------------------------------------

std::uint64_t now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// ---- Files ---------------------------------------------------------------

fs::path temp_path_for(const fs::path& target) {
  const std::uint64_t n = temp_counter.fetch_add(1);
  fs::path base = target.filename();
  if (base == "." || base == "..") base.clear();
  std::string temp = "." + path_text(base) + "." + std::to_string(process_id()) + "." + std::to_string(n) + ".tmp";
  if (base.empty()) return target / temp;
  fs::path out = target;
  out.replace_filename(temp);
  return out;
}

namespace detail {

void rename_with_retry(const fs::path& from, const fs::path& to,
                       const std::function<int(const char*, const char*)>& rename_once,
                       const std::function<void(std::chrono::milliseconds)>& sleep) {
  std::chrono::milliseconds pause = kFirstRenameSleep;
  for (int attempt = 0;; ++attempt) {
    const int err = rename_once(from.c_str(), to.c_str());
    if (err == 0) return;
    if (!rename_is_retryable(err) || attempt == kRenameRetries) throw Error::os(err);
    sleep(pause);
    pause = std::min(pause * 2, kLongestRenameSleep);
  }
}

}  // namespace detail

void rename_with_retry(const fs::path& from, const fs::path& to) {
  detail::rename_with_retry(
      from, to, [](const char* a, const char* b) { return ::rename(a, b) == 0 ? 0 : errno; },
      [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); });
}

namespace {

// Freeing a large file's blocks is slow on some file systems (a megabyte's take about a
// millisecond on ext4 mounted with discard), and it happens when the last reference to a
// replaced copy goes. A save keeps a reference to the copy it replaces and hands it to this
// thread, so that the save returns without waiting for the blocks to be freed.
class Releaser {
 public:
  void hand_over(int fd) {
    {
      const std::lock_guard lock(mutex_);
      if (!started_) {
        try {
          std::thread([this] { run(); }).detach();
          started_ = true;
        } catch (const std::system_error&) {
          ::close(fd);
          return;
        }
      }
      fds_.push_back(fd);
    }
    wake_.notify_one();
  }

 private:
  [[noreturn]] void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !fds_.empty(); });
      std::vector<int> fds = std::exchange(fds_, {});
      lock.unlock();
      for (int fd : fds) ::close(fd);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<int> fds_;
  bool started_ = false;
};

// Copies smaller than this are released at once: their blocks go quickly.
constexpr off_t kReleasedApartFrom = off_t{256} << 10;

// A reference to the file at `target` when it is a regular file large enough to be released
// apart; -1 otherwise. O_PATH neither reads the file nor blocks on a pipe.
int hold_replaced(const fs::path& target) {
  const int fd = ::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kReleasedApartFrom) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void write_durably(const fs::path& target, std::string_view bytes) {
  const fs::path temp = temp_path_for(target);
  int replaced = -1;
  try {
    Fd file = open_or_throw(temp, O_WRONLY | O_CREAT | O_TRUNC);
    write_all(file.get(), bytes);
    if (::fsync(file.get()) != 0) throw_errno();
    file.close();
    replaced = hold_replaced(target);
    rename_with_retry(temp, target);
  } catch (...) {
    if (replaced >= 0) ::close(replaced);
    ::unlink(temp.c_str());
    throw;
  }
  // The replaced file is let go once the folder is flushed: the blocks it frees are then not
  // written out with the folder.
  const auto release = [replaced] {
    if (replaced < 0) return;
    static Releaser* const releaser = new Releaser;  // never destroyed: its thread outlives main
    releaser->hand_over(replaced);
  };
  try {
    flush_folder_of(target);
  } catch (...) {
    release();
    throw;
  }
  release();
}

void flush_folder_of(const fs::path& file) {
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  Fd dir = open_or_throw(folder, O_RDONLY | O_DIRECTORY);
  // Some file systems cannot flush a folder at all; that is not a failed write.
  if (::fsync(dir.get()) != 0 && errno != EINVAL) throw_errno();
  dir.close();
}

namespace {

// Whether the ext4 file system on `device` keeps a journal. One made or mounted without it writes
// each file's metadata on its own, so one file's flush carries no other file's with it.
bool ext4_keeps_journal(dev_t device) {
  const std::string entry = "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::array<char, PATH_MAX> link{};
  const ssize_t n = ::readlink(entry.c_str(), link.data(), link.size() - 1);
  if (n <= 0) return false;
  std::string_view name(link.data(), static_cast<std::size_t>(n));
  name.remove_prefix(name.rfind('/') + 1);
  // The journal thread's id, or "<none>".
  std::ifstream task("/sys/fs/ext4/" + std::string(name) + "/journal_task");
  std::string value;
  if (task >> value) return value != "<none>";
  // Kernels without that entry list each loaded journal under /proc/fs/jbd2 by its device.
  std::error_code ec;
  return fs::exists("/proc/fs/jbd2/" + std::string(name) + "-8", ec);
}

// Whether the folder's file system journals its metadata in order, remembered per file system: a
// save asks on every request.
bool journals_in_order(int folder, dev_t device) {
  struct statfs fs {};
  if (::fstatfs(folder, &fs) != 0) return false;
  if (fs.f_type == XFS_SUPER_MAGIC) return true;
  if (fs.f_type != EXT4_SUPER_MAGIC) return false;
  struct Known {
    dev_t device;
    fsid_t id;
    bool journaled;
  };
  static std::mutex mutex;
  static std::vector<Known> known;
  const std::lock_guard lock(mutex);
  for (const Known& k : known) {
    if (k.device == device && std::memcmp(&k.id, &fs.f_fsid, sizeof k.id) == 0) return k.journaled;
  }
  known.push_back({device, fs.f_fsid, ext4_keeps_journal(device)});
  return known.back().journaled;
}

}  // namespace

OpenFolders::OpenFolders(std::span<const fs::path> folders) {
  folders_.reserve(folders.size());
  std::vector<dev_t> seen;
  for (const fs::path& folder : folders) {
    folders_.push_back(open_or_throw(folder, O_RDONLY | O_DIRECTORY));
    struct stat st {};
    if (::fstat(folders_.back().get(), &st) != 0) throw_errno();
    if (std::find(seen.begin(), seen.end(), st.st_dev) != seen.end()) continue;
    if (!journals_in_order(folders_.back().get(), st.st_dev)) journaled_in_order_ = false;
    seen.push_back(st.st_dev);
    first_on_their_file_system_.push_back(folders_.size() - 1);
  }
}

void OpenFolders::flush_file_systems() const {
  for (std::size_t i : first_on_their_file_system_) {
    if (::syncfs(folders_[i].get()) != 0) throw_errno();
  }
}

void OpenFolders::flush_folder(std::size_t index) const {
  // Some file systems cannot flush a folder at all; that is not a failed write.
  if (::fsync(folders_.at(index).get()) != 0 && errno != EINVAL) throw_errno();
}

void flush_written(std::span<const int> files) {
  // A file's writeback ends once its blocks and size are in the journal; a later commit carries
  // them, and the flush of any file after them commits.
  std::vector<std::pair<dev_t, int>> last_on;
  for (int fd : files) {
    if (::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) !=
        0) {
      throw_errno();
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw_errno();
    auto at = std::find_if(last_on.begin(), last_on.end(), [&](const auto& p) { return p.first == st.st_dev; });
    if (at == last_on.end()) {
      last_on.emplace_back(st.st_dev, fd);
    } else {
      at->second = fd;
    }
  }
  for (const auto& [device, fd] : last_on) {
    if (::fsync(fd) != 0) throw_errno();
  }
}

void write_file(const fs::path& path, std::string_view bytes) {
  Fd file = open_or_throw(path, O_WRONLY | O_CREAT | O_TRUNC);
  write_all(file.get(), bytes);
  file.close();
}

Fd write_file_early_kept(const fs::path& path, std::string_view bytes) {
  Fd file = open_or_throw(path, O_WRONLY | O_CREAT | O_TRUNC);
  write_all(file.get(), bytes);
  // Only a head start: a file system that cannot do it is flushed all the same.
  (void)::sync_file_range(file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  return file;
}

void write_file_early(const fs::path& path, std::string_view bytes) { write_file_early_kept(path, bytes).close(); }

void write_file_owned(const fs::path& path, std::string text) { write_file(path, text); }

namespace {

FileStamp stamp_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev),
          static_cast<std::uint64_t>(st.st_ino),
          st.st_size,
          {st.st_mtim.tv_sec, st.st_mtim.tv_nsec},
          {st.st_ctim.tv_sec, st.st_ctim.tv_nsec}};
}

std::string read_all(const fs::path& path, int flags, FileStamp* stamp = nullptr) {
  Fd file = open_or_throw(path, O_RDONLY | flags);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) throw_errno();
  if (stamp != nullptr) *stamp = stamp_of(st);
  std::string out;
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(file.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno();
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

std::string read_file(const fs::path& path) { return read_all(path, 0); }

std::string read_file_no_follow(const fs::path& path) { return read_all(path, O_NOFOLLOW); }

std::string read_file_no_follow(const fs::path& path, FileStamp& stamp) { return read_all(path, O_NOFOLLOW, &stamp); }

std::optional<FileStamp> file_stamp_no_follow(const fs::path& path, bool& missing) {
  struct stat st {};
  missing = false;
  if (::lstat(path.c_str(), &st) == 0) return stamp_of(st);
  missing = errno == ENOENT;
  return std::nullopt;
}

FileTime file_clock_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return {now.tv_sec, now.tv_nsec};
}

void check_path_fits(const fs::path& path) {
  bool fits = path.native().size() < PATH_MAX;
  for (auto it = path.begin(); fits && it != path.end(); ++it) fits = it->native().size() <= NAME_MAX;
  if (!fits) {
    throw Error(ErrorKind::InvalidInput,
                "that path is longer than this system allows (at most 4,095 bytes, and 255 in one name)");
  }
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && fs::exists(status);
}

fs::path home_dir() {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return fs::path(value);
  }
  return fs::path(".");
}

// ---- Text ----------------------------------------------------------------

namespace {

// Length of the White_Space character at the start of `s`, or 0. Every pattern begins with an
// ASCII or lead byte, so a match is always a whole character.
std::size_t white_space_at(std::string_view s) {
  const auto b = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  const unsigned c0 = b(0);
  if ((c0 >= 0x09 && c0 <= 0x0D) || c0 == 0x20) return 1;
  if (c0 == 0xC2) return (b(1) == 0x85 || b(1) == 0xA0) ? 2 : 0;  // U+0085, U+00A0
  if (c0 == 0xE1) return (b(1) == 0x9A && b(2) == 0x80) ? 3 : 0;  // U+1680
  if (c0 == 0xE3) return (b(1) == 0x80 && b(2) == 0x80) ? 3 : 0;  // U+3000
  if (c0 != 0xE2) return 0;
  const unsigned c1 = b(1), c2 = b(2);
  if (c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) {
    return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
  }
  return (c1 == 0x81 && c2 == 0x9F) ? 3 : 0;  // U+205F
}

}  // namespace

std::optional<std::string_view> next_word(Words& words) {
  std::string_view& s = words.rest;
  while (!s.empty()) {
    const std::size_t ws = white_space_at(s);
    if (ws == 0) break;
    s.remove_prefix(ws);
  }
  if (s.empty()) return std::nullopt;
  std::size_t end = 1;
  while (end < s.size() && white_space_at(s.substr(end)) == 0) ++end;
  std::string_view word = s.substr(0, end);
  s.remove_prefix(end);
  return word;
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> out;
  Words words{text};
  while (auto word = next_word(words)) out.push_back(*word);
  return out;
}

std::uint64_t count_words(std::string_view text) {
  std::uint64_t n = 0;
  Words words{text};
  while (next_word(words)) ++n;
  return n;
}

std::string lower_case(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::optional<std::string_view> next_line(Lines& lines) {
  std::string_view& s = lines.rest;
  if (s.empty()) return std::nullopt;
  const std::size_t nl = s.find('\n');
  if (nl == std::string_view::npos) return std::exchange(s, std::string_view{});
  std::string_view line = s.substr(0, nl);
  s.remove_prefix(nl + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string path_text(const fs::path& path) { return lossy_utf8(path.native()); }

bool str_contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

std::string str_replace(std::string_view text, std::string_view pattern, std::string_view replacement) {
  std::string out;
  if (pattern.empty()) {
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t start = i;
      i = next_char(text, i).second;
      out.append(replacement);
      out.append(text.substr(start, i - start));
    }
    out.append(replacement);
    return out;
  }
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(pattern, from)) != std::string_view::npos; from = at + pattern.size()) {
    out.append(text.substr(from, at - from));
    out.append(replacement);
  }
  out.append(text.substr(from));
  return out;
}

bool list_contains(std::span<const std::string> list, std::string_view text) {
  for (const auto& item : list) {
    if (item == text) return true;
  }
  return false;
}

}  // namespace kestle::util
