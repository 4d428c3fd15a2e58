#pragma once

#include <mutex>

#include "sources/list_source.h"
#include "src/state/servers/fixture.h"

namespace sources_test {

// A source whose fetches the test drives: every fetch hands its sender to the test, and
// every ping round records how many rows it was asked for and answers nothing.
class ScriptedSource : public sources::ListSource {
 public:
  std::string title() const override { return "Scripted"; }
  void invalidate() override { ++invalidated; }
  asio::awaitable<void> fetch(qlm_core::runtime::Sender<sources::SourceEvent> sender) override {
    std::lock_guard lock(mutex);
    ++fetches;
    current = std::move(sender);
    co_return;
  }
  asio::awaitable<void> ping_round(std::vector<services::query::Target> targets,
                                   persist::settings::Settings,
                                   qlm_core::runtime::Sender<services::query::Answer>,
                                   services::query::CancelFlag) override {
    std::lock_guard lock(mutex);
    rounds.push_back(targets.size());
    co_return;
  }

  void send(sources::SourceEvent event) {
    std::lock_guard lock(mutex);
    current.send(std::move(event));
  }
  void close() {
    std::lock_guard lock(mutex);
    current.reset();
  }
  int fetch_count() {
    std::lock_guard lock(mutex);
    return fetches;
  }
  // The fetch future runs on the runtime: its sender is there once it has started.
  bool started(int n = 1) {
    return servers_test::pump_until([&] { return fetch_count() >= n; });
  }
  std::vector<std::size_t> round_sizes() {
    std::lock_guard lock(mutex);
    return rounds;
  }

  std::mutex mutex;
  qlm_core::runtime::Sender<sources::SourceEvent> current;
  std::vector<std::size_t> rounds;
  int fetches = 0;
  int invalidated = 0;
};

inline std::vector<model::server::Entry> entries(int from, int count) {
  std::vector<model::server::Entry> out;
  for (int i = from; i < from + count; ++i) {
    out.push_back(model::server::Entry::make(
        "127.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) + ":27015",
        qlm_core::a2s::Engine::Source));
  }
  return out;
}

inline sources::SourceEvent add(std::vector<model::server::Entry> e) {
  return {sources::SourceEvent::Entries{std::move(e)}};
}
inline sources::SourceEvent replace(std::vector<model::server::Entry> e) {
  return {sources::SourceEvent::Replace{std::move(e)}};
}
inline sources::SourceEvent done() {
  return {sources::SourceEvent::Done{}};
}
inline sources::SourceEvent failed(std::string text) {
  return {sources::SourceEvent::Failed{std::move(text)}};
}

}  // namespace sources_test
