#include "services/query/worker.h"

#include <algorithm>
#include <asio/this_coro.hpp>
#include <bit>
#include <cstdint>
#include <deque>
#include <optional>

#include "core/runtime/task_set.h"
#include "core/text/utf8.h"

namespace services::query {

namespace {

// What a finished task reports to the loop: its host, and its answer unless it failed.
struct Finished {
  std::size_t host = 0;
  std::optional<Answer> answer;
};

asio::awaitable<Finished> run_one(std::size_t host, Target target,
                                  std::shared_ptr<Querier> querier) {
  Finished done;
  done.host = host;
  try {
    done.answer = co_await query_one(std::move(target), std::move(querier));
  } catch (...) {
    // An aborted or failed task reports nothing; the loop still frees its slot.
  }
  co_return done;
}

}  // namespace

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

asio::awaitable<void> worker(Targets targets, std::shared_ptr<Querier> querier,
                             qlm_core::runtime::Sender<Answer> sender, CancelFlag cancel,
                             unsigned concurrency, unsigned per_host) {
  concurrency = std::max(1u, concurrency);
  per_host = std::max(1u, per_host);

  // The targets grouped by host, in list order within a host; a host's queue is a range of
  // `order`, which holds target positions. The targets stay where they are, and hosts are
  // told apart by an open-addressing table of host numbers: a round over 100,000 hosts would
  // otherwise hold a second copy of its targets and a text key for every host.
  struct Queue {
    std::uint32_t next = 0;
    std::uint32_t end = 0;
    bool empty() const { return next == end; }
  };
  std::vector<Queue> queues;
  std::vector<std::uint32_t> order(targets.size());
  {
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
    queues.resize(counts.size());
    std::uint32_t offset = 0;
    for (std::size_t h = 0; h < counts.size(); ++h) {
      queues[h] = {offset, offset};
      offset += counts[h];
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
      order[queues[host_of[i]].end++] = static_cast<std::uint32_t>(i);
    }
  }
  std::vector<unsigned> in_flight(queues.size(), 0);
  std::deque<std::uint32_t> ready;
  for (std::size_t h = 0; h < queues.size(); ++h) ready.push_back(static_cast<std::uint32_t>(h));

  qlm_core::runtime::TaskSet<Finished> tasks(co_await asio::this_coro::executor);
  std::size_t in_set = 0;
  for (;;) {
    if (cancel->load(std::memory_order_relaxed) || !sender.receiver_alive()) break;
    while (in_set < concurrency && !ready.empty()) {
      const std::size_t h = ready.front();
      ready.pop_front();
      if (queues[h].empty()) continue;
      Target target = targets.at(order[queues[h].next++]);
      ++in_flight[h];
      if (!queues[h].empty() && in_flight[h] < per_host) {
        ready.push_back(static_cast<std::uint32_t>(h));
      }
      tasks.spawn(run_one(h, std::move(target), querier));
      ++in_set;
    }
    if (in_set == 0) break;
    auto finished = co_await tasks.next();
    if (!finished) break;
    --in_set;
    const std::size_t h = finished->host;
    const unsigned before = in_flight[h]--;
    if (before == per_host && !queues[h].empty()) ready.push_back(static_cast<std::uint32_t>(h));
    if (!finished->answer) continue;
    if (!sender.send(std::move(*finished->answer))) break;
  }
  // Leaving drops the task set, which aborts every query still running.
}

}  // namespace services::query
