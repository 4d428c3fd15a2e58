/*
 * Fetches over HTTP in two ways: fetch_limited reads a small body into memory, and run_blocking
 * streams a package of known size into a file, with run wrapping it for coroutines. One Download
 * object lives across both tries of a package. Its attempt starts the stream, whose head goes to
 * accept and whose chunks go to take; these refuse by storing an Attempt in outcome_ and returning
 * false. attempt then turns that, or the way the stream ended, into the kind on which run_blocking
 * decides. on_disk_ carries the resume position between tries and must match the file's write
 * offset.
 */
#include "services/update/download.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "core/runtime/blocking.h"
#include "persist/files.h"
#include "services/update/log.h"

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
  // Bounds the whole exchange. Download::attempt sets head and idle timeouts instead, so a large
  // package is not held to this limit.
  limits.total = client->request_timeout;
  limits.max_body = cap;
  limits.user_agent = client->user_agent;
  limits.redirect = client->redirect;
  // The status decides outside 2xx; an error page's body is never needed.
  limits.error_body = false;
  auto fetched = co_await qlm_core::master::http_fetch(std::move(url), std::move(limits));
  if (!fetched) co_return FetchError{describe(fetched.error())};
  if (fetched->status < 200 || fetched->status > 299) {
    co_return FetchError{fmt::format("HTTP {}", fetched->status)};
  }
  co_return std::move(fetched->body);
}

namespace {

using qlm_core::master::StreamEnd;
using qlm_core::master::StreamHead;

std::string io_text(int error) {
  return persist::io_kind_text(std::error_code(error, std::generic_category()));
}

// Takes the number by value, so errno is read before formatting can change it.
std::string write_error(int error) {
  return fmt::format("cannot write the download: {}", io_text(error));
}

// Visible ASCII characters and tabs only.
bool visible(std::string_view text) {
  for (unsigned char c : text) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

// Parses a decimal length with an optional leading plus: "+12" gives 12, while "", "+", "-1" and
// "12 " give nullopt. accept treats nullopt as no announced length, so a malformed header does not
// fail the download there.
std::optional<std::uint64_t> length_value(const std::optional<std::string>& header) {
  if (!header || !visible(*header)) return std::nullopt;
  std::string_view text = *header;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tests before multiplying, so value never wraps. At 1844674407370955161 a next digit 5 gives
    // exactly UINT64_MAX and passes; a 6 lowers the bound to 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - static_cast<unsigned>(c - '0')) / 10) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

// Retry means a second try may help, Final that it is not worth one. run_blocking treats a Retry
// from the second try as a failure.
struct Attempt {
  enum class Kind { Complete, Retry, Final, Cancelled } kind = Kind::Final;
  std::string error;
};

// Keeps references to the caller's objects, which must outlive it, and borrows the descriptor:
// run_blocking opens and closes it.
class Download {
 public:
  Download(const Client& client, const std::string& url, int fd, const Progress& progress,
           const CancelReceiver& cancel, std::uint64_t expected, const Timing& timing)
      : client_(client),
        url_(url),
        fd_(fd),
        progress_(progress),
        cancel_(cancel),
        expected_(expected),
        timing_(timing) {}

  Attempt attempt() {
    if (cancel_.cancelled()) return {Attempt::Kind::Cancelled, {}};
    // A refusal left from the first try would otherwise be returned as the result of the second.
    outcome_.reset();
    qlm_core::master::HttpLimits limits;
    limits.connect_timeout = client_.connect_timeout;
    limits.user_agent = client_.user_agent;
    limits.redirect = client_.redirect;
    qlm_core::master::StreamSink sink;
    // With nothing written yet, the whole file is requested without a range.
    if (on_disk_ > 0) sink.range_from = on_disk_;
    sink.head_timeout = timing_.answer;
    sink.idle_timeout = timing_.chunk;
    sink.on_head = [this](const StreamHead& head) { return accept(head); };
    sink.on_chunk = [this](std::string_view chunk) { return take(chunk); };
    auto ended = qlm_core::master::http_stream_blocking(url_, limits, sink, cancel_.flag());
    // Checked ahead of the stream's own result, because a callback that returned false knows the
    // precise reason, such as a full disk or an HTTP status.
    if (outcome_) return *outcome_;
    if (!ended) {
      // A refused redirect is not tried again; other client failures, timeouts included, are.
      const bool redirect = ended.error().kind == qlm_core::master::HttpFailure::Redirect;
      return {redirect ? Attempt::Kind::Final : Attempt::Kind::Retry, describe(ended.error())};
    }
    switch (*ended) {
      case StreamEnd::Aborted:
        return {Attempt::Kind::Cancelled, {}};
      case StreamEnd::HeadTimeout:
        return {Attempt::Kind::Retry, "the server did not answer in time"};
      case StreamEnd::Stalled:
        return {Attempt::Kind::Retry, "the download stalled"};
      case StreamEnd::Stopped:
        return {Attempt::Kind::Final, "the download stopped"};
      case StreamEnd::Complete:
        break;
    }
    progress_(on_disk_, expected_);
    // A cleanly ended stream can still be short: 700 of 1000 bytes gives Retry, and the next try
    // asks for the range from 700.
    if (on_disk_ == expected_) return {Attempt::Kind::Complete, {}};
    return {Attempt::Kind::Retry,
            fmt::format("the download ended early ({} of {} bytes)", on_disk_, expected_)};
  }

  std::uint64_t on_disk() const { return on_disk_; }

 private:
  // Returns false so that a callback can store its verdict and end the stream in one statement.
  bool stop(Attempt::Kind kind, std::string error) {
    outcome_ = Attempt{kind, std::move(error)};
    return false;
  }

  bool accept(const StreamHead& head) {
    if (head.status == 206) {
      const std::string start = fmt::format("bytes {}-", on_disk_);
      // The range must begin exactly where the file ends, or the bytes would be joined at the
      // wrong place. At 500 bytes on disk "bytes 500-999/1000" passes and "bytes 0-999/1000" does
      // not. A 206 with nothing on disk is refused too, as no range was requested.
      if (on_disk_ == 0 || !head.content_range || !visible(*head.content_range) ||
          !head.content_range->starts_with(start)) {
        return stop(Attempt::Kind::Retry, "HTTP 206");
      }
      log::line(fmt::format("resuming at {} bytes", on_disk_));
    } else if (head.status == 200) {
      if (on_disk_ > 0) log::line("the server does not resume downloads; starting again");
      int rc;
      do {
        rc = ::ftruncate(fd_, 0);
      } while (rc != 0 && errno == EINTR);
      // Both calls are needed: ftruncate leaves the write offset where it was, so without the seek
      // new data would land after a gap of zeros.
      if (rc != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
        return stop(Attempt::Kind::Final, write_error(errno));
      }
      on_disk_ = 0;
    } else if (head.status >= 500 && head.status <= 599) {
      return stop(Attempt::Kind::Retry, fmt::format("HTTP {}", head.status));
    } else {
      return stop(Attempt::Kind::Final, fmt::format("HTTP {}", head.status));
    }
    // take keeps on_disk_ at or below expected_, so this cannot wrap. For a 1000-byte package
    // resumed at 400, the announced length must be 600.
    const std::uint64_t remaining = expected_ - on_disk_;
    if (auto announced = length_value(head.content_length); announced && *announced != remaining) {
      return stop(
          Attempt::Kind::Final,
          fmt::format("the server sends {} bytes, the release says {}", *announced, remaining));
    }
    // After a restart from 0 the reported count goes backwards.
    progress_(on_disk_, expected_);
    return true;
  }

  bool take(std::string_view chunk) {
    // Tested before writing, so the file never grows past the expected size even when no length
    // was announced.
    if (on_disk_ + chunk.size() > expected_) {
      return stop(Attempt::Kind::Final, "the download is larger than the release says");
    }
    while (!chunk.empty()) {
      auto n = ::write(fd_, chunk.data(), chunk.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return stop(Attempt::Kind::Final, write_error(errno));
      }
      chunk.remove_prefix(static_cast<std::size_t>(n));
      // write may accept part of a chunk, so the count follows what it took and the loop sends the
      // rest.
      on_disk_ += static_cast<std::uint64_t>(n);
    }
    // Every chunk is reported: a burst followed by a stall must show what is on disk. The
    // receiver coalesces the reports into its frames.
    progress_(on_disk_, expected_);
    return true;
  }

  const Client& client_;
  const std::string& url_;
  int fd_;
  const Progress& progress_;
  const CancelReceiver& cancel_;
  std::uint64_t expected_;
  const Timing& timing_;
  std::uint64_t on_disk_ = 0;
  std::optional<Attempt> outcome_;
};

}  // namespace

RunResult run_blocking(const Client& client, const std::string& url,
                       const std::filesystem::path& part, const Progress& progress,
                       const CancelReceiver& cancel, std::uint64_t expected, std::uint64_t max_size,
                       const Timing& timing) {
  using Kind = RunResult::Kind;
  // Checked before the open, which would truncate an existing file.
  if (expected < 1 || expected > max_size) {
    return {Kind::Failed, fmt::format("the package size ({} bytes) is not plausible", expected)};
  }
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return {Kind::Failed, write_error(errno)};
  Download download(client, url, fd, progress, cancel, expected, timing);
  RunResult result;
  for (int attempt = 0;; ++attempt) {
    Attempt outcome = download.attempt();
    if (outcome.kind == Attempt::Kind::Complete) {
      // Done is reported after fsync succeeds, so a write error that surfaces late still fails the
      // download.
      result = ::fsync(fd) == 0 ? RunResult{Kind::Done, {}}
                                : RunResult{Kind::Failed, write_error(errno)};
      break;
    }
    if (outcome.kind == Attempt::Kind::Cancelled) {
      result = {Kind::Cancelled, {}};
      break;
    }
    // Just the first try can lead to another, so there are at most two requests. The descriptor
    // stays open between them, with its offset at the end of the written bytes.
    if (outcome.kind == Attempt::Kind::Retry && attempt == 0) {
      log::line(fmt::format("download interrupted at {} of {} bytes ({}); trying once more",
                            download.on_disk(), expected, outcome.error));
      // The pause doubles as a cancel check and ends early when the flag turns true.
      if (cancel.wait_for(timing.retry_pause)) {
        result = {Kind::Cancelled, {}};
        break;
      }
      continue;
    }
    result = {Kind::Failed, outcome.error};
    break;
  }
  ::close(fd);
  return result;
}

asio::awaitable<RunResult> run(std::shared_ptr<const Client> client, std::string url,
                               std::filesystem::path part, Progress progress, CancelReceiver cancel,
                               std::uint64_t expected, std::uint64_t max_size, Timing timing) {
  // The callable owns copies of the arguments, since run_blocking and Download work through
  // references; the shared pointer keeps the client alive for the whole transfer.
  auto call = [client, url = std::move(url), part = std::move(part), progress = std::move(progress),
               cancel, expected, max_size, timing] {
    return run_blocking(*client, url, part, progress, cancel, expected, max_size, timing);
  };
  // A download can stall for as long as its limits allow: never on the blocking pool.
  co_return co_await qlm_core::runtime::transfer(std::move(call));
}

}  // namespace services::update::download
