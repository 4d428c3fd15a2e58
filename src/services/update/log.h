#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The update log: every step of the updater leaves one line on standard error ("[update] x")
// and, once a path is set, in the file shared with the install helper script
// ("YYYY-MM-DDTHH:MM:SSZ [app] x"). The home folder and the user name never leave the
// process.
namespace services::update::log {

// Above this many bytes the file is cut to its second half before the next line.
inline constexpr std::uint64_t kMaxBytes = 262144;

// Sets the file once per process; later calls keep the first path.
void set_path(std::filesystem::path path);
std::optional<std::filesystem::path> path();

// Writes one line (without its line feed). Never fails; file errors are ignored. Callable
// from any thread: the cut and the append of one line happen under one process-wide lock,
// so no line is lost while the file is cut.
void line(std::string_view text);
// The same with the file given instead of the process-wide path.
void line_to(const std::optional<std::filesystem::path>& file, std::string_view text);

// The text with the home folder replaced by "~" and the user name by "<user>", as the
// environment (HOME, USER) gives them.
std::string redact(std::string_view text);
// The same rule with the values passed in (absent variables as nullopt).
std::string redact_with(std::string_view text, const std::optional<std::string>& home,
                        const std::optional<std::string>& user);

// The current UTC time as YYYY-MM-DDTHH:MM:SSZ.
std::string timestamp();
// The same for a number of seconds since the Unix epoch.
std::string timestamp_at(std::uint64_t unix_seconds);

// The file's content after a cut: from the first character that starts at or after half
// its length. Texts that are not UTF-8 are not cut (nullopt).
std::optional<std::string> cut_half(std::string_view text);

}  // namespace services::update::log
