/*
 * Answers DNS queries over UDP from records and host addresses that a test registers by name. One
 * background thread polls the socket, decodes a query, notes its name, gathers the matching data
 * and sends a single reply. The tables, the question log and the substitute name are shared with
 * the test's threads under one mutex, and a condition variable wakes a test waiting for questions
 * to arrive. The reply itself is built from copies, after the lock is released.
 */
#include "fakes/dns_server.h"

#include <set>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <stdexcept>

namespace fakes {

namespace {

// Throws on failure, closing the descriptor first if only the bind failed. On success the caller
// owns it.
int bound_socket(const asio::ip::udp::endpoint& at, asio::ip::udp::endpoint* local) {
  const int fd = ::socket(at.protocol().family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("dns server: socket failed");
  if (::bind(fd, at.data(), static_cast<socklen_t>(at.size())) != 0) {
    ::close(fd);
    throw std::runtime_error(std::string("dns server: bind failed: ") + std::strerror(errno));
  }
  // With port 0 the kernel picks the port at bind, so the real one has to be read back.
  if (local) {
    socklen_t len = static_cast<socklen_t>(local->capacity());
    ::getsockname(fd, local->data(), &len);
    local->resize(len);
  }
  return fd;
}

// DNS numbers go high byte first: 300 is written as 01 2C.
void put16(std::vector<std::uint8_t>& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
  out.push_back(static_cast<std::uint8_t>(v & 0xff));
}

// Each label goes behind its length and a zero ends the name: "a.bc" becomes 1 a 2 b c 0.
void put_name(std::vector<std::uint8_t>& out, const std::vector<std::string>& labels) {
  for (const auto& label : labels) {
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
  }
  out.push_back(0);
}

// A trailing dot adds no empty label, so "a.b." and "a.b" both give two. An empty name gives none,
// which put_name writes as the root.
std::vector<std::string> split(const std::string& name) {
  std::vector<std::string> labels;
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    labels.push_back(name.substr(start, dot - start));
    start = dot + 1;
  }
  return labels;
}

}  // namespace

DnsServer::DnsServer(const std::string& host) {
  const auto address = asio::ip::make_address(host);
  fd_ = bound_socket(asio::ip::udp::endpoint(address, 0), &local_);
  // Same host but another port, for replies that come from somewhere the client did not ask.
  other_fd_ = bound_socket(asio::ip::udp::endpoint(address, 0), nullptr);
  // Started last, since serve() uses both sockets at once.
  thread_ = std::thread([this] { serve(); });
}

DnsServer::~DnsServer() {
  stop_ = true;
  // The thread must be gone before the sockets close, or it could poll a descriptor number already
  // reused elsewhere. The wait is short because serve() checks the flag at least every 50 ms when
  // idle.
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
  ::close(other_fd_);
}

// serve() lowercases a queried name before the lookup, so names are to be registered in lower
// case.
void DnsServer::add(const std::string& name, Record record) {
  std::lock_guard lock(mutex_);
  records_.emplace(name, std::move(record));
}

void DnsServer::answer_for(const std::string& name) {
  std::lock_guard lock(mutex_);
  answer_for_ = name;
}

void DnsServer::add_host(const std::string& name, const asio::ip::address& address) {
  std::lock_guard lock(mutex_);
  hosts_.emplace(name, address);
}

// Counts distinct names, so a resend or a second record type for the same name adds nothing: a, a,
// b counts as 2. Returns false if the limit passes first.
bool DnsServer::wait_asked(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return asked_.wait_for(lock, limit, [&] {
    return std::set<std::string>(questions_.begin(), questions_.end()).size() >= count;
  });
}

std::vector<std::string> DnsServer::questions() const {
  std::lock_guard lock(mutex_);
  return questions_;
}

void DnsServer::serve() {
  std::uint8_t in[1500];
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    sockaddr_storage from{};
    socklen_t from_len = sizeof from;
    const auto n = ::recvfrom(fd_, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    // The header alone takes 12 bytes, and the question starts right after it.
    if (n < 12) continue;
    // One question of plain labels.
    std::size_t at = 12;
    std::string name;
    while (at < static_cast<std::size_t>(n) && in[at] != 0) {
      const std::size_t len = in[at];
      if (at + 1 + len > static_cast<std::size_t>(n)) break;
      if (!name.empty()) name += '.';
      for (std::size_t i = 0; i < len; ++i) name += static_cast<char>(std::tolower(in[at + 1 + i]));
      at += 1 + len;
    }
    // What remains is the closing zero, two bytes of type and two of class. For "a.b" the zero
    // sits at offset 16, so the query needs at least 21 bytes.
    if (at + 5 > static_cast<std::size_t>(n)) continue;
    const std::uint16_t type = static_cast<std::uint16_t>((in[at + 1] << 8) | in[at + 2]);
    std::vector<Record> records;
    std::vector<std::vector<std::uint8_t>> addresses;
    bool known = false;
    std::string question;
    {
      std::lock_guard lock(mutex_);
      questions_.push_back(name);
      asked_.notify_all();
      // Checked after the question is logged, so wait_asked() still sees queries that get no
      // reply.
      if (silent_) continue;
      auto [begin, end] = records_.equal_range(name);
      for (auto it = begin; it != end; ++it) {
        if (it->second.type == type) records.push_back(it->second);
      }
      auto [first, last] = hosts_.equal_range(name);
      for (auto it = first; it != last; ++it) {
        known = true;
        // Type 1 asks for IPv4 addresses, type 28 for IPv6.
        if (type == 1 && it->second.is_v4()) {
          const auto b = it->second.to_v4().to_bytes();
          addresses.emplace_back(b.begin(), b.end());
        } else if (type == 28 && it->second.is_v6()) {
          const auto b = it->second.to_v6().to_bytes();
          addresses.emplace_back(b.begin(), b.end());
        }
      }
      // The substitute changes the answers' owner name too, because they point back to the
      // question.
      question = answer_for_.empty() ? name : answer_for_;
    }
    // A known host without an address of the asked family has no data, not no name.
    const bool empty = records.empty() && addresses.empty() && !known;
    // The client's id is echoed so it can match the reply. The low four bits of the fourth byte
    // are the result: 3 for no such name, 0 for success.
    std::vector<std::uint8_t> out{in[0], in[1], 0x81,
                                  static_cast<std::uint8_t>(empty ? 0x83 : 0x80)};
    put16(out, 1);
    put16(out, records.size() + addresses.size());
    put16(out, 0);
    put16(out, 0);
    put_name(out, split(question));
    put16(out, type);
    put16(out, 1);
    for (const auto& r : records) {
      // A compression pointer to offset 12, the name in the question section.
      out.insert(out.end(), {0xc0, 12});
      put16(out, r.type);
      put16(out, 1);
      out.insert(out.end(), {0, 0, 0, 60});
      // Built apart because its length has to be written before it.
      std::vector<std::uint8_t> data;
      if (r.type == 16) {
        // A character string holds at most 255 bytes: a longer text goes as several.
        for (const auto& s : r.strings) {
          // The test for zero lets an empty string still write one piece of length 0. A text of
          // 600 bytes goes as 255, 255 and 90.
          for (std::size_t at = 0; at == 0 || at < s.size(); at += 255) {
            const auto piece = s.substr(at, 255);
            data.push_back(static_cast<std::uint8_t>(piece.size()));
            data.insert(data.end(), piece.begin(), piece.end());
          }
        }
      } else {
        put_name(data, r.labels);
      }
      put16(out, data.size());
      out.insert(out.end(), data.begin(), data.end());
    }
    for (const auto& data : addresses) {
      out.insert(out.end(), {0xc0, 12});
      put16(out, type);
      put16(out, 1);
      out.insert(out.end(), {0, 0, 0, 60});
      put16(out, data.size());
      out.insert(out.end(), data.begin(), data.end());
    }
    // The other socket gives the reply a different source port, which a client that checks the
    // sender will not accept.
    const int via = elsewhere_ ? other_fd_ : fd_;
    ::sendto(via, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), from_len);
  }
}

}  // namespace fakes
