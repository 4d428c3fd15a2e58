/*
 * Looks up names and AS data for addresses on background threads and answers callers from a cache.
 * A request for an unknown address stores a pending entry and queues the address; a worker takes
 * it, asks the system resolver or the configured name servers, and overwrites the entry with the
 * result. One mutex guards the cache, the queue and the stop flag, and it is not held while a
 * lookup waits on the network. The workers are detached and share ownership of this state, so it
 * can outlive the resolver object.
 */
#include "core/trace/resolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "core/text/utf8.h"
#include "core/trace/dns.h"

namespace qlm_core::trace {

namespace {

using Clock = std::chrono::steady_clock;

std::string trim(const std::string& s) {
  return std::string(text::trim(s));
}

// An empty field between two bars is kept, so positions stay fixed, while nothing after a final
// bar adds no field: "a||b" gives three, "a|" gives one.
std::vector<std::string> fields(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, '|')) out.push_back(trim(part));
  return out;
}

socklen_t fill(const asio::ip::udp::endpoint& ep, sockaddr_storage& out) {
  std::memset(&out, 0, sizeof out);
  std::memcpy(&out, ep.data(), ep.size());
  return static_cast<socklen_t>(ep.size());
}

}  // namespace

std::optional<AsRecord> parse_origin(const std::string& text) {
  auto f = fields(text);
  if (f.empty() || f[0].empty()) return std::nullopt;
  AsRecord r;
  std::istringstream first(f[0]);
  first >> r.asn;
  if (!is_as_number(r.asn)) return std::nullopt;
  if (f.size() > 1) r.prefix = f[1];
  if (f.size() > 2) r.cc = f[2];
  if (f.size() > 3) r.registry = f[3];
  if (f.size() > 4) r.allocated = f[4];
  return r;
}

bool is_as_number(std::string_view text) {
  if (text.empty() || text.size() > kMaxAsDigits) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string parse_as_name(const std::string& text) {
  auto f = fields(text);
  // With four fields the last one would be the date, so a shorter record yields no name.
  return f.size() >= 5 ? f.back() : std::string();
}

struct Resolver::Shared {
  ResolverConfig config;
  std::vector<asio::ip::udp::endpoint> servers;  // empty: the system resolver
  // Guards stopped, cache and jobs. config and servers are set before the workers start and are
  // read without it.
  std::mutex mutex;
  std::condition_variable wake;
  bool stopped = false;
  struct Entry {
    Answer answer;
    Clock::time_point at;
  };
  std::map<asio::ip::address, Entry> cache;
  std::deque<asio::ip::address> jobs;

  Answer lookup_system(const asio::ip::address& address) {
    sockaddr_storage sa;
    const socklen_t len = fill(asio::ip::udp::endpoint(address, 0), sa);
    char host[NI_MAXHOST];
    // NI_NAMEREQD turns an address without a name into EAI_NONAME; without the flag the numeric
    // address would come back as if it were a name.
    const int rc = ::getnameinfo(reinterpret_cast<sockaddr*>(&sa), len, host, sizeof host, nullptr,
                                 0, NI_NAMEREQD);
    Answer a;
    if (rc == 0) {
      a.status = Answer::Status::Resolved;
      // A name that fails the check is dropped but the status stays Resolved, so Resolved can come
      // with no names.
      if (dns::is_host_name(host)) a.names.push_back(host);
    } else if (rc == EAI_NONAME) {
      a.status = Answer::Status::NotFound;
    } else if (rc == EAI_AGAIN) {
      a.status = Answer::Status::Timeout;
    } else {
      a.status = Answer::Status::Failed;
    }
    return a;
  }

  // Sends the queries of `names` (name, type) and waits for their answers until `deadline`,
  // resending to the next server every second.
  std::vector<std::optional<dns::Response>> exchange(
      const std::vector<std::pair<std::string, std::uint16_t>>& names, Clock::time_point deadline,
      std::mt19937& random) {
    std::vector<std::optional<dns::Response>> out(names.size());
    const auto& first = servers.front();
    const int fd =
        ::socket(first.address().is_v6() ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return out;
    std::vector<std::uint16_t> ids;
    for (std::size_t i = 0; i < names.size(); ++i) ids.push_back(random() & 0xffff);
    std::size_t server = 0;
    // Only the servers asked may answer: a reply from any other address or port is dropped.
    std::vector<asio::ip::udp::endpoint> asked;
    auto send_all = [&] {
      sockaddr_storage to;
      // Wraps around the list: with two servers the rounds go to 0, 1, 0 and so on, about a second
      // apart.
      const auto& ep = servers[server % servers.size()];
      if (std::find(asked.begin(), asked.end(), ep) == asked.end()) asked.push_back(ep);
      const socklen_t len = fill(ep, to);
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (out[i]) continue;
        const auto q = dns::query(ids[i], names[i].first, names[i].second);
        (void)::sendto(fd, q.data(), q.size(), 0, reinterpret_cast<sockaddr*>(&to), len);
      }
      ++server;
    };
    send_all();
    auto resend_at = Clock::now() + std::chrono::seconds(1);
    std::uint8_t buf[4096];
    for (;;) {
      bool all = true;
      for (const auto& o : out) all = all && o.has_value();
      if (all) break;
      const auto now = Clock::now();
      if (now >= deadline) break;
      {
        std::lock_guard lock(mutex);
        if (stopped) break;
      }
      if (now >= resend_at) {
        send_all();
        resend_at = now + std::chrono::seconds(1);
      }
      pollfd pfd{fd, POLLIN, 0};
      // The short wait lets the loop recheck the deadline, the resend time and the stop flag about
      // every 50 ms even when nothing arrives.
      if (::poll(&pfd, 1, 50) <= 0) continue;
      asio::ip::udp::endpoint from;
      socklen_t from_len = static_cast<socklen_t>(from.capacity());
      // A datagram that poll reported can still be discarded by the kernel, so a blocking read
      // could hang past the deadline.
      const auto n = ::recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, from.data(), &from_len);
      if (n <= 0 || static_cast<std::size_t>(from_len) > from.capacity()) continue;
      from.resize(from_len);
      if (std::find(asked.begin(), asked.end(), from) == asked.end()) continue;
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (out[i]) continue;
        auto r = dns::parse(buf, static_cast<std::size_t>(n), names[i].second);
        if (r && r->id == ids[i] && dns::answers(*r, names[i].first, names[i].second)) {
          out[i] = std::move(r);
        }
      }
    }
    ::close(fd);
    return out;
  }

  Answer lookup_dns(const asio::ip::address& address, std::mt19937& random) {
    const auto deadline = Clock::now() + config.timeout;
    const std::vector<std::pair<std::string, std::uint16_t>> first{
        {dns::reverse_name(address), dns::kTypePtr},
        {dns::reverse_under(address, config.origin_v4_zone, config.origin_v6_zone), dns::kTypeTxt}};
    auto got = exchange(first, deadline, random);
    Answer a;
    const auto& ptr = got[0];
    if (!ptr) {
      a.status = Answer::Status::Timeout;
    } else if (!ptr->names.empty()) {
      a.status = Answer::Status::Resolved;
      for (const auto& n : ptr->names) a.names.push_back(text::lossy(n));
    } else if (ptr->rcode == 0 || ptr->rcode == 3) {
      a.status = Answer::Status::NotFound;
    } else {
      a.status = Answer::Status::Failed;
    }
    // Independent of the PTR outcome: the AS record can be filled in while the status is Timeout
    // or NotFound.
    if (got[1] && !got[1]->texts.empty()) {
      a.as = parse_origin(text::lossy(got[1]->texts.front()));
      if (a.as && is_as_number(a.as->asn)) {
        // The second exchange gets at least a third of the timeout: with 3000 ms, if the first
        // took 2900, it has 1000 left rather than 100.
        auto named = exchange({{"AS" + a.as->asn + "." + config.as_zone, dns::kTypeTxt}},
                              std::max(deadline, Clock::now() + config.timeout / 3), random);
        if (named[0] && !named[0]->texts.empty()) {
          a.as->name = parse_as_name(text::lossy(named[0]->texts.front()));
        }
      }
    }
    return a;
  }

  void work() {
    std::mt19937 random(std::random_device{}());
    for (;;) {
      asio::ip::address address;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stopped || !jobs.empty(); });
        if (stopped) return;
        address = jobs.front();
        jobs.pop_front();
      }
      Answer a = servers.empty() ? lookup_system(address) : lookup_dns(address, random);
      std::lock_guard lock(mutex);
      cache[address] = {std::move(a), Clock::now()};
    }
  }
};

namespace {

Result<std::unique_ptr<Resolver>> start_shared(std::shared_ptr<Resolver::Shared> shared,
                                               std::unique_ptr<Resolver> resolver) {
  std::size_t started = 0;
  // Even a setting of 0 asks for one thread; with none, queued addresses would stay pending.
  for (std::size_t i = 0; i < std::max<std::size_t>(1, shared->config.workers); ++i) {
    try {
      // Detached: a lookup stuck in the system resolver must not hold up whoever drops us.
      std::thread([shared] {
        pthread_setname_np(pthread_self(), "trace-dns");
        shared->work();
      }).detach();
      ++started;
    } catch (const std::system_error&) {
      break;
    }
  }
  if (started == 0) return Error::network("the name lookup threads could not start");
  return resolver;
}

}  // namespace

Result<std::unique_ptr<Resolver>> Resolver::start_dns(
    ResolverConfig config, std::vector<asio::ip::udp::endpoint> servers) {
  // An empty list would make the workers use the system resolver, so it is refused here.
  if (servers.empty()) return Error::invalid_input("no name servers");
  auto shared = std::make_shared<Shared>();
  shared->config = std::move(config);
  shared->servers = std::move(servers);
  return start_shared(shared, std::unique_ptr<Resolver>(new Resolver(shared)));
}

Result<std::unique_ptr<Resolver>> Resolver::start_resolv_conf(ResolverConfig config,
                                                              const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return Error::invalid_input("no resolv.conf");
  std::stringstream text;
  text << in.rdbuf();
  return start_dns(std::move(config), dns::nameservers(text.str()));
}

Result<std::unique_ptr<Resolver>> Resolver::start_system(ResolverConfig config) {
  auto shared = std::make_shared<Shared>();
  shared->config = std::move(config);
  return start_shared(shared, std::unique_ptr<Resolver>(new Resolver(shared)));
}

Resolver::~Resolver() {
  // Waits for no thread to end: idle workers wake and return, and a busy one returns once its
  // current lookup ends. All must be notified, or the idle ones would sleep on and keep the state
  // alive.
  std::lock_guard lock(shared_->mutex);
  shared_->stopped = true;
  shared_->jobs.clear();
  shared_->wake.notify_all();
}

Answer Resolver::lazy_lookup_with_asinfo(const asio::ip::address& address) {
  std::lock_guard lock(shared_->mutex);
  // The other family fails at once and is neither queued nor cached.
  if (address.is_v6() != shared_->config.v6) return Answer{Answer::Status::Failed, {}, {}};
  const auto now = Clock::now();
  auto it = shared_->cache.find(address);
  if (it != shared_->cache.end()) {
    const bool pending = it->second.answer.status == Answer::Status::Pending;
    // A pending entry is returned whatever its age, so a waiting address is not queued twice.
    // Other answers, failures included, count for cache_for: with 300 s, one stored at 0 is
    // returned at 299 and looked up again at 300.
    if (pending || now - it->second.at < shared_->config.cache_for) return it->second.answer;
  }
  // A stale answer is replaced here, so callers see Pending again until the new one arrives.
  shared_->cache[address] = {Answer{}, now};
  shared_->jobs.push_back(address);
  shared_->wake.notify_one();
  return Answer{};
}

}  // namespace qlm_core::trace
