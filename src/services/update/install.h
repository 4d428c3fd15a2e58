#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"

namespace services::update::install {

// The application's cache folder: QLM_CACHE_DIR when set and not empty, else the platform's
// cache folder for the app. Never fails and creates nothing; the game icon cache and the
// updater keep their files in sub-folders of it.
std::filesystem::path cache_dir();

// How this copy is installed.
struct MacApp {
  std::filesystem::path bundle;
  bool operator==(const MacApp&) const = default;
};
struct WindowsUser {
  std::filesystem::path folder;
  bool operator==(const WindowsUser&) const = default;
};
struct WindowsPortable {
  std::filesystem::path folder;
  bool operator==(const WindowsPortable&) const = default;
};
struct ManualOnly {
  std::string reason;
  bool operator==(const ManualOnly&) const = default;
};
struct InstallKind {
  std::variant<MacApp, WindowsUser, WindowsPortable, ManualOnly> value;
  bool operator==(const InstallKind&) const = default;

  // "macOS app", "installed for this user", "portable folder", or the manual reason.
  std::string describe() const;
  // The manifest's file kind for this install ("macos-zip", ...); none for manual.
  std::optional<std::string> archive_kind() const;
  bool manual() const { return std::holds_alternative<ManualOnly>(value); }
};

// A downloaded release, checked and ready to replace the running copy.
struct Staged {
  InstallKind kind;
  std::string version;
  std::filesystem::path path;                  // the new program (an unpacked ".app")
  std::vector<std::filesystem::path> cleanup;  // deleted after installing, in order
  bool operator==(const Staged&) const = default;
};

inline constexpr char kBundleId[] = "com.vantro.tarvik";

// Why a tool or a helper script could not be had, as the update log words it.
struct ToolError {
  std::string text;
};

// A program in the Windows system folder: SystemRoot (or "C:\Windows"), "System32" and the
// relative path, joined with backslashes.
std::filesystem::path system32(std::string_view relative);

// The platform programs the updater calls, each replaceable so tests run them as scripts
// on a fake tree (the macOS ones exist only on macOS, tar and PowerShell only on Windows).
struct Tools {
  std::string xattr = "/usr/bin/xattr";
  std::string ditto = "/usr/bin/ditto";
  std::string codesign = "/usr/bin/codesign";
  std::string plist_buddy = "/usr/libexec/PlistBuddy";
  std::string open = "open";
  std::string sh = "/bin/sh";
  std::string tar = system32("tar.exe").string();
  std::string powershell = system32("WindowsPowerShell\\v1.0\\powershell.exe").string();
};
Tools tools();
void set_tools(Tools tools);

InstallKind detect();
InstallKind detect_mac(const std::filesystem::path& program);
bool writable(const std::filesystem::path& folder);
// Removes what an earlier update left in the cache (and, for the portable folder, beside
// the program). Never fails; logs what it did.
void cleanup_leftovers(const InstallKind& kind);

// "Tarvik-{}-macos-universal.zip" and the Windows names, by archive kind.
std::optional<std::string> expected_name(std::string_view archive_kind, std::string_view version);

// Checks the release for the install kind: the macOS app unpacked in the work folder
// (identifier, version, program, code signature); the Windows installer's version; the
// portable program unpacked next to the running one and its version. Blocking.
qlm_core::Result<Staged, std::string> stage(const InstallKind& kind, const std::string& version,
                                            const std::filesystem::path& archive,
                                            const std::filesystem::path& work);
qlm_core::Result<void, std::string> check_bundle(const std::filesystem::path& app,
                                                 const std::string& version);
std::optional<std::string> plist_value(const std::filesystem::path& plist, const std::string& key);
std::optional<std::string> plist_string(std::string_view text, std::string_view key);
// The ".app" folders directly inside a folder; nullopt when it cannot be listed.
std::optional<std::vector<std::filesystem::path>> app_bundles(const std::filesystem::path& folder);
// The command's trimmed standard output, or "{label} could not start ({why})" /
// "{label} failed ({status})".
qlm_core::Result<std::string, ToolError> run_tool(
    const std::vector<std::string>& argv, const std::string& label,
    const std::vector<std::pair<std::string, std::string>>& env = {});
// A Windows program's product and file version, read with PowerShell (the path goes in
// TV_FILE, never into the command), must match the version: else "{label} says it is
// version {}, expected {}" or the tool's own error.
qlm_core::Result<void, std::string> check_file_version(const std::filesystem::path& file,
                                                       const std::string& version,
                                                       const std::string& label);
// Whether any "|"-separated part is the version, allowing trailing ".0" groups.
bool version_matches(std::string_view reported, std::string_view expected);

// --- the install helper ---

struct LaunchOptions {
  std::filesystem::path log;
  std::vector<std::pair<std::string, std::string>> env;
  std::uint32_t pid = 0;
  bool relaunch = true;
  // Tenths of a second the script waits for the app to quit (about two minutes).
  int wait_ticks = 1200;
};

// Every QLM_ variable but QLM_PERF_FILE, sorted by name then value.
std::vector<std::pair<std::string, std::string>> passthrough_env();
std::string sh_quote(std::string_view text);
std::string env_arg(std::string_view name, std::string_view value);
std::string path_arg(const std::filesystem::path& path);

qlm_core::Result<std::string, ToolError> helper_script(const Staged& staged,
                                                       const LaunchOptions& options);
std::string helper_mac(const std::filesystem::path& app, const std::filesystem::path& fresh,
                       const Staged& staged, const LaunchOptions& options);
// A PowerShell single-quoted string: each quote doubled, curly ones too (PowerShell ends a
// string on those as well); "$", backticks and line breaks are literal there.
std::string ps_quote(std::string_view text);
// The variable lines both PowerShell helpers begin with: $appPid, $version, $log, $relaunch,
// $cleanup.
std::string powershell_header(const Staged& staged, const LaunchOptions& options);
// Runs the installer silently for this user once the app has quit.
std::string helper_windows_inno(const std::filesystem::path& folder, const Staged& staged,
                                const LaunchOptions& options);
// Moves the unpacked program's items into the program folder, keeping the old ones as
// ".old" until all are in place.
std::string helper_windows_portable(const std::filesystem::path& folder, const Staged& staged,
                                    const LaunchOptions& options);
// Writes the helper into the cache and starts it detached with /bin/sh.
qlm_core::Result<void, std::string> launch(const Staged& staged, const LaunchOptions& options);

}  // namespace services::update::install
