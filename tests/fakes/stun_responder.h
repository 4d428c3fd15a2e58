#pragma once

#include <asio/ip/udp.hpp>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace fakes {

// A STUN server for a gateway under test: answers every binding request with the
// sender's own address as MAPPED-ADDRESS (no NAT in between), from the address it was
// asked at, change requests included. Counts the requests it answered.
class StunResponder {
 public:
  explicit StunResponder(const std::string& host = "127.0.0.1", std::uint16_t port = 0);
  ~StunResponder();
  StunResponder(const StunResponder&) = delete;
  StunResponder& operator=(const StunResponder&) = delete;

  asio::ip::udp::endpoint local() const { return local_; }
  int answered() const { return answered_.load(); }

 private:
  void serve();

  int fd_ = -1;
  asio::ip::udp::endpoint local_;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::thread thread_;
};

}  // namespace fakes
