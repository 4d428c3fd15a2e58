/*
 * Reads and writes whole files through POSIX calls and returns their failures as IoError values.
 * Writes meet in the three-argument write_atomic, where the order matters: the temporary file is
 * filled, synced and closed before the rename, and the folder is synced after it. Reads meet in
 * the bounded read_file, to which read_text adds a UTF-8 check. copy_file joins the two halves.
 */
#include "persist/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>

#include "core/text/utf8.h"

namespace persist {

namespace fs = std::filesystem;

namespace {

// Call this straight after the failing call, since later library calls may overwrite errno.
std::error_code last_error() {
  return {errno, std::system_category()};
}

// Closes a descriptor on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  // A copy would close the same descriptor twice, and the second close could hit an unrelated file
  // that had been given the same number.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now so the caller sees the error of the close.
  std::error_code close() {
    int fd = fd_;
    // Cleared before the close, even one that fails, so the destructor does not close the number
    // again.
    fd_ = -1;
    if (::close(fd) != 0) return last_error();
    return {};
  }

 private:
  int fd_;
};

// write may take fewer bytes than it is offered: if 4 of 10 go through, the next round offers the
// remaining 6. A call interrupted by a signal is repeated, and empty input makes no call.
std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Makes the rename itself durable. Some filesystems cannot sync a folder; that is not a
// failure of the write.
std::error_code sync_folder(const fs::path& folder) {
  // A bare file name has an empty parent path, which stands for the working folder.
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return last_error();
  if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != ENOTSUP) return last_error();
  return {};
}

}  // namespace

IoError IoError::from(std::error_code code) {
  if (code == std::errc::illegal_byte_sequence) return {code, "the file is not valid UTF-8"};
  return {code, code.message()};
}

std::string io_kind_text(std::error_code code) {
  std::string text = code.message();
  // Only a capital followed by something other than a capital is lowered: "Permission denied"
  // becomes "permission denied", while a text that opens with an acronym stays as it is.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      (text.size() < 2 || !(text[1] >= 'A' && text[1] <= 'Z'))) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

// Keeping the temporary file beside its target keeps both on one filesystem, which rename
// requires.
fs::path temp_path(const fs::path& target) {
  return fs::path(target.native() + ".tmp");
}

IoResult write_atomic(const fs::path& target, std::string_view bytes) {
  return write_atomic(target, bytes, temp_path(target));
}

IoResult write_atomic(const fs::path& target, std::string_view bytes, const fs::path& temp) {
  const fs::path parent = target.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return IoError::from(ec);
  }
  Fd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file.valid()) return IoError::from(last_error());
  // A failed write leaves no partial temporary file behind.
  auto failed = [&temp](std::error_code ec) {
    ::unlink(temp.c_str());
    // The caller took the error before unlink ran, so a change of errno there does not matter.
    return IoError::from(ec);
  };
  if (auto ec = write_all(file.get(), bytes)) return failed(ec);
  // Without this a crash after the rename can leave an empty target on some filesystems.
  if (::fsync(file.get()) != 0) return failed(last_error());
  // Some filesystems report a failed write only at close, so this has to succeed before the old
  // target is replaced.
  if (auto ec = file.close()) return failed(ec);
  if (::rename(temp.c_str(), target.c_str()) != 0) return failed(last_error());
  // The new content is in place: a folder that cannot be synced makes it less durable, not
  // unwritten.
  if (auto ec = sync_folder(parent)) {
    std::fprintf(stderr, "[files] could not sync the folder of %s: %s\n", target.c_str(),
                 ec.message().c_str());
  }
  return qlm_core::Ok{};
}

qlm_core::Result<std::string, IoError> read_file(const fs::path& path) {
  return read_file(path, std::numeric_limits<std::size_t>::max());
}

qlm_core::Result<std::string, IoError> read_file(const fs::path& path, std::size_t max_bytes) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return IoError::from(last_error());
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(file.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return IoError::from(last_error());
    }
    if (n == 0) break;
    // data never exceeds max_bytes, so the subtraction cannot wrap, whereas adding n to the size
    // could overflow near the largest limit. With a limit of 10 and 8 bytes held, reading 2 more
    // passes and 3 is refused.
    if (static_cast<std::size_t>(n) > max_bytes - data.size()) {
      return IoError{std::make_error_code(std::errc::file_too_large),
                     "the file is larger than " + size_text(max_bytes)};
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

std::string size_text(std::size_t bytes) {
  constexpr std::size_t kKiB = 1024, kMiB = 1024 * 1024;
  // Picks the largest unit that divides evenly, so no limit is rounded: 2048 gives "2 KiB", but
  // 1536 gives "1536 bytes".
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

qlm_core::Result<std::string, IoError> read_text(const fs::path& path) {
  return read_text(path, std::numeric_limits<std::size_t>::max());
}

qlm_core::Result<std::string, IoError> read_text(const fs::path& path, std::size_t max_bytes) {
  auto data = read_file(path, max_bytes);
  if (!data) return data;
  if (!qlm_core::text::valid_utf8(*data)) {
    return IoError::from(std::make_error_code(std::errc::illegal_byte_sequence));
  }
  return data;
}

IoResult copy_file(const fs::path& from, const fs::path& to) {
  // The source is read completely before the target is touched. Only the bytes are carried over,
  // not permissions or times.
  auto data = read_file(from);
  if (!data) return data.error();
  return write_atomic(to, *data);
}

}  // namespace persist
