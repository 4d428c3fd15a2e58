/*
 * Strips the home folder and user name from each line, writes it to standard error and, when a
 * path is known, appends it with a UTC stamp to a file opened for that one line. line passes the
 * process-wide path to line_to, which does the work. redact and timestamp fetch the environment
 * and the clock; redact_with and timestamp_at compute from their arguments alone. The path and the
 * file have separate locks, and line has released the first before line_to takes the second.
 */
#include "services/update/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/text/utf8.h"
#include "persist/files.h"

namespace services::update::log {

namespace {

std::mutex& path_mutex() {
  static std::mutex m;
  return m;
}
std::optional<std::filesystem::path>& path_cell() {
  static std::optional<std::filesystem::path> p;
  return p;
}
// Serialises the size test, the cut and the append of every line of this process.
std::mutex& file_mutex() {
  static std::mutex m;
  return m;
}

// An unset variable and one that is not UTF-8 both give nullopt, so redact_with skips them alike.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  std::string text(value);
  if (!qlm_core::text::valid_utf8(text)) return std::nullopt;
  return text;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // An empty search text matches everywhere without moving `at`, so the loop would not end.
  if (from.empty()) return;
  std::string out;
  std::size_t at = 0;
  // Resumes after each hit and never searches inserted text: "banana" with "ana" replaced by "~"
  // gives "b~na".
  for (auto hit = text.find(from); hit != std::string::npos; hit = text.find(from, at)) {
    out.append(text, at, hit - at);
    out.append(to);
    at = hit + from.size();
  }
  out.append(text, at, std::string::npos);
  text = std::move(out);
}

bool write_all(int fd, std::string_view bytes) {
  // write may take only part of the bytes, so the rest is offered again.
  while (!bytes.empty()) {
    auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Expects file_mutex to be held. The file is truncated only once the half to keep is in memory, so
// an earlier failure leaves it whole.
void cut_if_large(const std::filesystem::path& file) {
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  if (ec || size <= kMaxBytes) return;
  auto text = persist::read_text(file);
  if (!text) return;
  auto rest = cut_half(*text);
  if (!rest) return;
  int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return;
  (void)write_all(fd, *rest);
  ::close(fd);
}

}  // namespace

void set_path(std::filesystem::path p) {
  std::lock_guard lock(path_mutex());
  if (!path_cell()) path_cell() = std::move(p);
}

std::optional<std::filesystem::path> path() {
  std::lock_guard lock(path_mutex());
  return path_cell();
}

std::optional<std::string> cut_half(std::string_view text) {
  if (!qlm_core::text::valid_utf8(text)) return std::nullopt;
  // Moves past continuation bytes (0x80 to 0xBF), so a character split by the middle is dropped
  // whole: the bytes C3 A9 61 start at 1, step to 2 and leave "a".
  std::size_t at = text.size() / 2;
  while (at < text.size()) {
    auto b = static_cast<unsigned char>(text[at]);
    if (b < 0x80 || b >= 0xC0) break;
    ++at;
  }
  return std::string(text.substr(at));
}

void line(std::string_view text) {
  line_to(path(), text);
}

void line_to(const std::optional<std::filesystem::path>& file, std::string_view text) {
  const std::string redacted = redact(text);
  const std::string err = fmt::format("[update] {}\n", redacted);
  std::fwrite(err.data(), 1, err.size(), stderr);
  std::fflush(stderr);
  if (!file) return;
  std::lock_guard lock(file_mutex());
  cut_if_large(*file);
  int fd = ::open(file->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  (void)write_all(fd, fmt::format("{} [app] {}\n", timestamp(), redacted));
  ::close(fd);
}

std::string redact(std::string_view text) {
  return redact_with(text, env_text("HOME"), env_text("USER"));
}

std::string redact_with(std::string_view text, const std::optional<std::string>& home,
                        const std::optional<std::string>& user) {
  std::string out(text);
  // A home of "/" would turn every slash into "~".
  if (home && home->size() >= 2) {
    std::string h = *home;
    while (!h.empty() && (h.back() == '/' || h.back() == '\\')) h.pop_back();
    if (!h.empty()) {
      replace_all(out, h, "~");
      // A home written with backslashes is also searched for in its forward-slash form.
      if (h.find('\\') != std::string::npos) {
        std::string forward = h;
        for (auto& c : forward) {
          if (c == '\\') c = '/';
        }
        replace_all(out, forward, "~");
      }
    }
  }
  // Comes after the home folder, which may contain the name; the other order would break up the
  // path before it could match. Very short names are left, as they occur inside ordinary words.
  if (user && user->size() >= 3) replace_all(out, *user, "<user>");
  return out;
}

std::string timestamp() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  return timestamp_at(secs < 0 ? 0 : static_cast<std::uint64_t>(secs));
}

std::string timestamp_at(std::uint64_t unix_seconds) {
  const std::uint64_t days = unix_seconds / 86400;
  const std::uint64_t rem = unix_seconds % 86400;
  // Civil date from a day count (years starting in March, eras of 400 years).
  const std::int64_t z = static_cast<std::int64_t>(days) + 719468;
  // Day 0 gives z = 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, hence 1970-01-01.
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  // Months count from March as 0, so 10 and 11 are January and February of the next calendar year.
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", y, m, d, rem / 3600, rem % 3600 / 60,
                     rem % 60);
}

}  // namespace services::update::log
