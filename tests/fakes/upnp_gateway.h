#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

// An Internet gateway device on 127.0.0.1: serves its description over HTTP and answers the
// SOAP actions GetExternalIPAddress, AddPortMapping, AddAnyPortMapping and DeletePortMapping
// with scripted replies. Records every action with its arguments. It also answers SSDP
// searches sent to a port of its own on 127.0.0.1, as one device or as many. Answers can be sent
// wrongly on purpose: without end, dripped, or never.
class UpnpGateway {
 public:
  // How an answer leaves.
  enum class Send {
    Whole,      // with its length
    Stall,      // nothing at all; the connection is held until the client leaves
    Drip,       // the whole answer one byte at a time, drip_interval apart
    Endless,    // the headers, then body bytes without a length and without end
    Chunked,    // chunked, with chunks without end
    HugeChunk,  // chunked, one chunk announced as 2^60 bytes, then bytes without end
    Large,      // a body of kLargeBody bytes, its length announced
  };
  static constexpr std::uint64_t kLargeBody = 100ull << 20;

  struct Reply {
    int error = 0;                       // UPnP error code; 0 answers with success
    std::string value;                   // the external address or the granted port, for success
    std::chrono::milliseconds stall{0};  // hold the connection this long, then close it unanswered
    Send send = Send::Whole;
    std::optional<std::string> body = std::nullopt;  // sent instead of the envelope, status 200
  };
  struct Call {
    std::string action;
    std::map<std::string, std::string> args;
  };

  UpnpGateway();
  ~UpnpGateway();
  UpnpGateway(const UpnpGateway&) = delete;
  UpnpGateway& operator=(const UpnpGateway&) = delete;

  // The description URL to give discovery instead of a search.
  std::string location() const;
  std::uint16_t port() const { return port_; }
  // Where to send a search so that this gateway hears it: the SSDP group on its own port.
  asio::ip::udp::endpoint search_target() const;

  // Replies used in order for an action; once used up, the action's default answers.
  void script(const std::string& action, Reply reply);
  void set_default(const std::string& action, Reply reply);
  // Stalls the description request this long before closing the connection.
  void stall_description(std::chrono::milliseconds stall);
  // The description's text and how it is sent.
  void set_description(std::string xml, Send send = Send::Whole);
  void set_drip_interval(std::chrono::milliseconds interval);
  // Each search is answered as this many devices, each with a description address of its own.
  void set_devices(int devices);

  // A valid gateway description whose WAN connection service has this control address.
  static std::string description(const std::string& control_url = "/ctl/IPConn");

  std::vector<Call> calls() const;
  std::vector<Call> calls(const std::string& action) const;
  std::size_t searches() const;
  std::size_t description_requests() const;
  // Connections on which an answer was being sent, or held, when the client closed them.
  std::size_t hangups() const { return hangups_.load(); }
  // The most body bytes one answer sent without end got out before its client left.
  std::uint64_t most_sent() const { return most_sent_.load(); }

 private:
  struct Request {
    std::string method, path, soap_action, body;
  };
  struct Answer {
    std::string head;  // status line and headers, or the whole answer for Whole and Drip
    Send send = Send::Whole;
    std::chrono::milliseconds stall{0};
  };
  void accept_next();
  void serve(asio::ip::tcp::socket socket);
  void listen_searches();
  Answer answer(const Request& request);
  Reply next_reply(const std::string& action);

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  asio::ip::udp::socket ssdp_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<Reply>> scripts_;
  std::map<std::string, Reply> defaults_;
  std::chrono::milliseconds description_stall_{0};
  std::string description_;
  Send description_send_ = Send::Whole;
  std::chrono::milliseconds drip_interval_{1000};
  int devices_ = 1;
  std::size_t searches_ = 0;
  std::size_t description_requests_ = 0;
  std::vector<Call> calls_;
  std::atomic<std::size_t> hangups_{0};
  std::atomic<std::uint64_t> most_sent_{0};
};

}  // namespace fakes
