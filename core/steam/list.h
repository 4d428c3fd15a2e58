#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/result.h"
#include "core/steam/error.h"
#include "core/steam/filter.h"
#include "core/steam/servers.h"

// The Steam Web API server list (IGameServersService/GetServerList v1).
namespace qlm_core::steam {

inline constexpr char kPublicApiBase[] = "https://api.steampowered.com";
// Steam answers at most this many servers per request.
inline constexpr std::uint32_t kMaxLimit = 10000;
inline constexpr std::uint64_t kMaxBody = 16777216;

struct ServerList {
  std::vector<SteamServer> servers;
  // An answer held as many servers as asked for, so more may exist.
  bool truncated = false;
};

// True for an http:// address whose host is a loopback address: the only overrides of
// public endpoints that tests may set.
bool is_loopback_base(std::string_view base);

// The Web API base: the public one, or QLM_STEAM_API_BASE when that is an http address of
// a loopback host (tests); any other value is an error and no request may be made.
Result<std::string, SteamError> api_base_from_env();

// Lists servers: checks the key (trimmed, 32 hex digits) and the search, clamps the limit
// to 1..10000 and the connect time-out to 1 ms..60 s, and asks again for non-empty and
// empty servers separately when a 10000-server answer came back full. The region of the
// filter is applied to the answer. Error texts never hold the key. The filter is taken by
// value: the operation starts only when awaited.
asio::awaitable<Result<ServerList, SteamError>> list_servers(std::chrono::milliseconds timeout,
                                                             std::string base, std::string key,
                                                             ServerFilter filter,
                                                             std::uint32_t limit);

// One request with a finished filter text.
asio::awaitable<Result<std::vector<SteamServer>, SteamError>> get_server_list(
    std::chrono::milliseconds timeout, std::string base, std::string key, std::string filter,
    std::uint32_t limit);

// The request address: base without trailing "/", the method's path and the form-encoded
// pairs key, filter and limit. Unreachable("invalid Steam API address") when it is no URL.
Result<std::string, SteamError> request_url(std::string_view base, std::string_view key,
                                            std::string_view filter, std::uint32_t limit);

// A failed GET: no response is a time-out in whole seconds rounded up, a protocol error is
// an unexpected answer, anything else means Steam could not be reached.
SteamError from_http_error(const Error& error, std::chrono::milliseconds timeout);

// Every occurrence of key replaced by "<redacted>"; an empty key changes nothing.
std::string scrub(std::string_view text, std::string_view key);
// The same applied to the text of InvalidSearch, Http, Unreachable and Unexpected.
SteamError scrub_error(SteamError error, std::string_view key);

}  // namespace qlm_core::steam
