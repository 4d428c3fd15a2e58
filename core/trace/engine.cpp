/*
 * Traces the route to a target by sending ICMP echo requests with rising TTLs, round after round,
 * on one background thread. build opens the socket, start launches run on the thread, and snapshot
 * copies the results while it works; the hops, round, error and end_ttl they share are guarded by
 * Impl's mutex. run matches each answer to its probe by sequence number and record adds the time
 * to that hop. An answer that marks the end goes to reached, which lowers the highest TTL still
 * probed.
 */
#include "core/trace/engine.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace qlm_core::trace {

namespace {

using Clock = std::chrono::steady_clock;

// ICMP and ICMPv6 number their messages separately, so each type needs a pair.
constexpr std::uint8_t kEchoReply4 = 0;
constexpr std::uint8_t kEchoRequest4 = 8;
constexpr std::uint8_t kEchoReply6 = 129;
constexpr std::uint8_t kEchoRequest6 = 128;
constexpr std::uint8_t kUnreachable4 = 3;
constexpr std::uint8_t kUnreachable6 = 1;

// The Internet checksum: 16-bit words added with the carries folded back in, then inverted. The
// words 0800 0000 0001 0001 add up to 0802 and give F7FD.
std::uint16_t checksum(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) sum += (bytes[i] << 8) | bytes[i + 1];
  // An odd last byte counts as the high half of a word padded with zero.
  if (bytes.size() % 2) sum += bytes.back() << 8;
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// The bytes are copied without swapping, since both sides hold them in network order. A family
// other than IPv4 or IPv6 gives nothing.
std::optional<asio::ip::address> address_of(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    asio::ip::address_v4::bytes_type b;
    std::memcpy(b.data(), &in->sin_addr, 4);
    return asio::ip::address(asio::ip::address_v4(b));
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(sa);
    asio::ip::address_v6::bytes_type b;
    std::memcpy(b.data(), &in->sin6_addr, 16);
    return asio::ip::address(asio::ip::address_v6(b));
  }
  return std::nullopt;
}

std::string os_error(int code) {
  return std::system_category().message(code);
}

}  // namespace

std::vector<std::uint8_t> echo_request(bool v6, std::uint16_t id, std::uint16_t seq,
                                       std::size_t payload) {
  std::vector<std::uint8_t> p(8 + payload, 0);
  p[0] = v6 ? kEchoRequest6 : kEchoRequest4;
  p[4] = id >> 8;
  p[5] = id & 0xff;
  p[6] = seq >> 8;
  p[7] = seq & 0xff;
  for (std::size_t i = 0; i < payload; ++i) p[8 + i] = static_cast<std::uint8_t>(0x20 + i % 64);
  // The sum is taken while its own two bytes are still zero. For ICMPv6 the kernel fills it in,
  // because it also covers the source address.
  if (!v6) {
    const std::uint16_t sum = checksum(p);
    p[2] = sum >> 8;
    p[3] = sum & 0xff;
  }
  return p;
}

// Serves for replies and for our own probe handed back with a router's error; the caller checks
// the type where it matters.
std::optional<EchoHeader> read_echo(const std::uint8_t* bytes, std::size_t size) {
  if (size < 8) return std::nullopt;
  return EchoHeader{bytes[0], static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]),
                    static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7])};
}

// packet_size counts the IP and ICMP headers: 60 leaves 32 bytes for IPv4 and 12 for IPv6. A size
// too small for the headers gives an empty payload.
std::size_t payload_size(bool v6, std::size_t packet_size) {
  const std::size_t headers = (v6 ? 40 : 20) + 8;
  return packet_size > headers ? packet_size - headers : 0;
}

struct Engine::Impl {
  Config config;
  int fd = -1;
  bool v6 = false;
  std::thread thread;
  // Written by the probe thread and read by join once that thread is over, so join takes no lock.
  End end;
  mutable std::mutex mutex;
  // Ordered by TTL, which snapshot relies on to find the last hop and to stop at it.
  std::map<std::uint8_t, Hop> hops;
  std::uint64_t round = 0;
  std::optional<std::uint8_t> end_ttl;  // the target's TTL, or the router that refused
  std::optional<std::string> error;

  ~Impl() {
    if (fd >= 0) ::close(fd);
  }

  void record(std::uint8_t ttl, const asio::ip::address& from, double ms) {
    std::lock_guard lock(mutex);
    Hop& h = hops[ttl];
    h.ttl = ttl;
    // Routes can change between rounds, so one TTL may collect several addresses, each kept once
    // in order of appearance.
    if (std::find(h.addrs.begin(), h.addrs.end(), from) == h.addrs.end()) h.addrs.push_back(from);
    ++h.received;
    h.last = ms;
    h.best = h.best ? std::min(*h.best, ms) : ms;
    h.worst = h.worst ? std::max(*h.worst, ms) : ms;
    h.total += ms;
    // Running mean and sum of squared deviations, without keeping every sample. Times 10 and 20
    // move the mean from 10 to 15 and add 10 * 5 = 50 to m2. received must already count this
    // sample.
    const double delta = ms - h.mean;
    h.mean += delta / static_cast<double>(h.received);
    h.m2 += delta * (ms - h.mean);
    h.samples.push_back(ms);
    // Drops the oldest sample; the totals above still include it.
    if (h.samples.size() > config.max_samples) h.samples.erase(h.samples.begin());
  }

  void reached(std::uint8_t ttl) {
    std::lock_guard lock(mutex);
    // Probes sent beyond the target are answered by it as well: if TTLs 7, 8 and 9 all reach it,
    // the smallest, 7, is its distance.
    end_ttl = end_ttl ? std::min(*end_ttl, ttl) : ttl;
  }
};

Engine::Engine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Engine::~Engine() {
  // Set before the join, or a trace without a round limit would keep the thread running. The
  // socket is closed afterwards, with Impl, when the thread no longer uses it.
  stop_ = true;
  if (impl_->thread.joinable()) impl_->thread.join();
}

Result<std::unique_ptr<Engine>> Engine::build(Config config) {
  // snapshot uses TTL 0 for "nothing answered", and with no probe allowed in flight nothing would
  // be sent.
  if (config.max_ttl < config.first_ttl || config.first_ttl == 0 || config.max_inflight == 0) {
    return Error::invalid_input("trace configuration out of range");
  }
  auto impl = std::make_unique<Impl>();
  // Read before config is moved away, since the target is part of it.
  impl->v6 = config.target.is_v6();
  impl->config = std::move(config);
  const int family = impl->v6 ? AF_INET6 : AF_INET;
  const int protocol = impl->v6 ? static_cast<int>(IPPROTO_ICMPV6) : static_cast<int>(IPPROTO_ICMP);
  // A datagram ICMP socket needs no raw-socket privilege, though the system may limit which groups
  // can open one. On an error return from here on, Impl's destructor closes it.
  impl->fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
  if (impl->fd < 0) return Error::network(os_error(errno));
  const int on = 1;
  // Makes the kernel queue the routers' ICMP errors with their sender; run reads them through
  // MSG_ERRQUEUE and would learn of no hop on the way without it.
  int rc = impl->v6 ? ::setsockopt(impl->fd, SOL_IPV6, IPV6_RECVERR, &on, sizeof on)
                    : ::setsockopt(impl->fd, SOL_IP, IP_RECVERR, &on, sizeof on);
  if (rc != 0) return Error::network(os_error(errno));
  // The socket's port is the echo identifier; a taken one falls back to any free one.
  if (impl->v6) {
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_port = htons(impl->config.trace_identifier);
    if (::bind(impl->fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      local.sin6_port = 0;
      (void)::bind(impl->fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
  } else {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(impl->config.trace_identifier);
    if (::bind(impl->fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      local.sin_port = 0;
      (void)::bind(impl->fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
  }
  return std::unique_ptr<Engine>(new Engine(std::move(impl)));
}

bool Engine::start() {
  try {
    impl_->thread = std::thread([this] {
      pthread_setname_np(pthread_self(), "trace-probe");
      // An exception leaving a thread function would terminate the process, so it is turned into
      // an end state here.
      try {
        run();
      } catch (const std::exception& e) {
        impl_->end = {End::Kind::Panic, e.what()};
      } catch (...) {
        impl_->end = {End::Kind::Panic, {}};
      }
      // Set last, when end has its final value.
      finished_ = true;
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

End Engine::join() {
  // Only waits and does not ask the thread to stop, so without max_rounds it blocks until run is
  // stopped or fails. A second call returns the same end.
  if (impl_->thread.joinable()) impl_->thread.join();
  return impl_->end;
}

State Engine::snapshot() const {
  std::lock_guard lock(impl_->mutex);
  State s;
  s.round = impl_->round;
  s.error = impl_->error;
  std::uint8_t last = 0;
  if (impl_->end_ttl) {
    last = *impl_->end_ttl;
  } else {
    for (const auto& [ttl, hop] : impl_->hops) {
      // Silent hops before the last answer stay visible, those after it do not: with answers from
      // TTLs 1, 2 and 5 out of 10, the list ends at 5.
      if (hop.received > 0) last = ttl;
    }
    // Nothing answered yet: every TTL probed so far.
    if (last == 0 && !impl_->hops.empty()) last = impl_->hops.rbegin()->first;
  }
  for (const auto& [ttl, hop] : impl_->hops) {
    // Hops past the end were probed before its distance was known.
    if (ttl > last) break;
    s.hops.push_back(hop);
  }
  return s;
}

void Engine::run() {
  Impl& m = *impl_;
  const Config& c = m.config;
  const std::size_t payload = payload_size(m.v6, c.packet_size);
  // Runs on across rounds and wraps from 65535 to 0, so a late answer to an earlier round normally
  // finds no entry in the new round's map.
  std::uint16_t seq = c.initial_sequence;
  struct Probe {
    std::uint8_t ttl;
    Clock::time_point at;
  };
  sockaddr_storage to{};
  socklen_t to_len = 0;
  if (m.v6) {
    auto* in = reinterpret_cast<sockaddr_in6*>(&to);
    in->sin6_family = AF_INET6;
    const auto b = c.target.to_v6().to_bytes();
    std::memcpy(&in->sin6_addr, b.data(), 16);
    to_len = sizeof(sockaddr_in6);
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&to);
    in->sin_family = AF_INET;
    const auto b = c.target.to_v4().to_bytes();
    std::memcpy(&in->sin_addr, b.data(), 4);
    to_len = sizeof(sockaddr_in);
  }
  std::vector<std::uint8_t> buffer(2048);
  alignas(cmsghdr) char control[512];

  for (std::uint64_t round = 0; !c.max_rounds || round < *c.max_rounds; ++round) {
    if (stop_) return;
    {
      std::lock_guard lock(m.mutex);
      m.round = round + 1;
    }
    const auto started = Clock::now();
    std::unordered_map<std::uint16_t, Probe> outstanding;
    std::optional<Clock::time_point> target_at;
    // Wider than the stored TTL, so after 255 it becomes 256 and ends the sending loop instead of
    // wrapping to 0.
    unsigned next = c.first_ttl;
    // Probes of this round that left the computer, and why the last refused one did not.
    std::size_t left = 0;
    int refused = 0;

    auto limit = [&] {
      std::lock_guard lock(m.mutex);
      return m.end_ttl.value_or(c.max_ttl);
    };
    auto answered = [&](std::uint16_t s, const asio::ip::address& from, bool end) {
      auto it = outstanding.find(s);
      // Unknown and repeated answers end here, because the entry is erased after the first one.
      if (it == outstanding.end()) return;
      const auto now = Clock::now();
      const double ms = std::chrono::duration<double, std::milli>(now - it->second.at).count();
      m.record(it->second.ttl, from, ms);
      if (end) {
        m.reached(it->second.ttl);
        // Only the first answer from the end starts the grace period.
        if (!target_at) target_at = now;
      }
      outstanding.erase(it);
    };

    for (;;) {
      if (stop_) return;
      const unsigned top = limit();
      while (outstanding.size() < c.max_inflight && next <= top) {
        if (stop_) return;
        const int ttl = static_cast<int>(next);
        // The TTL belongs to the socket, not the packet, so it is set before each send.
        const int rc = m.v6 ? ::setsockopt(m.fd, SOL_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl)
                            : ::setsockopt(m.fd, SOL_IP, IP_TTL, &ttl, sizeof ttl);
        // Leaves run and is caught in start's thread function, which records it as a Panic end.
        if (rc != 0) throw std::system_error(errno, std::system_category());
        // The kernel puts the socket's port in place of the identifier, so this also works after
        // build fell back to another port.
        const auto packet = echo_request(m.v6, c.trace_identifier, seq, payload);
        {
          std::lock_guard lock(m.mutex);
          Hop& h = m.hops[static_cast<std::uint8_t>(next)];
          h.ttl = static_cast<std::uint8_t>(next);
          // Counted before the send, so a probe the system refused shows as unanswered.
          ++h.sent;
        }
        // A router's answer that arrived meanwhile is also left as the socket's pending
        // error, which the next send would return instead of sending: take it first, and
        // send again when one slipped in between.
        ssize_t sent = -1;
        for (int attempt = 0; attempt < 2 && sent < 0; ++attempt) {
          int pending = 0;
          socklen_t len = sizeof pending;
          (void)::getsockopt(m.fd, SOL_SOCKET, SO_ERROR, &pending, &len);
          sent = ::sendto(m.fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
                          to_len);
        }
        if (sent >= 0) {
          // Entered after the send without missing an answer, since this same thread reads the
          // socket further down.
          outstanding[seq] = {static_cast<std::uint8_t>(next), Clock::now()};
          ++left;
        } else if (errno != ENETUNREACH && errno != EHOSTUNREACH && errno != EAGAIN &&
                   errno != ENOBUFS && errno != EINTR && errno != ECONNREFUSED) {
          // Errors not listed above, such as EPERM, end the whole trace instead of costing one
          // probe.
          std::lock_guard lock(m.mutex);
          m.error = os_error(errno);
          m.end = {End::Kind::Error, *m.error};
          return;
        } else if (errno == ENETUNREACH || errno == EHOSTUNREACH) {
          refused = errno;
        }
        // Advances after a failed send too, so a TTL is not retried within the round.
        ++seq;
        ++next;
      }
      // No route at all: every probe of the round was refused by this computer, so the
      // rounds to come would only repeat it.
      if (left == 0 && refused != 0 && next > limit()) {
        std::lock_guard lock(m.mutex);
        m.error = plain_reason(std::error_code(refused, std::generic_category()));
        m.end = {End::Kind::Error, *m.error};
        return;
      }

      const auto now = Clock::now();
      const auto elapsed = now - started;
      // The hard limit: probes still open are given up and stay unanswered.
      if (elapsed >= c.max_round) break;
      if (elapsed >= c.min_round && next > limit()) {
        const unsigned top_now = limit();
        // Probes beyond the end do not hold the round open. With min_round 1 s, grace 100 ms and
        // the target's answer at 400 ms, the round ends at about 1 s even if a router on the way
        // stays silent.
        const bool waiting = std::any_of(outstanding.begin(), outstanding.end(),
                                         [&](const auto& p) { return p.second.ttl <= top_now; });
        if (!waiting || (target_at && now - *target_at >= c.grace)) break;
      }

      pollfd pfd{m.fd, POLLIN | POLLERR, 0};
      // The timeout bounds how long a stop request or the round's time limits can go unnoticed. An
      // interrupted poll simply goes round again.
      const int ready = ::poll(&pfd, 1, static_cast<int>(c.read_timeout.count()));
      if (ready <= 0) continue;

      // Echo replies: from the target.
      for (;;) {
        sockaddr_storage from{};
        socklen_t from_len = sizeof from;
        const auto n = ::recvfrom(m.fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&from), &from_len);
        // The socket is read until nothing is waiting, then the error queue gets its turn.
        if (n < 0) break;
        auto echo = read_echo(buffer.data(), static_cast<std::size_t>(n));
        auto addr = address_of(reinterpret_cast<sockaddr*>(&from));
        if (!echo || !addr) continue;
        if (echo->type != (m.v6 ? kEchoReply6 : kEchoReply4)) continue;
        answered(echo->seq, *addr, true);
      }
      // Routers' errors: time exceeded on the way, or unreachable at the end.
      for (;;) {
        // Built anew for each message, because recvmsg overwrites the name and control lengths.
        iovec iov{buffer.data(), buffer.size()};
        sockaddr_storage name{};
        msghdr msg{};
        msg.msg_name = &name;
        msg.msg_namelen = sizeof name;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        // The buffer receives the probe that caused the error, while the control data says what
        // went wrong and who reported it.
        const auto n = ::recvmsg(m.fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (n < 0) break;
        for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm)) {
          const bool is_err = (cm->cmsg_level == SOL_IP && cm->cmsg_type == IP_RECVERR) ||
                              (cm->cmsg_level == SOL_IPV6 && cm->cmsg_type == IPV6_RECVERR);
          if (!is_err) continue;
          const auto* ee = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(cm));
          // Errors raised by this computer have another origin and name no router.
          if (ee->ee_origin != SO_EE_ORIGIN_ICMP && ee->ee_origin != SO_EE_ORIGIN_ICMP6) continue;
          auto offender = address_of(SO_EE_OFFENDER(ee));
          auto echo = read_echo(buffer.data(), static_cast<std::size_t>(n));
          if (!offender || !echo) continue;
          const bool unreachable = ee->ee_type == (m.v6 ? kUnreachable6 : kUnreachable4);
          // Time exceeded from a router is just a hop; an unreachable from anyone, or any error
          // from the target itself, marks the end.
          answered(echo->seq, *offender, unreachable || *offender == c.target);
        }
      }
    }
  }
}

}  // namespace qlm_core::trace
