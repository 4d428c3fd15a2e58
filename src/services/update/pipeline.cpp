/*
 * Takes one update from the manifest to a staged package and reports how it ended. run awaits
 * stage_latest, which returns the staged update or a Stop and hands back the version and folder
 * claim by reference, so run can report and clean up however far it got. plan and expected_hash
 * make the decisions before the package is downloaded. The file on disk must then match the signed
 * checksum before it gets its final name and is staged. Runs share one table of folder claims,
 * which decides whose clean-up may delete a version's folder.
 */
#include "services/update/pipeline.h"

#include <fmt/format.h>

#include <map>
#include <mutex>

#include "core/runtime/blocking.h"
#include "core/text/utf8.h"
#include "persist/files.h"
#include "services/update/check.h"
#include "services/update/log.h"
#include "services/update/version.h"

namespace services::update::pipeline {

namespace {

namespace fs = std::filesystem;

// run turns this into a Failed event, and the Stop from manual into a Manual event that points to
// a download by hand.
Stop refused(std::string text) {
  return Stop{Stop::Kind::Refused, std::move(text)};
}
Stop manual(std::string text) {
  return Stop{Stop::Kind::Manual, std::move(text)};
}

std::string last_part(std::string_view url) {
  auto slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

// A cancelled run can still be winding down when the next run for the same version starts;
// its clean-up must not clear the folder the newer run is downloading into.
struct FolderClaims {
  std::mutex mutex;
  // The number of the newest claim on each folder; an older run recognises by it that it has been
  // overtaken.
  std::map<fs::path, std::uint64_t> latest;
  // Raised before use, so claims start at 1 and 0 can mean that nothing was claimed.
  std::uint64_t next = 0;
};

FolderClaims& folder_claims() {
  static FolderClaims claims;
  return claims;
}

// Claims `folder` for this run and empties it, unless the run was cancelled by then. Both
// happen under the claims' lock, so a cancelled run that reaches this step late never clears
// a folder that a newer run claimed before it. 0: cancelled, nothing claimed.
std::uint64_t claim_folder(const fs::path& folder, const CancelReceiver& cancel,
                           std::error_code& ec) {
  auto& c = folder_claims();
  std::lock_guard lock(c.mutex);
  if (cancel.cancelled()) return 0;
  c.latest[folder] = ++c.next;
  fs::remove_all(folder, ec);
  // A failed removal is passed over; the caller learns only whether the folder could be created.
  ec.clear();
  fs::create_directories(folder, ec);
  return c.next;
}

// True, and the claim released, when no newer run holds `folder`.
bool release_folder(const fs::path& folder, std::uint64_t claim) {
  // If run 4 winds down after run 5 has claimed the folder, the table holds 5 and run 4 gets
  // false. A folder without an entry gives true, even to a run that stopped before claiming.
  auto& c = folder_claims();
  std::lock_guard lock(c.mutex);
  auto it = c.latest.find(folder);
  if (it == c.latest.end()) return true;
  if (it->second != claim) return false;
  c.latest.erase(it);
  return true;
}

std::string cache_error(const std::error_code& ec) {
  return fmt::format("cannot write to the cache folder: {}", persist::io_kind_text(ec));
}

// The inner sequence: a staged update or the stop that ended it. `version` is set once the
// manifest has been read.
asio::awaitable<qlm_core::Result<install::Staged, Stop>> stage_latest(Inputs& in,
                                                                      std::string& version,
                                                                      std::uint64_t& claim) {
  log::line("reading latest.json");
  auto fetched = co_await fetch_manifest(in.manifest_url, in.app_version);
  if (!fetched) co_return refused(fetched.error());
  const Manifest& manifest = fetched->manifest;
  // Set before planning, so that a refusal by plan is already reported with its version.
  version = manifest.version;
  auto planned = plan(manifest, in.app_version, in.kind, fetched->policy);
  if (!planned) co_return planned.error();
  const Plan& p = *planned;

  log::line(fmt::format("{}: fetching SHA256SUMS", version));
  // The checksum file and the package share this client, so redirects of both are held to the
  // policy that came with the manifest.
  auto http = client(fetched->policy, in.app_version);
  auto sums = co_await download::fetch_limited(http, p.sums_url, kManifestCap);
  if (!sums) co_return refused(fmt::format("checksums: {}", sums.error().text));
  // Neither access can fail here: plan succeeds only when the archive kind exists and the manifest
  // has a file for it.
  const Asset& asset = manifest.files.at(*in.kind.archive_kind());
  auto expected = expected_hash(p, *sums, in.keys, asset.sha256);
  if (!expected) co_return expected.error();
  // Ends before a folder is claimed, so nothing on disk has been touched and both paths stay
  // empty.
  if (in.until == Inputs::Until::Signed) {
    log::line(fmt::format("{}: signature good", version));
    co_return install::Staged{in.kind, version, {}, {}};
  }
  log::line(fmt::format("{}: signature good; downloading {} ({} bytes)", version, p.name, p.size));

  // The version becomes a folder name here; plan has already passed it through plain_version, so
  // it holds no path separator.
  const fs::path work = in.updates_dir / version;
  std::error_code ec;
  claim = claim_folder(work, in.cancel, ec);
  if (claim == 0) co_return Stop{Stop::Kind::Cancelled, {}};
  if (ec) co_return refused(cache_error(ec));

  // Bytes not yet verified stay under the ".part" name; the final name appears only after the hash
  // has matched.
  const fs::path part = work / (p.name + ".part");
  auto events = in.events;
  // The callback owns copies of the sender and the version instead of referring to this
  // coroutine's variables.
  auto report = [events, version](std::uint64_t done, std::uint64_t total) {
    events.send(Progress{version, done, total});
  };
  auto downloaded = co_await download::run(http, p.url, part, report, in.cancel, p.size,
                                           download::kMaxPackage, in.timing);
  if (downloaded.kind == download::RunResult::Kind::Cancelled) {
    co_return Stop{Stop::Kind::Cancelled, {}};
  }
  if (downloaded.kind == download::RunResult::Kind::Failed) {
    co_return refused(fmt::format("download: {}", downloaded.error));
  }
  in.events.send(Verifying{version});

  // Hashes the file as it lies on disk, so damage done while writing it is caught as well as
  // damage in transit.
  auto hash_call = [part] { return trust::sha256_file(part); };
  auto hashed = co_await qlm_core::runtime::blocking(std::move(hash_call));
  if (!hashed) co_return refused("cannot read the download");
  if (*hashed != *expected) co_return refused("the download does not match the signed checksum");
  log::line(fmt::format("{}: SHA-256 matches the signed checksum", version));

  const fs::path archive = work / p.name;
  fs::rename(part, archive, ec);
  if (ec) co_return refused(cache_error(ec));
  // The last look at the cancel signal: the staging step is not given the receiver, so once
  // started it runs to its end.
  if (in.cancel.cancelled()) co_return Stop{Stop::Kind::Cancelled, {}};
  if (in.until == Inputs::Until::Downloaded)
    co_return install::Staged{in.kind, version, archive, {}};

  // A staging job that throws comes back empty: the update is refused with a plain text
  // rather than the fault's own.
  auto stage_call = [stage = in.stage, kind = in.kind, version, archive,
                     work]() -> std::optional<qlm_core::Result<install::Staged, std::string>> {
    return stage(kind, version, archive, work);
  };
  auto staged = co_await qlm_core::runtime::blocking(std::move(stage_call));
  // Two layers of failure: the outer one is empty when the job threw, the inner one carries the
  // error text that staging returned.
  if (!staged) co_return refused("unpacking the update stopped");
  if (!*staged) co_return refused(staged->error());
  co_return std::move(**staged);
}

}  // namespace

// The character test comes on top of parse_version because the text goes into paths and file
// names: "1.2.0+5" is turned down for its "+", and a slash or a space likewise.
bool plain_version(std::string_view version) {
  if (version.empty() || version.size() > kMaxVersionChars) return false;
  for (char c : version) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-';
    if (!ok) return false;
  }
  return parse_version(version).has_value();
}

// The first check that fails decides the outcome. Manual is for a copy or a release that cannot
// update in the app, Refused for a version that is not newer or a manifest that does not fit. Only
// a Plan that passed them all leads to a download.
qlm_core::Result<Plan, Stop> plan(const Manifest& manifest, std::string_view app_version,
                                  const install::InstallKind& kind, const UrlPolicy& policy) {
  const std::string& version = manifest.version;
  if (!is_newer(version, app_version)) {
    return refused(fmt::format("{} is not newer than {}", version, app_version));
  }
  if (!plain_version(version)) return refused("the release has an unusual version number");
  auto archive_kind = kind.archive_kind();
  if (!archive_kind) return manual(kind.describe());
  auto name = install::expected_name(*archive_kind, version);
  if (!name) return refused("no package for this system");
  auto it = manifest.files.find(*archive_kind);
  if (it == manifest.files.end()) {
    return manual("This release has no package this copy can update itself with.");
  }
  const Asset& asset = it->second;
  // The name must agree in three places, as it later names the local file and is the key looked up
  // in the signed checksums. An address ending in a query string fails too.
  if (asset.name != *name || last_part(asset.url) != *name) {
    return refused(fmt::format("unexpected file name {}", asset.name));
  }
  if (!policy.allows(asset.url)) return refused("the package is not on the download server");
  if (!asset.size) return refused("the release does not say how large the package is");
  // Both ends are included: 1 byte and exactly kMaxPackage pass, 0 does not.
  if (*asset.size < 1 || *asset.size > download::kMaxPackage) {
    return refused(fmt::format("the package size ({} bytes) is not plausible", *asset.size));
  }
  if (!manifest.sha256sums_minisig) {
    return manual("This release is not signed for in-app updates.");
  }
  if (!manifest.sha256sums) return refused("the release has no checksum file");
  if (!policy.allows(*manifest.sha256sums)) {
    return refused("the checksum file is not on the download server");
  }
  return Plan{version,    *name, asset.url, *manifest.sha256sums, *manifest.sha256sums_minisig,
              *asset.size};
}

qlm_core::Result<std::string, Stop> expected_hash(const Plan& plan, std::string_view sums,
                                                  const trust::KeyList& keys,
                                                  const std::optional<std::string>& sha256) {
  // The signature is checked over the bytes as received. Only then is the text made valid UTF-8
  // and parsed, since that conversion may change bytes.
  if (auto verified = trust::verify_sums(sums, plan.minisig, keys, plan.version); !verified) {
    return refused(verified.error().text());
  }
  auto table = trust::parse_sums(qlm_core::text::lossy(sums));
  auto it = table.find(plan.name);
  if (it == table.end())
    return refused(fmt::format("{} is not in the signed checksums", plan.name));
  // The hash in latest.json is optional and can only veto; the value returned is the one from the
  // signed list.
  if (sha256 && *sha256 != it->second) {
    return refused("latest.json and the signed checksums disagree");
  }
  return it->second;
}

// Takes the inputs by value, so they live in this coroutine while stage_latest works on them by
// reference across its suspensions.
asio::awaitable<void> run(Inputs in) {
  std::string version;
  std::uint64_t claim = 0;
  auto result = co_await stage_latest(in, version, claim);
  if (result) {
    // Runs with an earlier end have logged their last step already and are not ready to install.
    if (in.until == Inputs::Until::Staged)
      log::line(fmt::format("{} is ready to install", version));
    in.events.send(Ready{std::move(*result)});
    co_return;
  }
  const Stop stop = std::move(result).error();
  switch (stop.kind) {
    case Stop::Kind::Manual:
      log::line(fmt::format("{}: manual download only: {}", version, stop.text));
      in.events.send(Manual{version, stop.text});
      break;
    case Stop::Kind::Refused:
      log::line(fmt::format("{}: update refused: {}", version, stop.text));
      in.events.send(Failed{version, stop.text});
      break;
    case Stop::Kind::Cancelled:
      log::line(fmt::format("{}: download cancelled", version));
      in.events.send(Cancelled{});
      break;
  }
  // If the manifest was not read, the version is empty and plain_version fails; without that test
  // the path would be updates_dir itself and everything in it would go. After a success this point
  // is not reached, so the staged files stay.
  if (plain_version(version) && release_folder(in.updates_dir / version, claim)) {
    std::error_code ec;
    std::filesystem::remove_all(in.updates_dir / version, ec);
  }
}

}  // namespace services::update::pipeline
