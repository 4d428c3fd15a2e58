#include "services/query/worker.h"

#include <algorithm>
#include <asio/defer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <bit>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "core/runtime/task_set.h"
#include "core/text/utf8.h"

namespace services::query {

namespace {

// host_key before lower-casing: a view into the address.
std::string_view host_view(std::string_view address) {
  std::string_view text = qlm_core::text::trim(address);
  std::string_view key = text;
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    key = close == std::string_view::npos ? text.substr(1) : text.substr(1, close - 1);
  } else if (auto last = text.rfind(':');
             last != std::string_view::npos && text.find(':') == last) {
    key = text.substr(0, last);
  }
  return key;
}

char lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// FNV-1a over the lower-cased key, so keys equal under same_host hash alike.
std::uint32_t host_hash(std::string_view key) {
  std::uint32_t h = 2166136261u;
  for (char c : key) {
    h ^= static_cast<unsigned char>(lower_ascii(c));
    h *= 16777619u;
  }
  return h;
}

bool same_host(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string host_key(std::string_view address) {
  std::string out(host_view(address));
  for (char& c : out) c = lower_ascii(c);
  return out;
}

asio::awaitable<Answer> query_one(Target target, std::shared_ptr<Querier> querier) {
  Answer answer;
  answer.row_id = std::move(target.row_id);
  answer.result = co_await querier->query(std::move(target.address), target.engine);
  co_return answer;
}

asio::awaitable<Answer> query_one(Target target, std::shared_ptr<Querier> querier,
                                  qlm_core::a2s::SocketReuse& reuse) {
  Answer answer;
  answer.row_id = std::move(target.row_id);
  answer.result = co_await querier->query_in_lane(std::move(target.address), target.engine, reuse);
  co_return answer;
}

namespace {

// What the lanes of one round share. Every field is read and written under `mutex`, and
// never across a suspension.
struct RoundState {
  // The targets grouped by host, in list order within a host; a host's queue is a range of
  // `order`, which holds target positions.
  struct Queue {
    std::uint32_t next = 0;
    std::uint32_t end = 0;
    bool empty() const { return next == end; }
  };

  std::mutex mutex;
  Targets targets;
  std::vector<Queue> queues;
  std::vector<std::uint32_t> order;
  std::vector<unsigned> in_flight;
  std::deque<std::uint32_t> ready;  // hosts with a target and a free slot, in turn
  unsigned per_host = 1;
  qlm_core::runtime::Sender<Answer> sender;
  CancelFlag cancel;
  bool stopped = false;  // nothing more is started or sent

  // The next target in turn with its host, taking a slot of that host.
  std::optional<std::pair<std::size_t, Target>> take() {
    while (!ready.empty()) {
      const std::size_t h = ready.front();
      ready.pop_front();
      if (queues[h].empty()) continue;
      Target target = targets.at(order[queues[h].next++]);
      ++in_flight[h];
      if (!queues[h].empty() && in_flight[h] < per_host) {
        ready.push_back(static_cast<std::uint32_t>(h));
      }
      return std::make_pair(h, std::move(target));
    }
    return std::nullopt;
  }

  // Frees the slot of a host whose query ended.
  void release(std::size_t h) {
    const unsigned before = in_flight[h]--;
    if (before == per_host && !queues[h].empty()) ready.push_back(static_cast<std::uint32_t>(h));
  }
};

// Groups the targets by host. The targets stay where they are, and hosts are told apart by
// an open-addressing table of host numbers: a round over 100,000 hosts would otherwise hold
// a second copy of its targets and a text key for every host.
void plan(RoundState& round) {
  const Targets& targets = round.targets;
  round.order.resize(targets.size());
  std::vector<std::uint32_t> host_of(targets.size());
  std::vector<std::uint32_t> counts;
  std::vector<std::uint32_t> first_of;  // a target of each host, for comparing keys
  struct Slot {
    std::uint32_t host = 0;  // host number + 1; 0 is an empty slot
    std::uint32_t hash = 0;
  };
  std::vector<Slot> slots(std::bit_ceil(std::max<std::size_t>(16, targets.size() * 2)));
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const std::string_view key = host_view(targets.address(i));
    const std::uint32_t hash = host_hash(key);
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots[at];
      if (slot.host == 0) {
        slot = {static_cast<std::uint32_t>(counts.size() + 1), hash};
        counts.push_back(0);
        first_of.push_back(static_cast<std::uint32_t>(i));
        host_of[i] = slot.host - 1;
        break;
      }
      if (slot.hash == hash &&
          same_host(host_view(targets.address(first_of[slot.host - 1])), key)) {
        host_of[i] = slot.host - 1;
        break;
      }
    }
    ++counts[host_of[i]];
  }
  round.queues.resize(counts.size());
  std::uint32_t offset = 0;
  for (std::size_t h = 0; h < counts.size(); ++h) {
    round.queues[h] = {offset, offset};
    offset += counts[h];
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    round.order[round.queues[host_of[i]].end++] = static_cast<std::uint32_t>(i);
  }
  round.in_flight.assign(round.queues.size(), 0);
  for (std::size_t h = 0; h < round.queues.size(); ++h) {
    round.ready.push_back(static_cast<std::uint32_t>(h));
  }
}

// One of the round's `concurrency` lanes: queries its target, sends the answer and goes on
// with the next target in turn straight away, on its own strand. Handing every answer to
// one loop that starts the next query as a new task would put two thread hops between an
// answer and the next request. True when the lane stopped the round.
asio::awaitable<bool> lane(std::shared_ptr<RoundState> round, std::shared_ptr<Querier> querier,
                           std::size_t host, Target target) {
  qlm_core::a2s::SocketReuse reuse;
  for (;;) {
    std::optional<Answer> answer;
    try {
      answer = co_await query_one(std::move(target), querier, reuse);
    } catch (...) {
      // A failed query reports nothing; its slot is still freed. An aborted one finds the
      // round stopped.
    }
    if (answer) {
      // A querier that answers without waiting would keep the lane on its thread for the
      // whole round; handlers queued meanwhile (one that drops the receiver) run first.
      // Deferred, it stays on this thread, so a network answer pays no hop for it.
      try {
        co_await asio::defer(asio::use_awaitable);
      } catch (...) {
      }
    }
    std::lock_guard lock(round->mutex);
    if (round->stopped) co_return false;
    round->release(host);
    if (answer && !round->sender.send(std::move(*answer))) {
      round->stopped = true;
      co_return true;
    }
    if (round->cancel->load(std::memory_order_relaxed) || !round->sender.receiver_alive()) {
      round->stopped = true;
      co_return true;
    }
    auto next = round->take();
    if (!next) co_return false;
    host = next->first;
    target = std::move(next->second);
  }
}

}  // namespace

asio::awaitable<void> worker(Targets targets, std::shared_ptr<Querier> querier,
                             qlm_core::runtime::Sender<Answer> sender, CancelFlag cancel,
                             unsigned concurrency, unsigned per_host) {
  concurrency = std::max(1u, concurrency);
  auto round = std::make_shared<RoundState>();
  round->targets = std::move(targets);
  round->per_host = std::max(1u, per_host);
  round->cancel = std::move(cancel);
  round->sender = std::move(sender);
  plan(*round);
  if (round->cancel->load(std::memory_order_relaxed) || !round->sender.receiver_alive()) {
    co_return;
  }

  qlm_core::runtime::TaskSet<bool> lanes(co_await asio::this_coro::executor);
  // However the worker ends, the round is stopped before its lanes are aborted (the set is
  // dropped after this), so an aborted lane starts and sends nothing.
  struct StopOnExit {
    std::shared_ptr<RoundState> round;
    ~StopOnExit() {
      std::lock_guard lock(round->mutex);
      round->stopped = true;
      round->sender.reset();
    }
  } stop_on_exit{round};
  for (unsigned i = 0; i < concurrency; ++i) {
    std::optional<std::pair<std::size_t, Target>> first;
    {
      std::lock_guard lock(round->mutex);
      first = round->take();
    }
    if (!first) break;
    lanes.spawn(lane(round, querier, first->first, std::move(first->second)));
  }
  // A lane that finds nothing left ends; one that stops the round ends the others.
  for (;;) {
    auto ended = co_await lanes.next();
    if (!ended || *ended) break;
  }
}

}  // namespace services::query
