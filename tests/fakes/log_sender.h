#pragma once

#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fakes {

// A game server's log output: sends log datagrams in the plain, "R" and secret "S" forms
// from a chosen local port of 127.0.0.1 (0 for any), and records what comes back to that
// port (the listener's keep-alives), answering them when asked to.
class LogSender {
 public:
  explicit LogSender(std::uint16_t port = 0, const std::string& host = "127.0.0.1");
  ~LogSender();
  LogSender(const LogSender&) = delete;
  LogSender& operator=(const LogSender&) = delete;

  asio::ip::udp::endpoint local() const { return local_; }

  // FF FF FF FF "log " line
  static std::string plain(std::string_view line);
  // FF FF FF FF "R" line
  static std::string short_form(std::string_view line);
  // FF FF FF FF "S" secret line
  static std::string with_secret(std::string_view secret, std::string_view line);

  bool send_raw(std::string_view bytes, const asio::ip::udp::endpoint& to);
  bool send_plain(std::string_view line, const asio::ip::udp::endpoint& to) {
    return send_raw(plain(line), to);
  }
  bool send_short(std::string_view line, const asio::ip::udp::endpoint& to) {
    return send_raw(short_form(line), to);
  }
  bool send_secret(std::string_view secret, std::string_view line,
                   const asio::ip::udp::endpoint& to) {
    return send_raw(with_secret(secret, line), to);
  }

  // Waits up to timeout for one datagram; records it and, with answering on, replies to an
  // A2S information request with a small information answer.
  std::optional<std::string> receive(std::chrono::milliseconds timeout);
  void set_answering(bool on) { answering_ = on; }
  const std::vector<std::string>& received() const { return received_; }
  std::size_t sent() const { return sent_; }

 private:
  int fd_ = -1;
  asio::ip::udp::endpoint local_;
  bool answering_ = false;
  std::size_t sent_ = 0;
  std::vector<std::string> received_;
};

}  // namespace fakes
