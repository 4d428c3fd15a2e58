#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/master/url.h"
#include "services/update/download.h"

namespace services::update {

// Where every request of the updater may go: the manifest's scheme, host and port, never
// with a user name or password, and https unless the manifest is served from this computer.
struct UrlPolicy {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;

  static std::optional<UrlPolicy> for_manifest(std::string_view address);
  bool allows_url(const qlm_core::master::Url& url) const;
  // A text that does not parse is not allowed.
  bool allows(std::string_view address) const;
  bool operator==(const UrlPolicy&) const = default;
};

// The manifest address: QLM_UPDATE_URL when set and not empty (used as given), else the
// built-in address.
std::string url();
// The built-in address, on the maker's download host (a build setting).
extern const char kDefaultManifestUrl[];

// The HTTP client of one check or pipeline run: a 15 s connect limit, the updater's user
// agent, and redirects followed only to addresses the policy allows, at most four.
std::shared_ptr<const download::Client> client(const UrlPolicy& policy,
                                               std::string_view app_version);

// "Tarvik/{version} ({os})".
std::string user_agent(std::string_view app_version);

}  // namespace services::update
