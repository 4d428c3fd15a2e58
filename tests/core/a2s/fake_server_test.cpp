#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "core/a2s/protocol.h"
#include "fakes/a2s_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The farm stands for servers elsewhere: a reply's delay runs from the request's arrival,
// however long the fake's thread takes to get to it.
TEST(FakeA2sServer, DelayCountsFromArrivalNotFromWhenTheThreadGetsToIt) {
  asio::io_context io;
  auto guard = asio::make_work_guard(io);
  fakes::A2sServerConfig cfg;
  cfg.challenge = false;
  cfg.delay = 200ms;
  fakes::A2sServer server(io, cfg);
  ASSERT_TRUE(server.ok()) << server.bind_error();
  std::thread runner([&] { io.run(); });

  // The fake's only thread is busy for 300 ms from before the request arrives.
  std::promise<void> busy;
  asio::post(io, [&] {
    busy.set_value();
    std::this_thread::sleep_for(300ms);
  });
  busy.get_future().wait();

  asio::io_context client_io;
  asio::ip::udp::socket client(client_io, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
  const auto sent = Clock::now();
  client.send_to(asio::buffer(qlm_core::a2s::info_request(std::nullopt)), server.endpoint());
  std::uint8_t reply[1400];
  client.receive(asio::buffer(reply));
  const auto waited = Clock::now() - sent;

  // Counted from when the thread read it, the reply would come 500 ms after the request.
  EXPECT_GE(waited, 200ms);
  EXPECT_LT(waited, 450ms);
  guard.reset();
  io.stop();
  runner.join();
}

}  // namespace
