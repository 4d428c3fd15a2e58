/*
 * Decides which addresses the updater may use and builds the HTTP client that keeps to them. The
 * scheme, host and port of the manifest's address become the policy, and addresses checked against
 * it, redirect targets included, must match all three.
 */
#include "services/update/policy.h"

#include <fmt/format.h>
#include <cstdlib>

#include "core/text/utf8.h"

// The maker's download host, a build setting.
#ifndef TARVIK_DOWNLOAD_HOST
#define TARVIK_DOWNLOAD_HOST "downloads.vantro.example"
#endif

namespace services::update {

namespace {

#ifdef __APPLE__
constexpr char kOs[] = "macos";
#else
constexpr char kOs[] = "linux";
#endif

}  // namespace

std::optional<UrlPolicy> UrlPolicy::for_manifest(std::string_view address) {
  auto parsed = qlm_core::master::parse_url(address);
  if (!parsed || parsed->user_info) return std::nullopt;
  // Plain http is accepted only for a loopback host, such as a local test server.
  if (parsed->scheme != "https" &&
      !(parsed->scheme == "http" && qlm_core::master::is_loopback_host(parsed->host))) {
    return std::nullopt;
  }
  return UrlPolicy{parsed->scheme, parsed->host, parsed->port};
}

bool UrlPolicy::allows_url(const qlm_core::master::Url& url) const {
  // The comparison is exact, so a subdomain or another port of the same host does not pass.
  return !url.user_info && url.scheme == scheme && url.host == host && url.port == port;
}

bool UrlPolicy::allows(std::string_view address) const {
  auto parsed = qlm_core::master::parse_url(address);
  return parsed && allows_url(*parsed);
}

const char kDefaultManifestUrl[] = "https://" TARVIK_DOWNLOAD_HOST "/tarvik/latest.json";

std::string url() {
  const char* value = std::getenv("QLM_UPDATE_URL");
  // An empty or non-UTF-8 value counts as unset.
  if (value && *value && qlm_core::text::valid_utf8(value)) return value;
  return kDefaultManifestUrl;
}

std::string user_agent(std::string_view app_version) {
  return fmt::format("Tarvik/{} ({})", app_version, kOs);
}

std::shared_ptr<const download::Client> client(const UrlPolicy& policy,
                                               std::string_view app_version) {
  auto c = std::make_shared<download::Client>();
  c->connect_timeout = std::chrono::seconds(15);
  c->user_agent = user_agent(app_version);
  // Returns the reason to stop, or nullopt to follow the redirect. The policy is captured by value
  // because the client may outlive the caller's.
  c->redirect = [policy](const std::string& target,
                         const std::vector<std::string>& chain) -> std::optional<std::string> {
    if (chain.size() >= 5) return std::string("too many redirects");
    if (!policy.allows(target)) return std::string("redirect to a host updates may not come from");
    return std::nullopt;
  };
  return c;
}

}  // namespace services::update
