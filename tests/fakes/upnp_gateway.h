#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

// An Internet gateway device on 127.0.0.1: serves its description over HTTP and answers the
// SOAP actions GetExternalIPAddress, AddPortMapping, AddAnyPortMapping and DeletePortMapping
// with scripted replies. Records every action with its arguments.
class UpnpGateway {
 public:
  struct Reply {
    int error = 0;                       // UPnP error code; 0 answers with success
    std::string value;                   // the external address or the granted port, for success
    std::chrono::milliseconds stall{0};  // hold the connection this long, then close it unanswered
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

  // Replies used in order for an action; once used up, the action's default answers.
  void script(const std::string& action, Reply reply);
  void set_default(const std::string& action, Reply reply);
  // Stalls the description request this long before closing the connection.
  void stall_description(std::chrono::milliseconds stall);

  std::vector<Call> calls() const;
  std::vector<Call> calls(const std::string& action) const;

 private:
  struct Request {
    std::string method, path, soap_action, body;
  };
  void accept_next();
  void serve(asio::ip::tcp::socket socket);
  void answer(asio::ip::tcp::socket& socket, const Request& request, std::string& response,
              std::chrono::milliseconds& stall);
  Reply next_reply(const std::string& action);

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<Reply>> scripts_;
  std::map<std::string, Reply> defaults_;
  std::chrono::milliseconds description_stall_{0};
  std::vector<Call> calls_;
};

}  // namespace fakes
