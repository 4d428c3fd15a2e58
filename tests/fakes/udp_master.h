#pragma once

#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace fakes {

using Bytes = std::vector<std::uint8_t>;

// One master query as the fake read it.
struct MasterQuery {
  std::uint8_t region = 0;
  std::string seed;  // "0.0.0.0:0" for the first page
  std::string filter;
  Bytes bytes;  // the whole datagram
  asio::ip::udp::endpoint from;
};

// What the fake does with one query. Nothing at all is silence.
struct MasterReply {
  std::vector<Bytes> datagrams;        // from the master's own socket, in order
  std::vector<Bytes> foreign;          // sent first from another socket of the fake
  std::chrono::milliseconds delay{0};  // before anything is sent
};

// A Valve master on 127.0.0.1 (or ::1) with an ephemeral port, served from a thread of its
// own.
class UdpMaster {
 public:
  using Handler = std::function<MasterReply(const MasterQuery&)>;

  explicit UdpMaster(bool ipv6 = false);
  ~UdpMaster();
  UdpMaster(const UdpMaster&) = delete;
  UdpMaster& operator=(const UdpMaster&) = delete;

  std::uint16_t port() const;
  std::string address() const;  // "127.0.0.1:{port}" or "[::1]:{port}"

  // Replies scripted per query; the default is silence.
  void on_query(Handler handler);
  // Serves the list in pages of per_page addresses: a query's seed picks the page after it,
  // and the last page carries the end marker.
  void serve(std::vector<asio::ip::udp::endpoint> servers, std::size_t per_page = 340);

  std::vector<MasterQuery> queries() const;

  // A reply datagram: header, the addresses, and the end marker when asked for.
  static Bytes page(std::span<const asio::ip::udp::endpoint> servers, bool end);
  // n distinct addresses 127.x.y.z:27015 from a start index.
  static std::vector<asio::ip::udp::endpoint> addresses(std::size_t n, std::size_t from = 0);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fakes
