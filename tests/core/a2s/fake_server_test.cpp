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

// The farm stands for servers elsewhere: a reply's delay runs from the request's arrival,
// however long the fake's thread takes to get to it.
TEST(FakeA2sServer, DelayCountsFromArrivalNotFromWhenTheThreadGetsToIt) {
  asio::io_context io;
  auto guard = asio::make_work_guard(io);
  fakes::A2sServerConfig cfg;
  cfg.challenge = false;
  cfg.delay = 600ms;
  fakes::A2sServer server(io, cfg);
  ASSERT_TRUE(server.ok()) << server.bind_error();
  std::thread runner([&] { io.run(); });

  // The fake's only thread is busy from before the request arrives until a delay after it
  // was sent; the moment it is free again is taken on the fake's own clock. On loopback
  // the kernel stamps the datagram while send_to runs, so it arrives before the thread is
  // freed however the threads are scheduled.
  std::promise<void> busy;
  std::promise<void> sent;
  std::chrono::system_clock::time_point freed;
  asio::post(io, [&] {
    busy.set_value();
    sent.get_future().wait();
    std::this_thread::sleep_for(cfg.delay);
    freed = std::chrono::system_clock::now();
  });
  busy.get_future().wait();

  asio::io_context client_io;
  asio::ip::udp::socket client(client_io, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
  client.send_to(asio::buffer(qlm_core::a2s::info_request(std::nullopt)), server.endpoint());
  sent.set_value();
  std::uint8_t reply[1400];
  client.receive(asio::buffer(reply));

  // Counted from when the thread read the request, the reply could leave no sooner than a
  // whole delay after the thread was freed. Counted from its arrival, it leaves with the
  // thread's next turn: a busy machine has the whole delay as slack, so no clock decides.
  const auto timings = server.reply_timings();
  ASSERT_EQ(timings.size(), 1u);
  EXPECT_GE(timings[0].replied - timings[0].arrived, cfg.delay);
  EXPECT_LT(timings[0].arrived, freed);
  EXPECT_LT(timings[0].replied, freed + cfg.delay);
  guard.reset();
  io.stop();
  runner.join();
}

}  // namespace
