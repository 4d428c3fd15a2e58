/*
 * Runs a trace on a detached thread and reports it as events. The worker first tries the built-in
 * engine, polling it for snapshots and adding names from a resolver; when the engine is forced
 * off, or cannot be built or started, it runs the system tool and reads its output instead. The
 * `Trace` handle and the thread meet only in `Shared`, which holds the stop flag and the tool's
 * process id. Whichever side takes that id out under the mutex must reap the child.
 */
#include "services/traceroute/trace.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/text/clean.h"
#include "core/text/utf8.h"
#include "core/trace/engine.h"
#include "core/trace/resolver.h"

extern char** environ;

namespace services::traceroute {

namespace {

using Clock = std::chrono::steady_clock;
namespace trace = qlm_core::trace;

std::string os_error(int code) {
  return std::system_category().message(code);
}

}  // namespace

// Owned jointly by the handle and the worker, so it outlives whichever goes first. `stop` is
// atomic and may be read without the lock; `child` is touched only under `mutex`.
struct Trace::Shared {
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::optional<pid_t> child;  // the system tool while it runs, not yet reaped
};

namespace {

using Shared = Trace::Shared;

// Until the child is reaped its process id cannot be given to another process, so the kill reaches
// the right one. An interrupted wait is repeated.
void kill_and_reap(pid_t pid) {
  (void)::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Sleeps for `d`, waking early when the trace is stopped.
bool sleep_unless_stopped(const Shared& shared, std::chrono::milliseconds d) {
  // Sleeps in slices of at most 10 ms, so a stop is noticed about that soon however long `d` is.
  const auto until = Clock::now() + d;
  while (Clock::now() < until) {
    if (shared.stop) return false;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(std::chrono::milliseconds(10), until - Clock::now()));
  }
  return !shared.stop;
}

// Sends a snapshot for each hop line, then Done or Failed. When stop() has taken the child,
// neither of these follows.
void run_fallback(const std::shared_ptr<Shared>& shared, const asio::ip::address& target,
                  std::uint8_t max_hops, const EventSender& events, const Options& options) {
  if (shared->stop) return;
  const Command cmd = options.fallback.value_or(command(target, max_hops));
  int out[2], err[2];
  // Close-on-exec keeps the pipe ends out of the child, apart from the copies that dup2 makes as
  // its descriptors 1 and 2.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    events.send(Failed{"Couldn't start traceroute: " + os_error(errno)});
    return;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    // Saved first, because the close calls may change errno.
    const int e = errno;
    ::close(out[0]);
    ::close(out[1]);
    events.send(Failed{"Couldn't start traceroute: " + os_error(e)});
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> argv_text{cmd.program};
  argv_text.insert(argv_text.end(), cmd.args.begin(), cmd.args.end());
  std::vector<char*> argv;
  // The pointers refer into `argv_text`, which must not change until the spawn is done.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = 0;
  bool stopped = false;
  {
    // Started and recorded in one step: a stop comes either first, and the tool never
    // starts, or after, and finds the child to kill and reap before it returns.
    std::lock_guard lock(shared->mutex);
    stopped = shared->stop;
    if (!stopped) {
      rc = ::posix_spawn(&pid, cmd.program.c_str(), &actions, nullptr, argv.data(), environ);
      if (rc == 0) shared->child = pid;
    }
  }
  // This process must also close its write ends, or the reads below would never see the end of the
  // output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (stopped) {
    ::close(out[0]);
    ::close(err[0]);
    return;
  }
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    if (rc == ENOENT) {
      events.send(Failed{"The system's traceroute tool wasn't found."});
    } else {
      events.send(Failed{"Couldn't start traceroute: " + os_error(rc)});
    }
    return;
  }

  std::string errors;
  // The error pipe is drained on its own thread: if the tool filled it while this thread waited
  // for normal output, both would hang. `errors` may be read only after the join. If the thread
  // cannot be created, `errors` stays empty and a failure gets the general text.
  std::thread run_basic;
  try {
    run_basic = std::thread([fd = err[0], &errors] {
      pthread_setname_np(pthread_self(), "traceroute-err");
      std::string raw;
      char buf[4096];
      for (;;) {
        const auto n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
          raw.append(buf, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else {
          break;
        }
      }
      ::close(fd);
      errors = qlm_core::text::lossy(raw);
    });
  } catch (const std::system_error&) {
    ::close(err[0]);
  }

  std::vector<HopStats> hops;
  std::string pending;
  auto take_line = [&](std::string_view line) {
    if (auto parsed = parse_line(qlm_core::text::lossy(line))) {
      hops.push_back(HopStats::from_probes(*parsed));
      // Each snapshot carries all hops read so far, not just the new one.
      events.send(Snapshot{hops, 0, true});
    }
  };
  char buf[8192];
  for (;;) {
    const auto n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t at;
    // A read may end in the middle of a line; the rest stays in `pending` until its newline
    // arrives.
    while ((at = pending.find('\n')) != std::string::npos) {
      take_line(std::string_view(pending).substr(0, at));
      pending.erase(0, at + 1);
    }
  }
  // The last line may lack a newline.
  if (!pending.empty()) take_line(pending);
  ::close(out[0]);

  std::optional<pid_t> mine;
  {
    std::lock_guard lock(shared->mutex);
    // Taking the id out decides who reaps: from here stop() finds no child, and this thread alone
    // waits for it.
    mine = std::exchange(shared->child, std::nullopt);
  }
  if (!mine) {
    // Stopped: the tool was killed and reaped by stop().
    if (run_basic.joinable()) run_basic.join();
    return;
  }
  int status = 0;
  pid_t waited;
  while ((waited = ::waitpid(*mine, &status, 0)) < 0 && errno == EINTR) {
  }
  // Kept because the join may change errno before the message is built.
  const int wait_error = errno;
  if (run_basic.joinable()) run_basic.join();
  if (waited < 0) {
    events.send(Failed{"traceroute failed: " + os_error(wait_error)});
    return;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    events.send(Done{});
    return;
  }
  std::string last;
  std::size_t start = 0;
  // Finds the last line that is not blank: "a\nb\n" gives "b". At the end of the text `start`
  // becomes size + 1, which ends the loop.
  while (start <= errors.size()) {
    std::size_t end = errors.find('\n', start);
    if (end == std::string::npos) end = errors.size();
    auto line = qlm_core::text::trim(std::string_view(errors).substr(start, end - start));
    if (!line.empty()) last = std::string(line);
    start = end + 1;
  }
  events.send(Failed{last.empty() ? std::string("traceroute failed.") : last});
}

// `pending` is only ever set here, never cleared, so one flag passed for every hop tells whether
// any lookup is still open.
HopStats hop_of(const trace::Hop& h, trace::Resolver* resolver, bool& pending) {
  HopStats s;
  s.sent = h.sent;
  s.received = h.received;
  s.ttl = h.ttl;
  if (h.received > 0) {
    s.last = h.last;
    s.best = h.best;
    s.worst = h.worst;
    s.avg = h.total / static_cast<double>(h.received);
  }
  // Divides by received - 1, unlike `from_probes`, so at least two replies are needed to avoid
  // dividing by zero.
  if (h.received >= 2) s.stddev = std::sqrt(h.m2 / static_cast<double>(h.received - 1));
  if (!h.addrs.empty()) s.addr = h.addrs.front();
  if (s.addr && resolver) {
    const auto answer = resolver->lazy_lookup_with_asinfo(*s.addr);
    using Status = trace::Answer::Status;
    if (answer.status == Status::Pending) pending = true;
    if (answer.status == Status::Resolved && !answer.names.empty()) {
      s.host = qlm_core::text::strip_unsafe(answer.names.front());
    }
    if (answer.as) s.asn = as_info(*answer.as);
  }
  return s;
}

void run_worker(std::shared_ptr<Shared> shared, asio::ip::address target, std::uint64_t rounds,
                std::uint8_t max_hops, EventSender events, Options options) {
  pthread_setname_np(pthread_self(), "traceroute");
  std::unique_ptr<trace::Engine> engine;
  if (!options.force_fallback) {
    trace::Config config;
    config.target = target;
    config.max_ttl = std::max<std::uint8_t>(1, max_hops);
    config.max_rounds = rounds;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos =
        now.count() < 0
            ? 0
            : std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() % 1000000000;
    config.trace_identifier =
        trace_identifier(static_cast<std::uint32_t>(::getpid()), static_cast<std::uint32_t>(nanos));
    auto built = trace::Engine::build(config);
    // Both building and starting must succeed; otherwise `engine` stays null and the system tool
    // takes over.
    if (built && (*built)->start()) engine = std::move(*built);
  }
  if (!engine) return run_fallback(shared, target, max_hops, events, options);

  trace::ResolverConfig rc;
  rc.v6 = target.is_v6();
  auto resolver = options.nameservers ? trace::Resolver::start_dns(rc, *options.nameservers)
                                      : trace::Resolver::start_resolv_conf(rc);
  // If this fails too, `names` stays null and hops are shown without host or AS.
  if (!resolver) resolver = trace::Resolver::start_system(rc);
  std::unique_ptr<trace::Resolver> names;
  if (resolver) names = std::move(*resolver);

  std::optional<trace::End> end;
  Clock::time_point ended_at{};
  bool shown_rows = false;
  for (;;) {
    // A stop leaves the loop without sending Done or Failed.
    if (!sleep_unless_stopped(*shared, options.poll)) break;
    if (!end && engine->finished()) {
      // Joined once, before the snapshot below, so the pass that notices the end also reports the
      // engine's final state.
      end = engine->join();
      ended_at = Clock::now();
    }
    const auto state = engine->snapshot();
    bool pending = false;
    std::vector<HopStats> hops;
    hops.reserve(state.hops.size());
    for (const auto& h : state.hops) hops.push_back(hop_of(h, names.get(), pending));
    const bool replied =
        std::any_of(hops.begin(), hops.end(), [](const HopStats& h) { return h.received > 0; });
    const bool error = state.error || (end && end->kind != trace::End::Kind::Success);
    // Rows of nothing but stars say nothing once the engine has failed: those a poll caught
    // before the failure are taken back.
    if (replied || !error) {
      shown_rows = !hops.empty();
      events.send(Snapshot{std::move(hops), std::min(state.round, rounds), false});
    } else if (shown_rows) {
      // Cleared so that the empty snapshot is sent once, not at every poll.
      shown_rows = false;
      events.send(Snapshot{{}, std::min(state.round, rounds), false});
    }
    // After the engine ends, polling goes on while lookups are open, so late names still reach the
    // rows, but no longer than `linger`. The closing event follows the last snapshot.
    if (end && (!pending || Clock::now() - ended_at >= options.linger)) {
      switch (end->kind) {
        case trace::End::Kind::Success:
          events.send(Done{});
          break;
        case trace::End::Kind::Error:
          events.send(Failed{"The trace stopped: " + end->text});
          break;
        case trace::End::Kind::Panic:
          events.send(Failed{"The trace stopped: the trace stopped unexpectedly"});
          break;
      }
      break;
    }
  }
  // Probing ends at once on a stop, not after the remaining rounds.
  engine->stop();
}

}  // namespace

// Keeps the low 16 bits of the mix and never returns 0: 0x12345 and 0x2345 mix to 0x10000, whose
// low bits are 0, so the result is 1.
std::uint16_t trace_identifier(std::uint32_t pid, std::uint32_t subsec_nanos) {
  const auto id = static_cast<std::uint16_t>((pid ^ subsec_nanos) & 0xffff);
  return id == 0 ? 1 : id;
}

Trace Trace::start(const asio::ip::address& target, std::uint64_t rounds, std::uint8_t max_hops,
                   EventSender events, Options options) {
  auto shared = std::make_shared<Shared>();
  try {
    // The thread gets its own copy of `events`, as the handler below still needs the original if
    // the thread cannot start.
    std::thread(run_worker, shared, target, rounds, max_hops, events, std::move(options)).detach();
  } catch (const std::system_error& e) {
    events.send(Failed{"Couldn't start traceroute: " + e.code().message()});
  }
  return Trace(std::move(shared));
}

Trace& Trace::operator=(Trace&& other) noexcept {
  if (this != &other) {
    // The trace held so far is stopped first; once its `Shared` is replaced, this handle could no
    // longer reach it.
    stop();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

Trace::~Trace() {
  stop();
}

void Trace::stop() {
  if (!shared_) return;
  // Set before the lock is taken: `run_fallback` checks the flag under the same mutex, so it
  // either sees the stop and starts nothing, or has already recorded the child found here. A
  // second call finds no child and does nothing more. The worker thread itself is not waited for.
  shared_->stop = true;
  std::optional<pid_t> child;
  {
    std::lock_guard lock(shared_->mutex);
    child = std::exchange(shared_->child, std::nullopt);
  }
  if (child) kill_and_reap(*child);
}

}  // namespace services::traceroute
