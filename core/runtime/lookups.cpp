/*
 * Turns host names into addresses on one dedicated thread that drives a c-ares channel. Callers
 * queue a request under the mutex and wake the thread through an eventfd; the thread hands each
 * name to the resolver, then polls the eventfd and the resolver's sockets until something is ready
 * or a deadline comes. An answer, a passed limit or a closed channel takes the entry out of
 * `active`, and whoever removes it runs its `done`, which keeps that to one call. The channel,
 * `sockets` and `active` belong to the thread alone and need no lock.
 */
#include "core/runtime/lookups.h"

#include <ares.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace qlm_core::runtime {

std::string lookup_failed(const std::string& host, std::string_view reason) {
  std::string text(kLookupFailed);
  text += host;
  text += ": ";
  text += reason;
  return text;
}

namespace {

using Clock = std::chrono::steady_clock;

Error stopped(const std::string& host) {
  return Error::network(lookup_failed(host, "name lookup stopped"));
}

Error timed_out(const std::string& host) {
  return Error::network(lookup_failed(host, "name lookup timed out"));
}

// The resolver's status in plain words; only a name the servers deny is the user's input.
Error failure(const std::string& host, int status) {
  switch (status) {
    case ARES_ENOTFOUND:
    case ARES_ENODATA:
    case ARES_ENONAME:
      return Error::invalid_input(lookup_failed(host, "no such host name"));
    case ARES_EBADNAME:
      return Error::invalid_input(lookup_failed(host, "not a valid host name"));
    case ARES_ETIMEOUT:
      return timed_out(host);
    // close_channel() destroys the channel with queries still open, and these come back as
    // ARES_EDESTRUCTION.
    case ARES_EDESTRUCTION:
    case ARES_ECANCELLED:
      return stopped(host);
    default:
      return Error::network(lookup_failed(host, "name lookup failed"));
  }
}

// Brackets keep an IPv6 address's own colons apart from the one before the port; commas separate
// the servers, as ares_set_servers_ports_csv expects.
std::string server_list(const std::vector<asio::ip::udp::endpoint>& servers) {
  std::string out;
  for (const auto& s : servers) {
    if (!out.empty()) out += ',';
    if (s.address().is_v6()) {
      out += "[" + s.address().to_string() + "]";
    } else {
      out += s.address().to_string();
    }
    out += ":" + std::to_string(s.port());
  }
  return out;
}

void library_init() {
  static const int status = ares_library_init(ARES_LIB_INIT_ALL);
  (void)status;
}

}  // namespace

struct Lookups::Impl {
  struct Request {
    std::string host;
    Done done;
  };
  struct Active {
    std::string host;
    Done done;
    Clock::time_point deadline;
  };
  // What the resolver's callback gets back.
  struct Tag {
    Impl* impl;
    // An id rather than a pointer to the entry, since expire() may remove the lookup before the
    // resolver answers.
    std::uint64_t id;
  };

  // Shared with callers, under the mutex.
  std::mutex mutex;
  LookupConfig config;
  bool reconfigure = false;
  bool stopping = false;
  std::deque<Request> incoming;
  std::size_t waiting = 0;  // incoming plus those the resolver still holds
  // Stays -1 until the first accepted lookup, so configure() and stop() read it as whether there
  // is anything to wake.
  int wake_fd = -1;
  std::thread thread;

  // The lookup thread's own.
  ares_channel channel = nullptr;
  std::chrono::milliseconds limit{};
  std::map<ares_socket_t, short> sockets;
  std::map<std::uint64_t, Active> active;
  std::uint64_t next_id = 0;

  ~Impl() {
    if (wake_fd >= 0) ::close(wake_fd);
  }

  void wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
  }

  static void on_socket(void* data, ares_socket_t fd, int readable, int writable) {
    auto* self = static_cast<Impl*>(data);
    // c-ares reports neither direction once it is done with a socket; kept in the map, a closed
    // descriptor would be polled.
    if (!readable && !writable) {
      self->sockets.erase(fd);
      return;
    }
    self->sockets[fd] = static_cast<short>((readable ? POLLIN : 0) | (writable ? POLLOUT : 0));
  }

  static void on_answer(void* arg, int status, int /*timeouts*/, ares_addrinfo* result) {
    std::unique_ptr<Tag> tag(static_cast<Tag*>(arg));
    Impl& self = *tag->impl;
    {
      std::lock_guard lock(self.mutex);
      // The resolver lets go of the lookup here, even one that expire() gave up, so its place
      // under max_waiting frees only now.
      --self.waiting;
    }
    // No entry means the lookup has already ended and its `done` has run; only the result is left
    // to free.
    auto it = self.active.find(tag->id);
    if (it == self.active.end()) {
      if (result) ares_freeaddrinfo(result);
      return;
    }
    Active entry = std::move(it->second);
    self.active.erase(it);
    std::vector<asio::ip::address> found;
    for (auto* node = result ? result->nodes : nullptr; node; node = node->ai_next) {
      if (node->ai_family == AF_INET) {
        asio::ip::address_v4::bytes_type bytes;
        std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in*>(node->ai_addr)->sin_addr,
                    bytes.size());
        found.emplace_back(asio::ip::address_v4(bytes));
      } else if (node->ai_family == AF_INET6) {
        asio::ip::address_v6::bytes_type bytes;
        std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in6*>(node->ai_addr)->sin6_addr,
                    bytes.size());
        found.emplace_back(asio::ip::address_v6(bytes));
      }
    }
    if (result) ares_freeaddrinfo(result);
    if (status != ARES_SUCCESS) {
      entry.done(failure(entry.host, status));
    } else if (found.empty()) {
      entry.done(Error::network(lookup_failed(entry.host, "no address found")));
    } else {
      entry.done(std::move(found));
    }
  }

  // Lookups still held end as stopped; the resolver's late callbacks find nothing.
  void close_channel() {
    if (channel) {
      // ares_destroy() calls on_answer() for the queries it still holds, which ends their entries
      // while `active` is intact; the loop below ends what remains.
      ares_destroy(channel);
      channel = nullptr;
    }
    sockets.clear();
    auto left = std::move(active);
    active.clear();
    for (auto& [id, entry] : left) entry.done(stopped(entry.host));
  }

  void open_channel(const LookupConfig& cfg) {
    limit = cfg.limit;
    ares_options options{};
    int mask = ARES_OPT_SOCK_STATE_CB | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES;
    options.sock_state_cb = &Impl::on_socket;
    options.sock_state_cb_data = this;
    // Two tries, the second twice as long, fit the limit; the limit itself is kept below.
    options.timeout = static_cast<int>(std::max<std::int64_t>(cfg.limit.count() / 3, 1));
    // With the default limit of 5000 ms the first try gets 5000 / 3 = 1666 ms and the second 3332
    // ms, 4998 ms together.
    options.tries = 2;
    if (!cfg.servers.empty()) {
      options.domains = nullptr;
      options.ndomains = 0;
      mask |= ARES_OPT_DOMAINS;
    }
    if (ares_init_options(&channel, &options, mask) != ARES_SUCCESS) {
      // A null channel makes start() fail its lookups; run() tries to open one again on its next
      // round.
      channel = nullptr;
      return;
    }
    if (!cfg.servers.empty()) {
      const auto csv = server_list(cfg.servers);
      // Without a channel lookups fail, rather than going to the system's servers in place of the
      // given ones.
      if (ares_set_servers_ports_csv(channel, csv.c_str()) != ARES_SUCCESS) close_channel();
    }
  }

  void start(Request request) {
    if (!channel) {
      {
        std::lock_guard lock(mutex);
        --waiting;
      }
      request.done(Error::network(lookup_failed(request.host, "no name service")));
      return;
    }
    const auto id = next_id++;
    // Entered before the resolver is asked, since on_answer() may run inside that call and must
    // find the entry. The host is copied because the call below still reads it.
    active.emplace(id, Active{request.host, std::move(request.done), Clock::now() + limit});
    ares_addrinfo_hints hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // The answer may come at once (the hosts file, a numeric name) and is handled inside.
    ares_getaddrinfo(channel, request.host.c_str(), nullptr, &hints, &Impl::on_answer,
                     new Tag{this, id});
  }

  // Lookups past their limit end now; the resolver goes on with them until its own tries
  // end, still counted as waiting.
  std::optional<Clock::time_point> expire() {
    const auto now = Clock::now();
    std::optional<Clock::time_point> next;
    for (auto it = active.begin(); it != active.end();) {
      if (it->second.deadline <= now) {
        auto entry = std::move(it->second);
        it = active.erase(it);
        entry.done(timed_out(entry.host));
        continue;
      }
      if (!next || it->second.deadline < *next) next = it->second.deadline;
      ++it;
    }
    return next;
  }

  void run() {
    pthread_setname_np(pthread_self(), "qlm-dns");
    library_init();
    std::vector<pollfd> polled;
    for (;;) {
      std::deque<Request> started;
      std::optional<LookupConfig> fresh;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        started.swap(incoming);
        // A missing channel is opened here too: on the first round, and again after a failed open.
        if (reconfigure || !channel) {
          reconfigure = false;
          fresh = config;
        }
      }
      if (fresh) {
        // Lookups already started end as stopped, while those just taken from the queue start on
        // the new channel.
        close_channel();
        open_channel(*fresh);
      }
      for (auto& request : started) start(std::move(request));
      auto next = expire();

      // The resolver's next retry or timeout, including those of given-up lookups it still
      // holds, and the nearest limit.
      int wait_ms = -1;
      timeval tv{};
      if (channel) {
        if (auto* t = ares_timeout(channel, nullptr, &tv)) {
          // Rounded up, so that poll() does not return just before the resolver's time: 1 s and
          // 500 us give 1000 + 1499 / 1000 = 1001 ms.
          wait_ms = static_cast<int>(t->tv_sec * 1000 + (t->tv_usec + 999) / 1000);
        }
      }
      if (next) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
        const int until = static_cast<int>(std::max<std::int64_t>(left, 0));
        // Negative means the resolver has no timer; otherwise the sooner wins, so 1001 and 400
        // give 400.
        wait_ms = wait_ms < 0 ? until : std::min(wait_ms, until);
      }
      polled.clear();
      polled.push_back(pollfd{wake_fd, POLLIN, 0});
      for (const auto& [fd, events] : sockets) polled.push_back(pollfd{fd, events, 0});
      ::poll(polled.data(), polled.size(), wait_ms);
      if (polled[0].revents & POLLIN) {
        // One read sets the counter back to zero, however many wakes it holds. It comes before the
        // queue is next taken, so a request added later leaves the descriptor readable and is not
        // missed.
        std::uint64_t count = 0;
        [[maybe_unused]] auto n = ::read(wake_fd, &count, sizeof count);
      }
      if (!channel) continue;
      // Walks the snapshot in `polled`, not `sockets`, which on_socket() may change during
      // ares_process_fd().
      for (std::size_t i = 1; i < polled.size(); ++i) {
        const auto ready = polled[i].revents;
        if (!ready) continue;
        // Errors and hang-ups count as ready both ways, so the resolver uses the socket and finds
        // the failure.
        const bool in = ready & (POLLIN | POLLERR | POLLHUP);
        const bool out = ready & (POLLOUT | POLLERR | POLLHUP);
        ares_process_fd(channel, in ? polled[i].fd : ARES_SOCKET_BAD,
                        out ? polled[i].fd : ARES_SOCKET_BAD);
      }
      // Lets the resolver retry or end the queries whose tries timed out.
      ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
    }
    // Started lookups end first, then the queued ones that never started. lookup() refuses once
    // `stopping` is set, so the queue cannot grow again.
    close_channel();
    std::deque<Request> left;
    {
      std::lock_guard lock(mutex);
      left.swap(incoming);
      waiting = 0;
    }
    // Outside the lock, since a `done` may call lookup() and the mutex is not recursive.
    for (auto& request : left) request.done(stopped(request.host));
  }
};

Lookups::Lookups(LookupConfig config) : impl_(std::make_unique<Impl>()) {
  impl_->config = std::move(config);
}

Lookups::~Lookups() {
  stop();
}

void Lookups::configure(LookupConfig config) {
  std::lock_guard lock(impl_->mutex);
  impl_->config = std::move(config);
  impl_->reconfigure = true;
  if (impl_->wake_fd >= 0) impl_->wake();
}

void Lookups::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) return;
    impl_->stopping = true;
    if (impl_->wake_fd >= 0) impl_->wake();
  }
  // Joined outside the lock, which the thread needs to see `stopping` and to empty the queue.
  if (impl_->thread.joinable()) impl_->thread.join();
}

void Lookups::lookup(std::string host, Done done) {
  std::optional<Error> refused;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) {
      refused = stopped(host);
    } else if (impl_->waiting >= impl_->config.max_waiting) {
      refused = Error::network(lookup_failed(host, "too many name lookups at once"));
    } else if (impl_->wake_fd < 0 &&
               (impl_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0) {
      refused = Error::network(lookup_failed(host, "name lookup failed"));
    } else {
      // Started on first use: a program that looks nothing up has no lookup thread.
      if (!impl_->thread.joinable())
        impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
      ++impl_->waiting;
      impl_->incoming.push_back(Impl::Request{std::move(host), std::move(done)});
      impl_->wake();
      return;
    }
  }
  done(std::move(*refused));
}

}  // namespace qlm_core::runtime
