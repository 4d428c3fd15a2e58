/*
 * Downloads a package from a fake server into a .part file and checks the retry rules: one second
 * attempt, resumed where the first one ended if the server allows it. The fixture's download()
 * blocks until the run ends and collects progress reports, while the server keeps the requests it
 * got, so a test can compare result, file, reports and ranges. Replies, timing and the cancel
 * receiver must be set before download() is called. The cancel test works from a second thread,
 * which is why the reports are guarded by a mutex.
 */
#include "services/update/download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "core/master/run.h"
#include "fakes/http_server.h"
#include "fakes/temp_folder.h"

namespace {

using fakes::HttpReply;
using fakes::HttpRequest;
using fakes::HttpServer;
using services::update::CancelReceiver;
using services::update::CancelSender;
using services::update::download::kMaxPackage;
using services::update::download::RunResult;
using services::update::download::Timing;
using namespace std::chrono_literals;
using Kind = RunResult::Kind;

// Because 7 and 26 share no factor, the letters (a, h, o, v, c, ...) repeat only after 26 bytes. A
// piece written one byte off therefore shows up when the file is compared, which a constant filler
// would hide.
std::string payload(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

class ReleaseDownload : public ::testing::Test {
 protected:
  RunResult download(std::uint64_t expected, const std::string& path = "/pkg.zip") {
    services::update::download::Client client;
    client.user_agent = "Tarvik/test (linux)";
    return services::update::download::run_blocking(
        client, server.url(path), dir / "pkg.zip.part",
        [this](std::uint64_t done, std::uint64_t total) {
          // The cancel test reads reports from another thread while the download is running.
          std::lock_guard lock(mutex);
          reports.emplace_back(done, total);
        },
        cancel, expected, kMaxPackage, timing);
  }
  std::string part() { return dir.read("pkg.zip.part"); }
  // One entry per request in order of arrival; a request without the header gives an empty string.
  std::vector<std::string> ranges() {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.header("Range"));
    return out;
  }

  HttpServer server;
  fakes::TempFolder dir;
  CancelReceiver cancel;
  // The last value is the pause before the second attempt. The short times keep the failing cases
  // quick; tests that must not run into a timeout raise them.
  Timing timing{300ms, 300ms, 20ms};
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  const std::string body = payload(1000000);
};

// The first answer drops after 300,000 bytes; the second carries the rest.
HttpReply dropped(const std::string& body, std::size_t at) {
  HttpReply r;
  r.body = body.substr(0, at);
  // Announcing the full length while sending less makes the client see a broken transfer and not a
  // short file.
  r.announced = body.size();
  return r;
}

TEST_F(ReleaseDownload, ADroppedDownloadResumesAtTheRightByte) {
  int calls = 0;
  server.on_any([&](const HttpRequest& req) -> std::optional<HttpReply> {
    if (calls++ == 0) return dropped(body, 300000);
    HttpReply r;
    r.status = 206;
    // Both ends of a Content-Range count: 300000-999999 is 700,000 bytes, which with the first
    // 300,000 makes 1,000,000.
    r.headers = {{"Content-Range", "bytes 300000-999999/1000000"}};
    r.body = body.substr(300000);
    EXPECT_EQ(req.header("Range"), "bytes=300000-");
    return r;
  });
  // Old content must not be taken for progress: the first request is expected without a range, and
  // the finished file must equal the body.
  dir.write("pkg.zip.part", "stale bytes of an earlier run");
  EXPECT_EQ(download(body.size()), (RunResult{Kind::Done, ""}));
  EXPECT_EQ(part(), body);
  EXPECT_EQ(ranges(), (std::vector<std::string>{"", "bytes=300000-"}));
  // Fatal on failure, since front() and back() below need a list that is not empty.
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports.front(), std::make_pair(std::uint64_t{0}, std::uint64_t{1000000}));
  EXPECT_EQ(reports.back(), std::make_pair(std::uint64_t{1000000}, std::uint64_t{1000000}));
  EXPECT_NE(std::find(reports.begin(), reports.end(),
                      std::make_pair(std::uint64_t{300000}, std::uint64_t{1000000})),
            reports.end());
}

// The second answer is a 200 with the whole body. Appending it to the 300,000 bytes already there
// would give 1,300,000, so the file has to be started over.
TEST_F(ReleaseDownload, AServerThatIgnoresRangesStartsAgainAtZero) {
  int calls = 0;
  server.on_any([&](const HttpRequest&) -> std::optional<HttpReply> {
    if (calls++ == 0) return dropped(body, 300000);
    HttpReply r;
    r.body = body;
    return r;
  });
  EXPECT_EQ(download(body.size()), (RunResult{Kind::Done, ""}));
  EXPECT_EQ(part(), body);
  // Skips the first report, which is 0 as well, to find the one made by the second attempt.
  auto restart = std::find(reports.begin() + 1, reports.end(),
                           std::make_pair(std::uint64_t{0}, std::uint64_t{1000000}));
  EXPECT_NE(restart, reports.end()) << "the second attempt reports 0 first";
}

TEST_F(ReleaseDownload, ASecondInterruptionEndsTheRun) {
  server.on("/pkg.zip", dropped(body, 100000));
  server.on_any([&](const HttpRequest& req) -> std::optional<HttpReply> {
    // Returning nothing hands the request over to the reply registered for its path, here the
    // dropped one.
    if (req.header("Range").empty()) return std::nullopt;
    HttpReply r;
    r.status = 206;
    r.headers = {{"Content-Range", "bytes 100000-999999/1000000"}};
    // The second attempt gains 1,000 of the 900,000 bytes announced. Progress does not earn a
    // third attempt.
    r.body = body.substr(100000, 1000);
    r.announced = 900000;
    return r;
  });
  auto r = download(body.size());
  EXPECT_EQ(r.kind, Kind::Failed);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(ReleaseDownload, StatusesAreRetriedOnlyWhenTheyMayPass) {
  int calls = 0;
  server.on_any([&](const HttpRequest&) -> std::optional<HttpReply> {
    HttpReply r;
    // The first request gets 503, which may pass, and the next one 200.
    r.status = calls++ == 0 ? 503 : 200;
    r.body = r.status == 200 ? body : "busy";
    return r;
  });
  EXPECT_EQ(download(body.size()).kind, Kind::Done);
  EXPECT_EQ(calls, 2);

  // Removes the catch-all handler, which would otherwise answer the paths registered below.
  server.on_any(nullptr);
  server.on("/gone", HttpReply::json("no", 404));
  EXPECT_EQ(download(body.size(), "/gone"), (RunResult{Kind::Failed, "HTTP 404"}));
  // A 206 to a request without a range is retried, then reported.
  HttpReply odd;
  odd.status = 206;
  odd.body = body;
  server.on("/odd", odd);
  // The server still holds the requests of the earlier downloads, so the new ones are counted as a
  // difference.
  const auto before = server.requests().size();
  EXPECT_EQ(download(body.size(), "/odd"), (RunResult{Kind::Failed, "HTTP 206"}));
  EXPECT_EQ(server.requests().size() - before, 2u);
}

TEST_F(ReleaseDownload, LengthsAreCheckedAgainstTheRelease) {
  HttpReply wrong;
  wrong.body = body;
  // The announced 1,000,005 bytes contradict the expected size, which the error text names
  // alongside it.
  wrong.announced = body.size() + 5;
  server.on("/wrong", wrong);
  EXPECT_EQ(download(body.size(), "/wrong"),
            (RunResult{Kind::Failed, "the server sends 1000005 bytes, the release says 1000000"}));

  HttpReply longer;
  longer.body = body + "x";
  // A chunked reply announces no length, so the extra byte can be noticed only while counting. 244
  // chunks of 4096 make 999,424 bytes; the last one, of 577, crosses the limit.
  longer.framing = HttpReply::Framing::Chunked;
  longer.chunk_size = 4096;
  server.on("/long", longer);
  EXPECT_EQ(download(body.size(), "/long"),
            (RunResult{Kind::Failed, "the download is larger than the release says"}));
  EXPECT_LE(part().size(), body.size()) << "the chunk that crosses the size is not written";
  // What was written before the refusal must still be an exact beginning of the body.
  EXPECT_EQ(part(), body.substr(0, part().size()));

  int calls = 0;
  server.on_any([&](const HttpRequest&) -> std::optional<HttpReply> {
    if (calls++ == 0) return dropped(body, 1000);
    HttpReply r;
    r.status = 206;
    // After 1,000 bytes the resume has to start at 1000. This range starts at 999, and appending
    // it would repeat one byte, so the 206 is refused.
    r.headers = {{"Content-Range", "bytes 999-999999/1000000"}};
    r.body = body.substr(999);
    return r;
  });
  EXPECT_EQ(download(body.size(), "/any"), (RunResult{Kind::Failed, "HTTP 206"}));
}

TEST_F(ReleaseDownload, ImplausibleSizesFailBeforeAnyRequest) {
  EXPECT_EQ(download(0), (RunResult{Kind::Failed, "the package size (0 bytes) is not plausible"}));
  // One byte past the cap of 209,715,200 bytes, which is 200 MiB.
  EXPECT_EQ(download(kMaxPackage + 1),
            (RunResult{Kind::Failed, "the package size (209715201 bytes) is not plausible"}));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(dir.exists("pkg.zip.part"));
}

TEST_F(ReleaseDownload, AStallIsRetriedOnce) {
  HttpReply stall;
  stall.body = body;
  // Sends 5,000 bytes and then keeps silent. The second attempt asks for the rest, gets the same
  // reply and stalls again, which ends the run.
  stall.stall_after = 5000;
  server.on("/pkg.zip", stall);
  EXPECT_EQ(download(body.size()), (RunResult{Kind::Failed, "the download stalled"}));
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(ranges().back(), "bytes=5000-");
}

TEST_F(ReleaseDownload, CancelStopsEveryWait) {
  HttpReply stall;
  stall.body = body;
  stall.stall_after = 5000;
  server.on("/pkg.zip", stall);
  // Longer than the test should take, so the stall timeout cannot end the download before the
  // cancel does.
  timing.chunk = 60s;
  CancelSender sender(cancel);
  // Waits for the first progress report, so the cancel hits a download that is under way.
  std::thread later([&] {
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (!reports.empty()) break;
      }
      std::this_thread::sleep_for(5ms);
    }
    sender.cancel();
  });
  EXPECT_EQ(download(body.size()).kind, Kind::Cancelled);
  later.join();
  // A cancel is final: it must not be treated as an interruption that earns a second attempt.
  EXPECT_EQ(server.requests().size(), 1u);

  // Cancelled during the pause before the second attempt: no second request.
  server.on("/drop", dropped(body, 10));
  // The minute's pause leaves ample time for the cancel to arrive before a second request could be
  // sent.
  timing = Timing{300ms, 300ms, 60s};
  // The old receiver has already been cancelled, so this half needs a new one, put in place before
  // its sender is made.
  CancelReceiver fresh;
  cancel = fresh;
  CancelSender second(cancel);
  const auto before = server.requests().size();
  // Cancels once the first request has reached the server: from then on the download is in
  // that request or in the minute's pause after its drop, never before it.
  std::atomic<bool> returned{false};
  // The returned flag lets this loop end even if the download comes back without sending a
  // request; otherwise join() would wait forever.
  std::thread pause([&] {
    while (server.requests().size() == before && !returned) std::this_thread::sleep_for(5ms);
    second.cancel();
  });
  EXPECT_EQ(download(body.size(), "/drop").kind, Kind::Cancelled);
  returned = true;
  pause.join();
  EXPECT_EQ(server.requests().size() - before, 1u);
}

}  // namespace
