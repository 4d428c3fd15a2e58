/*
 * Decides which server a log datagram belongs to, from its sender address and the secret it
 * carries. The application replaces the address tables and edits the secrets while the receive
 * task queries them, so one mutex guards all three maps. Lookups try the exact address first, then
 * the IP alone, and use the secret to choose between servers that share an IP. Table keys are in
 * canonical form, so senders must be converted before they are looked up.
 */
#include "core/logs/filter.h"

#include "core/logs/text.h"

#include <fmt/format.h>

#include <algorithm>

namespace qlm_core::logs::listener {

namespace {

// Byte-wise equality whose time does not depend on where the texts differ.
bool same_secret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Differences are gathered with OR instead of returning at the first one, so texts of equal
    // length always cost a full pass.
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

}  // namespace

asio::ip::address canonical(const asio::ip::address& ip) {
  if (ip.is_v6() && ip.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, ip.to_v6());
  }
  return ip;
}

asio::ip::udp::endpoint canonical(const asio::ip::udp::endpoint& addr) {
  return {canonical(addr.address()), addr.port()};
}

std::string address_text(const asio::ip::udp::endpoint& addr) {
  if (addr.address().is_v6())
    return fmt::format("[{}]:{}", addr.address().to_string(), addr.port());
  return fmt::format("{}:{}", addr.address().to_string(), addr.port());
}

void Filter::set_servers(
    const std::vector<std::pair<asio::ip::udp::endpoint, std::string>>& servers) {
  // The new tables are built before the lock is taken and the old ones are freed after it is
  // released, so accept() waits only for two swaps. If an address is listed twice, the last key
  // wins in by_addr, while by_ip keeps both keys.
  std::unordered_map<asio::ip::udp::endpoint, std::string> by_addr;
  std::unordered_map<asio::ip::address, std::vector<std::string>> by_ip;
  for (const auto& [addr, key] : servers) {
    auto c = canonical(addr);
    by_addr[c] = key;
    auto& keys = by_ip[c.address()];
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  {
    std::lock_guard lock(mutex_);
    by_addr_.swap(by_addr);
    by_ip_.swap(by_ip);
  }
  changed_.notify_one();
}

void Filter::set_secret(const std::string& server, const std::optional<std::string>& secret) {
  std::string_view s = secret ? std::string_view(*secret) : std::string_view();
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  std::lock_guard lock(mutex_);
  if (s.empty()) {
    secrets_.erase(server);
  } else {
    secrets_[server] = std::string(s);
  }
}

std::vector<asio::ip::udp::endpoint> Filter::allowed_addrs() const {
  std::lock_guard lock(mutex_);
  std::vector<asio::ip::udp::endpoint> out;
  out.reserve(std::min(by_addr_.size(), kMaxKeepaliveAddrs));
  for (const auto& entry : by_addr_) {
    if (out.size() == kMaxKeepaliveAddrs) break;
    out.push_back(entry.first);
  }
  return out;
}

bool Filter::allows_ip(const asio::ip::address& ip) const {
  std::lock_guard lock(mutex_);
  return by_ip_.contains(ip);
}

std::optional<std::string> Filter::accept(const asio::ip::udp::endpoint& sender,
                                          const std::optional<std::string>& secret) const {
  std::lock_guard lock(mutex_);
  // A key with a stored secret takes only that secret; one without accepts any datagram.
  auto secret_ok = [&](const std::string& key) {
    auto it = secrets_.find(key);
    if (it == secrets_.end()) return true;
    return secret && same_secret(*secret, it->second);
  };
  // An exact match is final: a wrong secret is refused here and not tried against other servers on
  // the same IP.
  if (auto it = by_addr_.find(sender); it != by_addr_.end()) {
    if (!secret_ok(it->second)) return std::nullopt;
    return it->second;
  }
  auto ip = by_ip_.find(sender.address());
  if (ip == by_ip_.end() || ip->second.empty()) return std::nullopt;
  const auto& keys = ip->second;
  // With one server on the IP the source port need not match the configured one.
  if (keys.size() == 1) {
    if (!secret_ok(keys.front())) return std::nullopt;
    return keys.front();
  }
  // Several servers share this IP and none sends from this port: the sender must prove
  // which one it is with that server's secret.
  std::string text = address_text(sender);
  if (secrets_.contains(text)) {
    if (!secret_ok(text)) return std::nullopt;
    return text;
  }
  if (!secret) return std::nullopt;
  const std::string* owner = nullptr;
  // Unlike secret_ok, this skips keys without a stored secret, since they prove nothing. If two
  // keys hold the same matching secret, the datagram is still accepted, but under its address
  // text.
  for (const auto& key : keys) {
    auto it = secrets_.find(key);
    if (it == secrets_.end() || !same_secret(*secret, it->second)) continue;
    if (owner) return text;  // the secret does not tell the servers apart
    owner = &key;
  }
  if (!owner) return std::nullopt;
  return *owner;
}

}  // namespace qlm_core::logs::listener
