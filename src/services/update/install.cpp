/*
 * Replaces an installed copy of the app with a downloaded release, in stages that hand data to
 * each other. detect classifies the running copy, stage unpacks or inspects the archive for that
 * kind and yields a Staged, and launch turns that into a script that outlives the app. The script
 * does the swap, because it must wait until the process given in LaunchOptions has quit. Expected
 * failures travel back as result values holding a message for the user or the log. The only shared
 * state is the mutex-guarded set of tool paths, and cleanup_leftovers clears what an earlier run
 * left on disk.
 */
#include "services/update/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "core/text/utf8.h"
#include "persist/config_dir.h"
#include "persist/files.h"
#include "services/update/log.h"
#include "services/update/process.h"

// POSIX leaves the declaration of environ to the program; passthrough_env walks it.
extern char** environ;

namespace services::update::install {

namespace fs = std::filesystem;

namespace {

// Function-local statics are built on first use, so tools and set_tools work even when called
// during the static initialisation of another source file.
std::mutex& tools_mutex() {
  static std::mutex m;
  return m;
}
// The returned reference is to be used only while tools_mutex is held; tools and set_tools are the
// two places that touch it. The first call also runs the default initialisers of Tools, which is
// when SystemRoot is read.
Tools& tools_cell() {
  static Tools t;
  return t;
}

std::string io_text(const std::error_code& ec) {
  return persist::io_kind_text(ec);
}

std::string lossy(const fs::path& p) {
  return p.string();
}

std::string trimmed(std::string_view text) {
  return std::string(qlm_core::text::trim(text));
}

}  // namespace

fs::path cache_dir() {
  return persist::cache_dir();
}

// The parts are joined as text because the path operator would insert a forward slash on a
// non-Windows build. With SystemRoot unset, "tar.exe" gives C:\Windows\System32\tar.exe.
fs::path system32(std::string_view relative) {
  const char* root = std::getenv("SystemRoot");
  const std::string base = root ? root : "C:\\Windows";
  return fs::path(base + "\\System32\\" + std::string(relative));
}

// Hands out a copy, so a caller that keeps it sees one consistent set even if set_tools runs
// meanwhile. stage and helper_mac take such a copy once; other callers ask again for each command.
Tools tools() {
  std::lock_guard lock(tools_mutex());
  return tools_cell();
}

void set_tools(Tools t) {
  std::lock_guard lock(tools_mutex());
  tools_cell() = std::move(t);
}

std::string InstallKind::describe() const {
  // The visitor needs an overload for each alternative, so adding an install kind to the variant
  // fails to compile here until it has a text.
  struct V {
    std::string operator()(const MacApp&) const { return "macOS app"; }
    std::string operator()(const WindowsUser&) const { return "installed for this user"; }
    std::string operator()(const WindowsPortable&) const { return "portable folder"; }
    std::string operator()(const ManualOnly& m) const { return m.reason; }
  };
  return std::visit(V{}, value);
}

// These strings are the keys that expected_name accepts; a new kind has to be added in both
// places.
std::optional<std::string> InstallKind::archive_kind() const {
  if (std::holds_alternative<MacApp>(value)) return "macos-zip";
  if (std::holds_alternative<WindowsUser>(value)) return "windows-setup";
  if (std::holds_alternative<WindowsPortable>(value)) return "windows-zip";
  return std::nullopt;
}

InstallKind detect() {
  std::error_code ec;
  // canonical resolves symbolic links, so the folder tests in detect_mac see the real location of
  // the program and not that of a link to it.
  auto program = fs::canonical("/proc/self/exe", ec);
  if (ec) return {ManualOnly{"Tarvik could not find where it is installed."}};
  return detect_mac(program);
}

// Walks up from the program and accepts only the standard bundle layout. For
// /Applications/Tarvik.app/Contents/MacOS/tarvik the three parents are MacOS, Contents and
// Tarvik.app. The checks run from "not a bundle" to "not replaceable", so the reason returned is
// the most specific one that applies.
InstallKind detect_mac(const fs::path& program) {
  const fs::path macos = program.parent_path();
  const fs::path contents = macos.parent_path();
  const fs::path bundle = contents.parent_path();
  if (macos.filename() != "MacOS" || contents.filename() != "Contents" ||
      bundle.extension() != ".app" || bundle.stem().empty()) {
    return {ManualOnly{"This copy is not an installed app (a development build)."}};
  }
  // An absent or unreadable identifier gives nullopt, which compares unequal to the string and so
  // ends here too.
  if (plist_value(contents / "Info.plist", "CFBundleIdentifier") != std::string(kBundleId)) {
    return {ManualOnly{"This copy is not the Tarvik app bundle."}};
  }
  // Tested before the write probes, because a relocated copy needs its own advice whatever its
  // folder permissions are.
  if (lossy(bundle).find("/AppTranslocation/") != std::string::npos) {
    return {
        ManualOnly{"macOS runs this copy from a temporary location. Move Tarvik to "
                   "Applications, open it from there, and updates install themselves."}};
  }
  // The helper renames the bundle inside this folder, so a real parent must exist. At the root of
  // a file system parent_path returns the path itself, hence the second test.
  const fs::path parent = bundle.parent_path();
  if (parent.empty() || parent == bundle) {
    return {ManualOnly{"Tarvik could not find its folder."}};
  }
  const bool parent_ok = writable(parent);
  // Both folders matter: the swap creates and renames entries in the parent, and deleting the old
  // bundle afterwards removes entries inside the bundle.
  if (parent_ok && writable(bundle)) return {MacApp{bundle}};
  auto it = bundle.begin();
  // The first element of an absolute path is "/", so /Volumes/Tarvik/Tarvik.app matches on its
  // second element. The iterator is compared with end before each dereference.
  const bool on_volume =
      it != bundle.end() && *it == "/" && ++it != bundle.end() && *it == "Volumes";
  // A writable parent under /Volumes is more likely an external disk than a disk image, so that
  // case falls through to the general permission message.
  if (on_volume && !parent_ok) {
    return {
        ManualOnly{"Tarvik is running from the disk image. Drag it to Applications, open it "
                   "from there, and updates install themselves."}};
  }
  return {
      ManualOnly{"You can't change the folder Tarvik is in (it may belong to another user or "
                 "an administrator). Download the update and replace the app by hand."}};
}

// Tests by really creating a file, since permission bits alone do not reveal read-only mounts or
// access control lists. The process id keeps two running copies from using the same probe name.
bool writable(const fs::path& folder) {
  const fs::path probe = folder / fmt::format(".tv-update-probe-{}", ::getpid());
  // O_EXCL makes the call fail when the name already exists, so the unlink below can only remove a
  // file created here.
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::unlink(probe.c_str());
  ::close(fd);
  return true;
}

// Run this before staging a new update, not during one: it deletes the whole "updates" cache
// folder, where launch also writes its script, and the ".update-" staging folders of a portable
// install.
void cleanup_leftovers(const InstallKind& kind) {
  const fs::path updates = cache_dir() / "updates";
  std::error_code ec;
  if (fs::exists(updates, ec)) {
    fs::remove_all(updates, ec);
    if (ec) {
      log::line(fmt::format("could not remove old update files: {}", io_text(ec)));
    } else {
      log::line("removed old update files from the cache");
    }
  }
  const auto* portable = std::get_if<WindowsPortable>(&kind.value);
  // Only a portable install gets files beside the program: stage_portable creates
  // ".update-{version}" there and the portable helper renames old items to ".old".
  if (!portable) return;
  // A folder that cannot be opened, or an error while advancing, sets ec and ends the loop
  // quietly.
  for (fs::directory_iterator it(portable->folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.ends_with(".old") && !name.starts_with(".update-")) continue;
    // Removal errors use their own variable, so one locked item does not stop the loop, which
    // tests ec. Such an item stays for a later call to try again.
    std::error_code gone;
    if (it->is_directory(gone)) {
      fs::remove_all(it->path(), gone);
    } else {
      fs::remove(it->path(), gone);
    }
    if (!gone) log::line(fmt::format("removed {} left by the last update", name));
  }
}

std::optional<std::string> expected_name(std::string_view archive_kind, std::string_view version) {
  if (archive_kind == "macos-zip") return fmt::format("Tarvik-{}-macos-universal.zip", version);
  if (archive_kind == "windows-zip") return fmt::format("Tarvik-{}-windows-x64.zip", version);
  if (archive_kind == "windows-setup") {
    return fmt::format("Tarvik-{}-windows-x64-setup.exe", version);
  }
  return std::nullopt;
}

// A plain text search, not an XML parse: it takes the first matching key and requires a string
// element right after it, with only whitespace between. "<key>K</key> <string> 1.2 </string>"
// gives "1.2"; a key followed by another element type, such as <true/>, gives nullopt.
std::optional<std::string> plist_string(std::string_view text, std::string_view key) {
  const std::string open = fmt::format("<key>{}</key>", key);
  auto at = text.find(open);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = qlm_core::text::trim_start(text.substr(at + open.size()));
  if (!rest.starts_with("<string>")) return std::nullopt;
  // Eight is the length of "<string>".
  rest.remove_prefix(8);
  auto end = rest.find("</string>");
  if (end == std::string_view::npos) return std::nullopt;
  return trimmed(rest.substr(0, end));
}

// Tries the cheap text search first and starts a process only when that finds nothing. A readable
// text list without the key therefore also reaches the tool, whose failure becomes nullopt.
std::optional<std::string> plist_value(const fs::path& plist, const std::string& key) {
  auto bytes = persist::read_file(plist);
  if (!bytes) return std::nullopt;
  if (qlm_core::text::valid_utf8(*bytes)) {
    if (auto found = plist_string(*bytes, key)) return found;
  }
  // A binary property list: the platform's tool reads it.
  auto ran = process::run_captured(
      {tools().plist_buddy, "-c", fmt::format("Print :{}", key), plist.string()});
  if (!ran || !ran->success) return std::nullopt;
  return trimmed(ran->out);
}

std::optional<std::vector<fs::path>> app_bundles(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> apps;
  // Directory order is unspecified, so the result is sorted afterwards. An empty folder gives an
  // empty vector, which differs from the nullopt of a folder that cannot be opened.
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path p = it->path();
    // A separate error variable keeps a failed type query from looking like a failed listing; the
    // entry is then just not counted as a folder.
    std::error_code kind;
    if (p.extension() == ".app" && !p.stem().empty() && fs::is_directory(p, kind)) {
      apps.push_back(p);
    }
  }
  std::sort(apps.begin(), apps.end());
  return apps;
}

qlm_core::Result<std::string, ToolError> run_tool(
    const std::vector<std::string>& argv, const std::string& label,
    const std::vector<std::pair<std::string, std::string>>& env) {
  auto ran = process::run_captured(argv, env);
  // A missing result means the process never ran and carries a system error; a present one without
  // success means it ran and ended badly, so its status is reported instead.
  if (!ran) return ToolError{fmt::format("{} could not start ({})", label, io_text(ran.error()))};
  if (!ran->success) return ToolError{fmt::format("{} failed ({})", label, ran->status)};
  return trimmed(ran->out);
}

qlm_core::Result<void, std::string> check_file_version(const fs::path& file,
                                                       const std::string& version,
                                                       const std::string& label) {
  // The path reaches PowerShell only as the value of TV_FILE: no quoting can go wrong.
  static constexpr char kQuery[] =
      "$v = (Get-Item -LiteralPath $env:TV_FILE).VersionInfo; "
      "[Console]::Out.Write($v.ProductVersion + '|' + $v.FileVersion)";
  auto read = run_tool({tools().powershell, "-NoProfile", "-NonInteractive", "-Command", kQuery},
                       "reading the version", {{"TV_FILE", file.string()}});
  if (!read) return read.error().text;
  if (!version_matches(*read, version)) {
    return fmt::format("{} says it is version {}, expected {}", label, *read, version);
  }
  return qlm_core::Ok{};
}

qlm_core::Result<void, std::string> check_bundle(const fs::path& app, const std::string& version) {
  const fs::path plist = app / "Contents" / "Info.plist";
  // The placeholder cannot equal the bundle id, so an unreadable list fails the comparison below
  // and the message still has something to show. The "?" for the version works the same way.
  const std::string id = plist_value(plist, "CFBundleIdentifier").value_or("missing");
  if (id != kBundleId) return fmt::format("the update is not Tarvik (bundle id {})", id);
  const std::string found = plist_value(plist, "CFBundleShortVersionString").value_or("?");
  if (found != version) {
    return fmt::format("the update says it is version {}, expected {}", found, version);
  }
  std::error_code ec;
  if (!fs::is_regular_file(app / "Contents" / "MacOS" / "tarvik", ec)) {
    return std::string("the update has no program inside");
  }
  return qlm_core::Ok{};
}

namespace {

// Unpacks inside the program folder, so the helper later moves items within one folder tree and a
// folder that cannot be written is noticed now, while the app still runs. A Staged is returned
// only after the layout and version checks pass.
qlm_core::Result<Staged, std::string> stage_portable(const InstallKind& kind,
                                                     const fs::path& folder,
                                                     const std::string& version,
                                                     const fs::path& archive,
                                                     const fs::path& work) {
  const fs::path staging = folder / fmt::format(".update-{}", version);
  std::error_code ec;
  // An earlier attempt at the same version may have left this folder, and its files would mix with
  // the new ones. Its error is dropped because create_directories decides whether staging can go
  // on.
  fs::remove_all(staging, ec);
  ec.clear();
  fs::create_directories(staging, ec);
  if (ec) return fmt::format("cannot unpack the update next to the app: {}", io_text(ec));
  // Gathering the steps in one lambda gives every failure the same exit, so the archive is deleted
  // in all cases and the staging folder whenever a step fails.
  auto unpacked = [&]() -> qlm_core::Result<void, std::string> {
    auto tar = run_tool({tools().tar, "-xf", archive.string(), "-C", staging.string()},
                        "unpacking the update (tar)");
    if (!tar) return tar.error().text;
    std::error_code kind_error;
    if (!fs::is_regular_file(staging / "Tarvik" / "tarvik.exe", kind_error) ||
        !fs::is_directory(staging / "Tarvik" / "assets", kind_error)) {
      return std::string("the update does not hold Tarvik\\tarvik.exe and assets");
    }
    return check_file_version(staging / "Tarvik" / "tarvik.exe", version, "the new program");
  }();
  fs::remove(archive, ec);
  if (!unpacked) {
    fs::remove_all(staging, ec);
    return unpacked.error();
  }
  log::line(fmt::format("unpacked and checked {}", version));
  // The new files are the "Tarvik" folder inside staging, while the cleanup list names staging
  // itself, so the emptied wrapper goes too.
  return Staged{kind, version, staging / "Tarvik", {staging, work}};
}

}  // namespace

// Nothing of the running installation is replaced here; each branch only prepares and checks. The
// version must be the expected one without decoration, because the macOS check compares it
// exactly.
qlm_core::Result<Staged, std::string> stage(const InstallKind& kind, const std::string& version,
                                            const fs::path& archive, const fs::path& work) {
  if (const auto* manual = std::get_if<ManualOnly>(&kind.value)) return manual->reason;
  if (std::holds_alternative<WindowsUser>(kind.value)) {
    // The installer is not unpacked; its own version is checked.
    if (auto checked = check_file_version(archive, version, "the installer"); !checked) {
      return checked.error();
    }
    // The archive is the installer that the helper will run, so unlike in the other branches it
    // must not be deleted here.
    return Staged{kind, version, archive, {work}};
  }
  if (const auto* portable = std::get_if<WindowsPortable>(&kind.value)) {
    return stage_portable(kind, portable->folder, version, archive, work);
  }
  const Tools t = tools();
  auto quarantine =
      process::run_captured({t.xattr, "-p", "com.apple.quarantine", archive.string()});
  // This only informs the log: neither a flag nor a tool that cannot start stops the update. A
  // failing exit is read as the attribute being absent.
  if (quarantine) {
    log::line(quarantine->success ? "the download has a quarantine flag (unexpected); macOS may "
                                    "ask before opening the update"
                                  : "the download has no quarantine flag");
  }
  const fs::path unpacked = work / "unpacked";
  std::error_code ec;
  // Starting from an empty folder matters, because a bundle left by an earlier try would make the
  // count below two and reject a good update.
  fs::remove_all(unpacked, ec);
  ec.clear();
  fs::create_directories(unpacked, ec);
  if (ec) return fmt::format("cannot unpack the update: {}", io_text(ec));
  auto ditto = run_tool({t.ditto, "-x", "-k", archive.string(), unpacked.string()},
                        "unpacking the update (ditto)");
  if (!ditto) return ditto.error().text;
  std::error_code list_error;
  fs::directory_iterator probe(unpacked, list_error);
  if (list_error) return fmt::format("cannot read the update: {}", io_text(list_error));
  auto apps = app_bundles(unpacked);
  if (!apps) return fmt::format("cannot read the update: {}", io_text(list_error));
  // With none or several bundles there would be no telling which one to install, so both are
  // refused.
  if (apps->size() != 1) return std::string("the update does not hold exactly one app");
  const fs::path app = apps->front();
  if (auto checked = check_bundle(app, version); !checked) return checked.error();
  if (fs::exists(t.codesign, ec)) {
    auto signature = run_tool({t.codesign, "--verify", "--strict", app.string()},
                              "checking the new app's signature (codesign)");
    if (!signature) return signature.error().text;
  }
  log::line(fmt::format("unpacked and checked {}", version));
  // The unpacked bundle has passed its checks and is all the helper needs. A failed removal is
  // ignored, as it does not affect the install.
  fs::remove(archive, ec);
  return Staged{kind, version, app, {work}};
}

bool version_matches(std::string_view reported, std::string_view expected) {
  for (;;) {
    auto bar = reported.find('|');
    // Without a bar, find returns npos and substr takes the whole remainder, so the last part is
    // tested before the loop ends.
    auto part = qlm_core::text::trim(reported.substr(0, bar));
    if (part == expected) return true;
    if (part.starts_with(expected) && part.size() > expected.size() &&
        part[expected.size()] == '.') {
      auto rest = part.substr(expected.size());
      if (rest.find_first_not_of(".0") == std::string_view::npos) return true;
    }
    if (bar == std::string_view::npos) return false;
    reported.remove_prefix(bar + 1);
  }
}

// --- the install helper ---

std::vector<std::pair<std::string, std::string>> passthrough_env() {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    // Splits at the first equals sign, so "QLM_X=a=b" keeps "a=b" as its value.
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name(entry.substr(0, eq));
    std::string value(entry.substr(eq + 1));
    if (!name.starts_with("QLM_")) continue;
    // Measurements stay with this run; the test switches of the updater never reach the
    // relaunched copy, so it cannot trust a test key or restart itself again.
    if (name == "QLM_PERF_FILE" || name == "QLM_UPDATE_PUBKEY" ||
        name == "QLM_UPDATE_AUTO_RESTART") {
      continue;
    }
    // Texts that are not UTF-8 cannot be passed on as text; they are left out.
    if (!qlm_core::text::valid_utf8(name) || !qlm_core::text::valid_utf8(value)) continue;
    pairs.emplace_back(std::move(name), std::move(value));
  }
  // Sorting makes the generated script independent of the order of the environment block.
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// Nothing is special inside shell single quotes except the quote itself, so each one closes the
// string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. Empty text gives '', which
// is still one argument.
std::string sh_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
}

// Name and value are quoted as a single word, so spaces in the value do not split it. The leading
// space lets callers append the result directly.
std::string env_arg(std::string_view name, std::string_view value) {
  return " --env " + sh_quote(fmt::format("{}={}", name, value));
}

std::string path_arg(const fs::path& path) {
  return " " + sh_quote(path.string());
}

// The script renames the old bundle aside, moves the new one in and reads its version back; a
// failed move, read or comparison brings the backup back. A timeout ends without a relaunch, since
// the app is still running. options.pid must be set: with 0, "kill -0" tests the script's own
// process group, so the wait would run out and cancel. The wait is wait_ticks steps of 0.1 s, 1200
// making 120 s, but the "2 minutes" in the log text is fixed.
std::string helper_mac(const fs::path& app, const fs::path& fresh, const Staged& staged,
                       const LaunchOptions& options) {
  const Tools t = tools();
  // A path that ends in a slash has an empty filename, and the backup name would then lose its
  // middle part.
  const std::string name = app.filename().empty() ? "Tarvik.app" : app.filename().string();
  // The backup sits in the same folder as the app, so both moves of the old bundle are renames and
  // not copies. The leading dot hides it, and for process 812 it is
  // ".Tarvik.app.update-backup-812".
  const fs::path backup =
      app.parent_path() / fmt::format(".{}.update-backup-{}", name, options.pid);
  std::string relaunch = sh_quote(t.open);
  for (const auto& [k, v] : options.env) relaunch += env_arg(k, v);
  // Left for the shell to expand: the script sets APP before it calls relaunch. Text inserted
  // through a formatter argument is not scanned for braces again, so these fragments and the
  // quoted paths need no doubling.
  relaunch += " \"$APP\"";
  std::string cleanup = "rm -rf";
  for (const auto& p : staged.cleanup) cleanup += path_arg(p);
  // "$0" is the script's own path, because launch starts it as an argument to the shell. It is
  // removed last, after the staged paths.
  cleanup += "; rm -f \"$0\"";
  // Braces of the shell are doubled for the formatter.
  return fmt::format(
      R"(#!/bin/sh
# Tarvik update helper, written by the app; it deletes itself.
# Waits for the app to quit, swaps the app bundle, relaunches it.
PID={pid}
APP={app}
NEW={fresh}
BACKUP={backup}
VERSION={version}
LOG={log}
RELAUNCH={relaunch_flag}
log() {{ echo "$(date -u +%Y-%m-%dT%H:%M:%SZ) [helper] $1" >> "$LOG" 2>/dev/null; }}
relaunch() {{
  if [ "$RELAUNCH" = 1 ]; then
    {relaunch} || log "could not open the app"
  fi
}}
cleanup() {{ {cleanup}; }}
if [ -z "$APP" ] || [ -z "$BACKUP" ]; then exit 1; fi
n=0
while kill -0 "$PID" 2>/dev/null; do
  n=$((n + 1))
  if [ "$n" -gt {ticks} ]; then
    log "the app did not quit within 2 minutes; update cancelled"
    cleanup
    exit 1
  fi
  sleep 0.1
done
log "the app quit; installing $VERSION"
if ! mv "$APP" "$BACKUP"; then
  log "could not move the old app aside; nothing changed"
  cleanup
  relaunch
  exit 1
fi
if mv "$NEW" "$APP" && FOUND=$({plist_buddy} -c 'Print :CFBundleShortVersionString' "$APP/Contents/Info.plist" 2>/dev/null) && [ "$FOUND" = "$VERSION" ]; then
  rm -rf "$BACKUP"
  log "installed $VERSION"
else
  log "could not put the new app in place; restoring the old one"
  rm -rf "$APP"
  if mv "$BACKUP" "$APP"; then
    log "the old app is back"
  else
    log "RESTORE FAILED: the old app is in the hidden backup next to it"
  fi
fi
cleanup
relaunch
exit 0
)",
      fmt::arg("pid", options.pid), fmt::arg("app", sh_quote(app.string())),
      fmt::arg("fresh", sh_quote(fresh.string())), fmt::arg("backup", sh_quote(backup.string())),
      fmt::arg("version", sh_quote(staged.version)),
      fmt::arg("log", sh_quote(options.log.string())),
      fmt::arg("relaunch_flag", options.relaunch ? 1 : 0), fmt::arg("relaunch", relaunch),
      fmt::arg("cleanup", cleanup), fmt::arg("ticks", options.wait_ticks),
      fmt::arg("plist_buddy", sh_quote(t.plist_buddy)));
}

// The text goes through lossy first, so the byte tests below work on valid UTF-8. Plain and curly
// quotes are both doubled: it's becomes 'it''s'.
std::string ps_quote(std::string_view text) {
  const std::string clean = qlm_core::text::lossy(text);
  std::string out = "'";
  for (std::size_t i = 0; i < clean.size(); ++i) {
    out += clean[i];
    if (clean[i] == '\'') {
      out += '\'';
    } else if (static_cast<unsigned char>(clean[i]) == 0xE2 && i + 2 < clean.size() &&
               static_cast<unsigned char>(clean[i + 1]) == 0x80 &&
               static_cast<unsigned char>(clean[i + 2]) >= 0x98 &&
               static_cast<unsigned char>(clean[i + 2]) <= 0x9B) {
      // U+2018 to U+201B: PowerShell reads them as single quotes too.
      out.append(clean, i + 1, 2);
      out.append(clean, i, 3);
      i += 2;
    }
  }
  out += "'";
  return out;
}

std::string powershell_header(const Staged& staged, const LaunchOptions& options) {
  std::string cleanup;
  for (const auto& p : staged.cleanup) {
    if (!cleanup.empty()) cleanup += ", ";
    cleanup += ps_quote(p.string());
  }
  // The "$" before the last-but-one placeholder is literal and forms $true or $false. The closing
  // line break is needed because both scripts put their next variable straight after the header.
  return fmt::format("$appPid = {}\n$version = {}\n$log = {}\n$relaunch = ${}\n$cleanup = @({})\n",
                     options.pid, ps_quote(staged.version), ps_quote(options.log.string()),
                     options.relaunch ? "true" : "false", cleanup);
}

namespace {

// Shared by both PowerShell helpers, after their variables: the log line of the app's own
// form, the cleanup, and the wait for the app to quit.
constexpr char kPowerShellPrelude[] = R"(function Log($message) {
  try {
    $stamp = [DateTime]::UtcNow.ToString('s') + 'Z'
    Add-Content -LiteralPath $log -Value ($stamp + ' [helper] ' + $message) -Encoding UTF8 -ErrorAction Stop
  } catch {}
}
function Cleanup {
  foreach ($path in $cleanup) {
    Remove-Item -LiteralPath $path -Recurse -Force -ErrorAction SilentlyContinue
  }
}
$app = Get-Process -Id $appPid -ErrorAction SilentlyContinue
if ($app -and -not $app.WaitForExit(120000)) {
  Log 'the app did not quit within 2 minutes; update cancelled'
  Cleanup
  exit 1
}
)";

}  // namespace

// The header has to come before the prelude, which uses $appPid, $log and $cleanup as soon as it
// runs. After a success the installer itself is asked to restart the app through /RELAUNCH; after
// a failure the script starts the old program. $code begins at -1, so an installer that never
// started also counts as failed. Reading Handle keeps the process handle open, so that ExitCode is
// available after the exit.
std::string helper_windows_inno(const fs::path& folder, const Staged& staged,
                                const LaunchOptions& options) {
  // Only the file name changes, so the installer's log lands in the same folder as the update log.
  fs::path setup_log = options.log;
  setup_log.replace_filename("update-setup.log");
  return fmt::format(
      R"(# Tarvik update helper, written by the app.
# Waits for the app to quit, runs the installer for this user.
$ErrorActionPreference = 'Continue'
{header}$setup = {setup}
$exe = {exe}
$setupLog = {setup_log}
{prelude}Log "the app quit; running the installer for $version"
$arguments = '/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS /CURRENTUSER /LOG="' + $setupLog + '"'
if ($relaunch) {{ $arguments += ' /RELAUNCH' }}
$code = -1
try {{
  # Only the installer's own process is waited for, not the app it starts again.
  $installer = Start-Process -FilePath $setup -ArgumentList $arguments -PassThru -ErrorAction Stop
  $null = $installer.Handle
  $installer.WaitForExit()
  $code = $installer.ExitCode
}} catch {{
  Log ('could not start the installer: ' + $_.Exception.GetType().Name)
}}
if ($code -eq 0) {{
  Log "installed $version"
}} else {{
  Log "the installer failed (exit $code); the old version stays"
  if ($relaunch) {{ Start-Process -FilePath $exe -ErrorAction SilentlyContinue }}
}}
Cleanup
)",
      fmt::arg("header", powershell_header(staged, options)),
      fmt::arg("setup", ps_quote(staged.path.string())),
      fmt::arg("exe", ps_quote((folder / "tarvik.exe").string())),
      fmt::arg("setup_log", ps_quote(setup_log.string())), fmt::arg("prelude", kPowerShellPrelude));
}

// With 'Stop', a failing command jumps to the catch block. Each item is noted in $backedUp or
// $moved only after its step succeeded, so the rollback undoes just what happened: it first
// deletes the moved items, freeing the names, then renames the ".old" ones back. An old ".old"
// item is deleted beforehand because the rename cannot overwrite it. Items of the old version that
// the new one lacks stay. Backups that cannot be deleted at the end are left to cleanup_leftovers.
std::string helper_windows_portable(const fs::path& folder, const Staged& staged,
                                    const LaunchOptions& options) {
  return fmt::format(
      R"(# Tarvik update helper, written by the app.
# Waits for the app to quit, puts the new files in place, starts it again.
$ErrorActionPreference = 'Stop'
{header}$dir = {dir}
$new = {fresh}
{prelude}Log "the app quit; installing $version"
$backedUp = @()
$moved = @()
$installed = $false
try {{
  foreach ($item in Get-ChildItem -LiteralPath $new -Force) {{
    $target = Join-Path $dir $item.Name
    $old = $target + '.old'
    if (Test-Path -LiteralPath $old) {{ Remove-Item -LiteralPath $old -Recurse -Force }}
    if (Test-Path -LiteralPath $target) {{
      Rename-Item -LiteralPath $target -NewName ($item.Name + '.old')
      $backedUp += $target
    }}
    Move-Item -LiteralPath $item.FullName -Destination $target
    $moved += $target
  }}
  $installed = $true
  Log "installed $version"
}} catch {{
  Log ('could not put the new files in place (' + $_.Exception.GetType().Name + '); restoring the old ones')
  foreach ($target in $moved) {{ Remove-Item -LiteralPath $target -Recurse -Force -ErrorAction SilentlyContinue }}
  foreach ($target in $backedUp) {{ Rename-Item -LiteralPath ($target + '.old') -NewName (Split-Path -Leaf $target) -ErrorAction SilentlyContinue }}
}}
Cleanup
if ($relaunch) {{
  try {{ Start-Process -FilePath (Join-Path $dir 'tarvik.exe') -WorkingDirectory $dir }} catch {{ Log 'could not open the app' }}
}}
if ($installed) {{
  foreach ($target in $backedUp) {{ Remove-Item -LiteralPath ($target + '.old') -Recurse -Force -ErrorAction SilentlyContinue }}
}}
)",
      fmt::arg("header", powershell_header(staged, options)),
      fmt::arg("dir", ps_quote(folder.string())), fmt::arg("fresh", ps_quote(staged.path.string())),
      fmt::arg("prelude", kPowerShellPrelude));
}

// Chooses the script by install kind and only builds text; nothing is written or started. After
// the three tests the variant holds ManualOnly, so its reason becomes the error.
qlm_core::Result<std::string, ToolError> helper_script(const Staged& staged,
                                                       const LaunchOptions& options) {
  if (const auto* app = std::get_if<MacApp>(&staged.kind.value)) {
    return helper_mac(app->bundle, staged.path, staged, options);
  }
  if (const auto* user = std::get_if<WindowsUser>(&staged.kind.value)) {
    return helper_windows_inno(user->folder, staged, options);
  }
  if (const auto* portable = std::get_if<WindowsPortable>(&staged.kind.value)) {
    return helper_windows_portable(portable->folder, staged, options);
  }
  return ToolError{std::get<ManualOnly>(staged.kind.value).reason};
}

// Returns as soon as the helper has started, not when the update is installed. The caller must
// then let the process in options.pid quit within the wait, or the helper cancels the update and
// deletes the staged files.
qlm_core::Result<void, std::string> launch(const Staged& staged, const LaunchOptions& options) {
  // Built before the platform test, so a manual install reports its own reason and not the general
  // refusal below.
  auto script = helper_script(staged, options);
  if (!script) return script.error().text;
  if (!std::holds_alternative<MacApp>(staged.kind.value)) {
    return std::string("not available on this system");
  }
  auto failed = [](const std::error_code& ec) {
    return fmt::format("could not start the update helper: {}", io_text(ec));
  };
  const fs::path folder = cache_dir() / "updates";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return failed(ec);
  // The process id in the name keeps two running copies from overwriting each other's script.
  const fs::path file = folder / fmt::format("update-helper-{}.sh", ::getpid());
  // The script must be complete on disk before the shell is started on it, because the shell reads
  // the file as it runs.
  if (auto written = persist::write_atomic(file, *script); !written) {
    return failed(written.error().code);
  }
  ::chmod(file.c_str(), 0700);
  auto started = process::spawn_detached({tools().sh, file.string()});
  if (!started) return failed(started.error());
  log::line(fmt::format("helper started for {} (relaunch: {})", staged.version,
                        options.relaunch ? "true" : "false"));
  return qlm_core::Ok{};
}

}  // namespace services::update::install
