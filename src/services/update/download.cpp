#include "services/update/download.h"

#include <fmt/format.h>

namespace services::update::download {

using qlm_core::master::HttpFailure;

std::string describe(const qlm_core::master::HttpFailed& failed) {
  switch (failed.kind) {
    case HttpFailure::Timeout:
      return "the server did not answer in time";
    case HttpFailure::Connect:
      return "could not connect to the download server";
    case HttpFailure::Redirect:
      return "the download was redirected somewhere updates may not come from";
    case HttpFailure::TooLarge:
      return "the file is larger than expected";
    default:
      return failed.message;
  }
}

asio::awaitable<qlm_core::Result<std::string, FetchError>> fetch_limited(
    std::shared_ptr<const Client> client, std::string url, std::uint64_t cap) {
  qlm_core::master::HttpLimits limits;
  limits.connect_timeout = client->connect_timeout;
  limits.total = client->request_timeout;
  limits.max_body = cap;
  limits.user_agent = client->user_agent;
  auto fetched = co_await qlm_core::master::http_fetch(std::move(url), std::move(limits));
  if (!fetched) co_return FetchError{describe(fetched.error())};
  if (fetched->status < 200 || fetched->status > 299) {
    co_return FetchError{fmt::format("HTTP {}", fetched->status)};
  }
  co_return std::move(fetched->body);
}

}  // namespace services::update::download
