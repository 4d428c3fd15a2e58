#pragma once

#include <QSize>
#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/keychain/secret_service_store.h"

namespace app {

// An environment variable's value; none when unset or not valid UTF-8.
std::optional<std::string> env_text(const char* name);

// Where history is recorded: none when QLM_PERF_FILE is set and not empty or QLM_NO_HISTORY
// is set at all (also empty); else "history.sqlite" in the configuration folder.
std::optional<std::filesystem::path> history_path(const std::filesystem::path& config_dir);
std::optional<std::filesystem::path> history_path(const std::filesystem::path& config_dir,
                                                  const std::optional<std::string>& perf_file,
                                                  const std::optional<std::string>& no_history);

inline constexpr QSize kDefaultWindowSize{1360, 860};
inline constexpr QSize kMinimumWindowSize{960, 600};

// The initial window size from QLM_WINDOW_SIZE ("1280x800", lower-case x, spaces around the
// numbers allowed, each side at least the minimum). Anything unusable, including values that
// are not finite or absurdly large, gives the default.
QSize window_size(const std::optional<std::string>& value);
QSize window_size();

// QLM_BACKGROUND is exactly "1": open the window without focus or activation.
bool background_start();

// Sets the C allocator up for a program that holds large lists: a block at least
// kLargeBlockBytes always gets pages of its own, which go back to the system when it is
// freed. Left alone, glibc raises that threshold after the first large free, and later
// large vectors (a round's tables, rebuilt row lists) leave their pages in the heap.
// Call once, first thing in main; it does nothing where the allocator is not glibc's.
inline constexpr int kLargeBlockBytes = 128 * 1024;
void tune_allocator();

// With no session bus named (see keychain::SecretServiceStore::session_bus_named), the bus
// libraries under Qt's X11 platform and GLib start one through the display, and that bus
// outlives the app. A named bus that does not answer within the keychain's probe limit
// would hold Qt's accessibility bridge, and with it the window, for minutes. Either way
// names an address that reaches nothing instead, so nothing waits on a bus and none is
// started for the app or the programs it starts; so does a bus that misbehaved in any way.
// A bus that answered stays, named by the one address that reached it. The keychain reuses
// this one answer. Blocks for at most the probe limit. Call first in main, before any thread.
void settle_session_bus();
// The log line for a bus that gave no answer the keychain can use; empty for the others.
std::string session_bus_note(qlm_core::keychain::SecretServiceStore::Bus bus);

// The seven embedded faces, in registration order.
std::vector<QString> embedded_fonts();
// Registers font files with the application; the error names the first that failed.
std::optional<std::string> register_fonts(const std::vector<QString>& files);

}  // namespace app
