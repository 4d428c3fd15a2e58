/*
 * Gets the update manifest from an address, picks the release to offer, and keeps the outcome of
 * the last check as JSON in the config directory. On the network side, check awaits
 * fetch_manifest, asks the manifest for a package of the wanted kinds and falls back to the
 * release's page. On the stored side, save writes what check_state_text builds and load reads it
 * back through parse_check_state, so a key changed in one conversion has to change in the other.
 * The two sides share no state, and check does not save what it finds.
 */
#include "services/update/check.h"

#include <fmt/format.h>

#include <cstdio>

#include "core/json/strict.h"
#include "core/text/utf8.h"
#include "persist/json_text.h"
#include "services/update/download.h"

namespace services::update {

namespace {

using qlm_core::json::Value;

constexpr char kBadAddress[] = "the update URL must be https (http only on this computer)";

}  // namespace

// The address is judged before a client exists, so a refused one causes no request. UTF-8 is
// tested before parsing, which gives bad bytes their own error text. The policy goes back with the
// manifest because check needs it again to choose the release.
asio::awaitable<qlm_core::Result<FetchedManifest, std::string>> fetch_manifest(
    std::string address, std::string app_version) {
  auto policy = UrlPolicy::for_manifest(address);
  if (!policy) co_return std::string(kBadAddress);
  auto http = client(*policy, app_version);
  auto body = co_await download::fetch_limited(http, address, kManifestCap);
  if (!body) co_return body.error().text;
  if (!qlm_core::text::valid_utf8(*body)) co_return std::string("the manifest is not UTF-8");
  auto manifest = parse_manifest(*body);
  if (!manifest) co_return std::string("the manifest has no valid version");
  co_return FetchedManifest{std::move(*manifest), *policy};
}

std::vector<std::string> offer_kinds(const install::InstallKind& kind) {
  // Answered before archive_kind is asked, so this install kind gets both package kinds, the disk
  // image ahead of the zip.
  if (std::holds_alternative<install::MacApp>(kind.value)) return {"macos-dmg", "macos-zip"};
  if (auto own = kind.archive_kind()) return {*own};
#if defined(__APPLE__)
  return {"macos-dmg", "macos-zip"};
#elif defined(_WIN32)
  return {"windows-setup", "windows-zip"};
#else
  return {};
#endif
}

asio::awaitable<qlm_core::Result<Release, std::string>> check(std::string address,
                                                              std::string app_version,
                                                              std::vector<std::string> kinds) {
  auto fetched = co_await fetch_manifest(std::move(address), std::move(app_version));
  if (!fetched) co_return fetched.error();
  // Never a package of another system: without one of ours the release's page is offered.
  auto release = fetched->manifest.release(kinds, fetched->policy);
  if (!release) co_return fetched->manifest.page_release(fetched->policy);
  co_return std::move(*release);
}

// The three top-level keys are written in every case, with null for an absent release or dismissed
// version. Absent notes are left out instead.
std::string check_state_text(const CheckState& state) {
  Value root = Value::object();
  root["lastCheck"] = state.last_check;
  if (state.latest) {
    Value latest = Value::object();
    latest["version"] = state.latest->version;
    latest["url"] = state.latest->url;
    if (state.latest->notes) latest["notes"] = *state.latest->notes;
    latest["signed"] = state.latest->signed_sums;
    // Written just for false: when the key is missing, parse_check_state leaves the field as
    // Release initialises it.
    if (!state.latest->package) latest["package"] = false;
    root["latest"] = std::move(latest);
  } else {
    root["latest"] = nullptr;
  }
  root["dismissed"] = state.dismissed ? Value(*state.dismissed) : Value(nullptr);
  return persist::pretty_json(root);
}

// All or nothing: a known key of the wrong type discards the whole state, while a missing key
// keeps its default and an unknown one is ignored. A null counts as missing for latest, notes and
// dismissed.
std::optional<CheckState> parse_check_state(std::string_view text) {
  auto parsed = qlm_core::json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Value& root = *parsed;
  CheckState state;
  if (auto it = root.find("lastCheck"); it != root.end()) {
    // With {"lastCheck": 5} the result holds 5 and no release; with -5 or 5.5 it is nullopt, as
    // neither is an unsigned number.
    if (!it->is_number_unsigned()) return std::nullopt;
    state.last_check = it->get<std::uint64_t>();
  }
  if (auto it = root.find("latest"); it != root.end() && !it->is_null()) {
    if (!it->is_object()) return std::nullopt;
    auto version = it->find("version");
    auto url = it->find("url");
    if (version == it->end() || !version->is_string() || url == it->end() || !url->is_string()) {
      return std::nullopt;
    }
    Release release{version->get<std::string>(), url->get<std::string>(), std::nullopt, false};
    if (auto notes = it->find("notes"); notes != it->end() && !notes->is_null()) {
      if (!notes->is_string()) return std::nullopt;
      release.notes = notes->get<std::string>();
    }
    // Unlike notes, a null here is not a boolean and rejects the file; a missing key leaves false.
    if (auto sig = it->find("signed"); sig != it->end()) {
      if (!sig->is_boolean()) return std::nullopt;
      release.signed_sums = sig->get<bool>();
    }
    if (auto package = it->find("package"); package != it->end()) {
      if (!package->is_boolean()) return std::nullopt;
      release.package = package->get<bool>();
    }
    state.latest = std::move(release);
  }
  if (auto it = root.find("dismissed"); it != root.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    state.dismissed = it->get<std::string>();
  }
  return state;
}

CheckState load(const std::filesystem::path& config_dir) {
  auto text = persist::read_file(config_dir / kCheckFile, kMaxCheckFileBytes);
  if (!text) {
    // The one failure worth a line: a file this large was never written here.
    if (text.error().code == std::errc::file_too_large) {
      fmt::print(stderr, "[update] {} is not read: {}\n", kCheckFile, text.error().text());
      std::fflush(stderr);
    }
    return {};
  }
  // Text that does not parse ends like a missing file: time 0, no release, nothing dismissed.
  return parse_check_state(*text).value_or(CheckState{});
}

persist::IoResult save(const std::filesystem::path& config_dir, const CheckState& state) {
  return persist::write_atomic(config_dir / kCheckFile, check_state_text(state));
}

}  // namespace services::update
