#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/master/http.h"
#include "core/result.h"
#include "services/update/cancel.h"

namespace services::update::download {

// The settings of one HTTPS client. Each user (the updater, the game icon fetcher) holds its
// own and shares it between its requests.
struct Client {
  std::chrono::milliseconds connect_timeout{10000};
  // From connecting to the last body byte.
  std::chrono::milliseconds request_timeout{15000};
  std::string user_agent;
  // Decides every redirect when set (see qlm_core::master::HttpLimits::redirect).
  decltype(qlm_core::master::HttpLimits::redirect) redirect;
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

// How long the download waits, injectable so tests run in milliseconds.
struct Timing {
  std::chrono::milliseconds answer{30000};  // from sending to the answer's headers
  std::chrono::milliseconds chunk{30000};   // between body chunks
  std::chrono::milliseconds retry_pause{2000};
};

struct Cancelled {
  bool operator==(const Cancelled&) const = default;
};

// (bytes done, total)
using Progress = std::function<void(std::uint64_t, std::uint64_t)>;

// Downloads one release archive into `part` (created empty), checking the announced and the
// received length against `expected`, resuming once after an interruption (Range from the
// last byte written; a 200 answer starts again at 0) and stopping at once on cancel. Holds
// one chunk in memory. Fails with "cannot write the download: {}", "the download stalled",
// "HTTP {}" and the other texts of the update log. Closes the file; deletes nothing.
struct RunResult {
  enum class Kind { Done, Cancelled, Failed } kind = Kind::Failed;
  std::string error;
  bool operator==(const RunResult&) const = default;
};
asio::awaitable<RunResult> run(std::shared_ptr<const Client> client, std::string url,
                               std::filesystem::path part, Progress progress, CancelReceiver cancel,
                               std::uint64_t expected, std::uint64_t max_size, Timing timing = {});
// The same, blocking the calling thread.
RunResult run_blocking(const Client& client, const std::string& url,
                       const std::filesystem::path& part, const Progress& progress,
                       const CancelReceiver& cancel, std::uint64_t expected, std::uint64_t max_size,
                       const Timing& timing = {});

inline constexpr std::uint64_t kMaxPackage = 209715200;

}  // namespace services::update::download
