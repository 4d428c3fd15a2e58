#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "core/result.h"
#include "core/runtime/channel.h"
#include "services/update/cancel.h"
#include "services/update/download.h"
#include "services/update/install.h"
#include "services/update/manifest.h"
#include "services/update/trust.h"

// One background run that turns the announced release into a verified, staged update:
// manifest again, plan, signed checksums, download, SHA-256, staging. It never installs.
namespace services::update::pipeline {

inline constexpr std::size_t kMaxVersionChars = 32;

struct Plan {
  std::string version;
  std::string name;
  std::string url;
  std::string sums_url;
  std::string minisig;
  std::uint64_t size = 0;
  bool operator==(const Plan&) const = default;
};

// Why a run ended without a staged update.
struct Stop {
  enum class Kind { Manual, Refused, Cancelled } kind = Kind::Refused;
  std::string text;
  bool operator==(const Stop&) const = default;
};

struct Progress {
  std::string version;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool operator==(const Progress&) const = default;
};
struct Verifying {
  std::string version;
  bool operator==(const Verifying&) const = default;
};
struct Ready {
  install::Staged staged;
  bool operator==(const Ready&) const = default;
};
struct Manual {
  std::string version;
  std::string reason;
  bool operator==(const Manual&) const = default;
};
struct Failed {
  std::string version;
  std::string error;
  bool operator==(const Failed&) const = default;
};
struct Cancelled {
  bool operator==(const Cancelled&) const = default;
};
// Any number of Progress, at most one Verifying, then exactly one of the final four.
using Event = std::variant<Progress, Verifying, Ready, Manual, Failed, Cancelled>;

struct Inputs {
  std::string manifest_url;
  std::string app_version;
  install::InstallKind kind;
  trust::KeyList keys;
  std::filesystem::path updates_dir;
  CancelReceiver cancel;
  qlm_core::runtime::Sender<Event> events;
  download::Timing timing;
  // How far the run goes; the developer tool stops before installing anything.
  enum class Until { Signed, Downloaded, Staged } until = Until::Staged;
  // The staging step, replaceable so a test can make it fail the way a fault would.
  std::function<qlm_core::Result<install::Staged, std::string>(
      const install::InstallKind&, const std::string&, const std::filesystem::path&,
      const std::filesystem::path&)>
      stage = &install::stage;
};

// Ready carries the staged update; a run that stops earlier on purpose (Until) reports Ready
// with the path of what it reached (the verified archive, or nothing after the signature).
asio::awaitable<void> run(Inputs inputs);

// 1 to 32 characters of letters, digits, "." and "-" that read as a version; only such a
// version ever becomes part of a path.
bool plain_version(std::string_view version);

qlm_core::Result<Plan, Stop> plan(const Manifest& manifest, std::string_view app_version,
                                  const install::InstallKind& kind, const UrlPolicy& policy);
qlm_core::Result<std::string, Stop> expected_hash(const Plan& plan, std::string_view sums,
                                                  const trust::KeyList& keys,
                                                  const std::optional<std::string>& sha256);

}  // namespace services::update::pipeline
