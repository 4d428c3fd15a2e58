/*
 * Asks Steam's web API which icon belongs to each app, and downloads the icons and the VAC badge.
 * The base addresses are chosen once, in make, and then shared with one HTTP client by the
 * requests of that object. Each request builds its URL from a base and fetches it under a byte
 * cap; images come back as raw bytes, while the app list goes through parse_apps. Failures travel
 * back as FetchError values, never as a partial list.
 */
#include "services/game_icons/steam.h"

#include <fmt/format.h>

#include <cstdlib>

#include "core/json/strict.h"
#include "core/steam/list.h"
#include "services/game_icons/cache.h"
#include "services/update/policy.h"

namespace services::game_icons {

namespace {

constexpr char kWebApi[] = "https://api.steampowered.com";
constexpr char kCommunityCdn[] = "https://cdn.cloudflare.steamstatic.com";
constexpr char kStoreCdn[] = "https://store.cloudflare.steamstatic.com";

FetchError unexpected(std::string_view what) {
  return FetchError{fmt::format("unexpected answer from Steam: {}", what)};
}

// The words used in type errors: an array is a "sequence", and what is left after the other tests,
// an object, is a "map".
const char* type_name(const qlm_core::json::Value& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "boolean";
  if (v.is_number()) return "number";
  if (v.is_string()) return "string";
  if (v.is_array()) return "sequence";
  return "map";
}

std::string wrong_type(const qlm_core::json::Value& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", type_name(v), expected);
}

}  // namespace

Bases Bases::public_steam() {
  return {kWebApi, kCommunityCdn, kStoreCdn};
}

Bases Bases::all(const std::string& base) {
  return {base, base, base};
}

// An unset or empty variable means the public addresses. A value that is not a loopback base is an
// error rather than a silent fall back to them.
qlm_core::Result<Bases, FetchError> Bases::from_env() {
  const char* value = std::getenv("QLM_STEAM_ICONS_BASE");
  if (!value || !*value) return public_steam();
  std::string base(value);
  if (!qlm_core::steam::is_loopback_base(base)) {
    return FetchError{"QLM_STEAM_ICONS_BASE must be an http://127.0.0.1:<port> (loopback) address"};
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Trailing slashes are gone by now, because the URL builders add their own: a base ending in
  // ":8080//" has become one ending in ":8080".
  return all(base);
}

std::string user_agent() {
  return update::user_agent(TARVIK_VERSION);
}

qlm_core::Result<std::shared_ptr<Steam>, FetchError> Steam::make() {
  auto bases = Bases::from_env();
  if (!bases) return std::move(bases).error();
  auto client = std::make_shared<update::download::Client>();
  client->user_agent = user_agent();
  return std::make_shared<Steam>(std::move(*bases), std::move(client));
}

Steam::Steam(Bases bases, std::shared_ptr<const update::download::Client> client)
    : bases_(std::move(bases)), client_(std::move(client)) {}

// The ids are taken by value so that they live in the coroutine's frame and do not depend on the
// caller's vector across the download.
asio::awaitable<qlm_core::Result<std::vector<App>, FetchError>> Steam::apps(
    std::vector<std::uint32_t> ids) {
  std::string url = apps_url(bases_.web_api, ids);
  auto body = co_await update::download::fetch_limited(client_, std::move(url), kAppsCap);
  if (!body) co_return std::move(body).error();
  // parse_apps only views the body, but the apps it returns own their strings, so nothing refers
  // to the body once this coroutine ends.
  co_return parse_apps(*body);
}

asio::awaitable<qlm_core::Result<std::string, FetchError>> Steam::icon(std::uint32_t app_id,
                                                                       std::string hash) {
  std::string url = fmt::format("{}/steamcommunity/public/images/apps/{}/{}.jpg",
                                bases_.community_cdn, app_id, hash);
  co_return co_await update::download::fetch_limited(client_, std::move(url), kImageCap);
}

asio::awaitable<qlm_core::Result<std::string, FetchError>> Steam::vac_badge() {
  std::string url = bases_.store_cdn + "/public/images/v6/ico/ico_vac.png";
  co_return co_await update::download::fetch_limited(client_, std::move(url), kImageCap);
}

std::string apps_url(std::string_view base, const std::vector<std::uint32_t>& ids) {
  std::string query;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) query += '&';
    // %5B and %5D are the percent-encoded square brackets of an array parameter; the index inside
    // them counts from 0 without gaps.
    query += fmt::format("appids%5B{}%5D={}", i, ids[i]);
  }
  return fmt::format("{}/ICommunityService/GetApps/v1/?{}", base, query);
}

// A wrong shape anywhere refuses the whole answer, while an app that merely has no usable icon is
// left out.
qlm_core::Result<std::vector<App>, FetchError> parse_apps(std::string_view bytes) {
  auto parsed = qlm_core::json::parse(bytes);
  if (!parsed) return unexpected(parsed.error().text());
  const auto& root = *parsed;
  if (!root.is_object()) return unexpected(wrong_type(root, "struct Answer"));
  auto response = root.find("response");
  if (response == root.end()) return unexpected("missing field `response`");
  if (!response->is_object()) return unexpected(wrong_type(*response, "struct Response"));
  std::vector<App> out;
  auto apps = response->find("apps");
  // An answer without `apps` is valid and gives an empty list.
  if (apps == response->end()) return out;
  if (!apps->is_array()) return unexpected(wrong_type(*apps, "a sequence"));
  for (const auto& app : *apps) {
    if (!app.is_object()) return unexpected(wrong_type(app, "struct App"));
    auto id = app.find("appid");
    if (id == app.end()) return unexpected("missing field `appid`");
    // The unsigned test comes first, so a negative or fractional number is never converted. An id
    // of 4294967296 is one past the range and is refused, which keeps the narrowing cast below
    // exact.
    if (!id->is_number_unsigned() || id->get<std::uint64_t>() > UINT32_MAX) {
      return unexpected(wrong_type(*id, "u32"));
    }
    auto icon = app.find("icon");
    // The appid has been checked by now, so a bad one fails the answer even for an app that has no
    // icon.
    if (icon == app.end() || icon->is_null()) continue;
    if (!icon->is_string()) return unexpected(wrong_type(*icon, "a string"));
    auto text = icon->get<std::string>();
    // The hash becomes part of the download URL and of the icon's path on disk, so text of another
    // form must not get past this point.
    if (!is_icon_hash(text)) continue;
    out.push_back(App{static_cast<std::uint32_t>(id->get<std::uint64_t>()), std::move(text)});
  }
  return out;
}

}  // namespace services::game_icons
