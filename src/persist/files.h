#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "core/result.h"

namespace persist {

// An operating-system I/O failure, shown to the user by its text.
struct IoError {
  std::error_code code;
  std::string message;

  static IoError from(std::error_code code);
  const std::string& text() const { return message; }
  bool not_found() const { return code == std::errc::no_such_file_or_directory; }
};

using IoResult = qlm_core::Result<void, IoError>;

// The short text of an I/O error's kind, as log lines word it ("permission denied").
std::string io_kind_text(std::error_code code);

// The only way a file is written: the bytes go to the target's name with ".tmp" appended,
// are flushed to disk, and that file is then renamed over the target (the folder is
// flushed too), so a reader or a crash never sees a cut or empty file. Missing parent
// folders are created.
IoResult write_atomic(const std::filesystem::path& target, std::string_view bytes);

// The same through a temporary file the caller names (in the target's folder), for a cache
// whose temporary names are its own.
IoResult write_atomic(const std::filesystem::path& target, std::string_view bytes,
                      const std::filesystem::path& temp);

// The temporary file write_atomic uses for a target.
std::filesystem::path temp_path(const std::filesystem::path& target);

// The whole file as bytes.
qlm_core::Result<std::string, IoError> read_file(const std::filesystem::path& path);
// The same for a file that holds at most `max_bytes`: a longer one is refused without being
// read whole (std::errc::file_too_large, "the file is larger than {size}"), and stays as it is.
qlm_core::Result<std::string, IoError> read_file(const std::filesystem::path& path,
                                                 std::size_t max_bytes);

// The whole file as UTF-8 text; bytes that are not UTF-8 are an error
// (std::errc::illegal_byte_sequence). With `max_bytes`, a longer file is refused as above.
qlm_core::Result<std::string, IoError> read_text(const std::filesystem::path& path);
qlm_core::Result<std::string, IoError> read_text(const std::filesystem::path& path,
                                                 std::size_t max_bytes);

// "256 KiB", "4 MiB": a size limit as a message names it.
std::string size_text(std::size_t bytes);

// Copies a file, replacing the target when it exists. The copy goes through write_atomic so
// a failed copy never leaves a cut backup behind.
IoResult copy_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace persist
