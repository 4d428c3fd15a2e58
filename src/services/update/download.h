#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/master/http.h"
#include "core/result.h"

namespace services::update::download {

// The settings of one HTTPS client. Each user (the updater, the game icon fetcher) holds its
// own and shares it between its requests.
struct Client {
  std::chrono::milliseconds connect_timeout{10000};
  // From connecting to the last body byte.
  std::chrono::milliseconds request_timeout{15000};
  std::string user_agent;
};

// A failed fetch, as one short English sentence without any address in it.
struct FetchError {
  std::string text;
  bool operator==(const FetchError&) const = default;
};

// One short sentence for a failure of the HTTP client: "the server did not answer in
// time", "could not connect to the download server", "the download was redirected
// somewhere updates may not come from", or the client's own text without the address.
std::string describe(const qlm_core::master::HttpFailed& failed);

// A small document read whole into memory under a byte cap (the body may be exactly `cap`
// bytes long). Fails with "HTTP {status}" outside 2xx, "the file is larger than expected"
// when the announced or received length passes the cap, or describe's text.
asio::awaitable<qlm_core::Result<std::string, FetchError>> fetch_limited(
    std::shared_ptr<const Client> client, std::string url, std::uint64_t cap);

}  // namespace services::update::download
