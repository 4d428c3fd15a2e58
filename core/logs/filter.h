#pragma once

#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/logs/notify.h"

namespace qlm_core::logs::listener {

// An IPv4-mapped IPv6 address as the IPv4 address; everything else unchanged.
asio::ip::address canonical(const asio::ip::address& ip);
asio::ip::udp::endpoint canonical(const asio::ip::udp::endpoint& addr);
// "192.0.2.7:27015" or "[2001:db8::1]:27015".
std::string address_text(const asio::ip::udp::endpoint& addr);

// Which servers may send logs and which secret each must present. Shared between the
// application, which edits it at any time, and the listener's tasks.
class Filter {
 public:
  static constexpr std::size_t kMaxKeepaliveAddrs = 1024;

  Filter() = default;
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  // Replaces the server tables with (address, server key) pairs, then raises changed().
  void set_servers(const std::vector<std::pair<asio::ip::udp::endpoint, std::string>>& servers);
  // Stores the trimmed secret under the key; an absent or blank secret removes it.
  void set_secret(const std::string& server, const std::optional<std::string>& secret);
  // The exact server addresses, at most kMaxKeepaliveAddrs of them.
  std::vector<asio::ip::udp::endpoint> allowed_addrs() const;
  bool allows_ip(const asio::ip::address& ip) const;

  // The server key a datagram from sender carrying secret is attributed to, or nullopt
  // when it is not accepted. The sender is in canonical form.
  std::optional<std::string> accept(const asio::ip::udp::endpoint& sender,
                                    const std::optional<std::string>& secret) const;

  // Raised each time the server tables are replaced.
  Notify& changed() { return changed_; }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<asio::ip::udp::endpoint, std::string> by_addr_;
  std::unordered_map<asio::ip::address, std::vector<std::string>> by_ip_;
  std::unordered_map<std::string, std::string> secrets_;
  Notify changed_;
};

}  // namespace qlm_core::logs::listener
