#include "services/query/worker.h"

#include <asio/this_coro.hpp>
#include <deque>
#include <optional>
#include <unordered_map>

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

std::string host_key(std::string_view address) {
  std::string_view text = qlm_core::text::trim(address);
  std::string_view key = text;
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    key = close == std::string_view::npos ? text.substr(1) : text.substr(1, close - 1);
  } else if (auto last = text.rfind(':');
             last != std::string_view::npos && text.find(':') == last) {
    key = text.substr(0, last);
  }
  std::string out(key);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

asio::awaitable<Answer> query_one(Target target, std::shared_ptr<Querier> querier) {
  Answer answer;
  answer.row_id = std::move(target.row_id);
  answer.result = co_await querier->query(std::move(target.address), target.engine);
  co_return answer;
}

asio::awaitable<void> worker(std::vector<Target> targets, std::shared_ptr<Querier> querier,
                             qlm_core::runtime::Sender<Answer> sender, CancelFlag cancel,
                             unsigned concurrency, unsigned per_host) {
  concurrency = std::max(1u, concurrency);
  per_host = std::max(1u, per_host);

  // The targets grouped by host, in list order within a host; a host's queue is a range of
  // them. One vector rather than a deque per host: a round over 100,000 hosts would hold a
  // deque block for each.
  struct Queue {
    std::size_t next = 0;
    std::size_t end = 0;
    bool empty() const { return next == end; }
  };
  std::vector<Queue> queues;
  std::vector<Target> grouped(targets.size());
  {
    std::vector<std::size_t> host_of(targets.size());
    std::vector<std::size_t> counts;
    std::unordered_map<std::string, std::size_t> host_index;
    host_index.reserve(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
      auto [it, fresh] = host_index.try_emplace(host_key(targets[i].address), counts.size());
      if (fresh) counts.push_back(0);
      host_of[i] = it->second;
      ++counts[it->second];
    }
    queues.resize(counts.size());
    std::size_t offset = 0;
    for (std::size_t h = 0; h < counts.size(); ++h) {
      queues[h] = {offset, offset};
      offset += counts[h];
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
      grouped[queues[host_of[i]].end++] = std::move(targets[i]);
    }
  }
  std::vector<Target>().swap(targets);
  std::vector<unsigned> in_flight(queues.size(), 0);
  std::deque<std::size_t> ready;
  for (std::size_t h = 0; h < queues.size(); ++h) ready.push_back(h);

  qlm_core::runtime::TaskSet<Finished> tasks(co_await asio::this_coro::executor);
  std::size_t in_set = 0;
  for (;;) {
    if (cancel->load(std::memory_order_relaxed) || !sender.receiver_alive()) break;
    while (in_set < concurrency && !ready.empty()) {
      const std::size_t h = ready.front();
      ready.pop_front();
      if (queues[h].empty()) continue;
      Target target = std::move(grouped[queues[h].next++]);
      ++in_flight[h];
      if (!queues[h].empty() && in_flight[h] < per_host) ready.push_back(h);
      tasks.spawn(run_one(h, std::move(target), querier));
      ++in_set;
    }
    if (in_set == 0) break;
    auto finished = co_await tasks.next();
    if (!finished) break;
    --in_set;
    const std::size_t h = finished->host;
    const unsigned before = in_flight[h]--;
    if (before == per_host && !queues[h].empty()) ready.push_back(h);
    if (!finished->answer) continue;
    if (!sender.send(std::move(*finished->answer))) break;
  }
  // Leaving drops the task set, which aborts every query still running.
}

}  // namespace services::query
