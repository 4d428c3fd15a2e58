#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "services/update/download.h"

namespace services::game_icons {

using update::download::FetchError;

// One app of Steam's GetApps answer that has a usable icon.
struct App {
  std::uint32_t appid = 0;
  std::string icon;  // 40 hexadecimal digits
  bool operator==(const App&) const = default;
};

// Where the fetch worker gets icons from; shared between threads.
class Fetcher {
 public:
  virtual ~Fetcher() = default;
  virtual asio::awaitable<qlm_core::Result<std::vector<App>, FetchError>> apps(
      std::vector<std::uint32_t> ids) = 0;
  virtual asio::awaitable<qlm_core::Result<std::string, FetchError>> icon(std::uint32_t app_id,
                                                                          std::string hash) = 0;
  virtual asio::awaitable<qlm_core::Result<std::string, FetchError>> vac_badge() = 0;
};

// The three addresses icons come from. The public ones, or, for tests, one loopback http
// base that serves all three (QLM_STEAM_ICONS_BASE).
struct Bases {
  std::string web_api;
  std::string community_cdn;
  std::string store_cdn;

  static Bases public_steam();
  static Bases all(const std::string& base);
  // QLM_STEAM_ICONS_BASE when it names a loopback http address; any other value is refused.
  static qlm_core::Result<Bases, FetchError> from_env();
};

// Icons, app list and VAC badge from Steam through capped downloads of its own client.
class Steam : public Fetcher {
 public:
  static constexpr std::uint64_t kAppsCap = 1048576;
  static constexpr std::uint64_t kImageCap = 65536;

  // Steam::new; fails when the client cannot be set up.
  static qlm_core::Result<std::shared_ptr<Steam>, FetchError> make();
  Steam(Bases bases, std::shared_ptr<const update::download::Client> client);

  asio::awaitable<qlm_core::Result<std::vector<App>, FetchError>> apps(
      std::vector<std::uint32_t> ids) override;
  asio::awaitable<qlm_core::Result<std::string, FetchError>> icon(std::uint32_t app_id,
                                                                  std::string hash) override;
  asio::awaitable<qlm_core::Result<std::string, FetchError>> vac_badge() override;

 private:
  Bases bases_;
  std::shared_ptr<const update::download::Client> client_;
};

// "{base}/ICommunityService/GetApps/v1/?appids%5B0%5D=10&appids%5B1%5D=730"
std::string apps_url(std::string_view base, const std::vector<std::uint32_t>& ids);

// The apps of a GetApps answer that have a 40-digit hex icon, in answer order; a document
// that is not a valid answer gives "unexpected answer from Steam: {}".
qlm_core::Result<std::vector<App>, FetchError> parse_apps(std::string_view bytes);

// The VAC badge as a square RGBA PNG around its visible pixels (alpha over 16): "not a PNG:
// {}", "badge too large" over 256 px (known from the header, before decoding) or "empty
// badge".
qlm_core::Result<std::string, FetchError> crop_badge(std::string_view bytes);

// "Tarvik/{version} ({os})"
std::string user_agent();

}  // namespace services::game_icons
