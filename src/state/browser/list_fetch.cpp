/*
 * Runs a list's source in the background and turns its events into updates of the list. fetch()
 * connects the source to a stream through a channel; each batch of events is folded into one
 * SourceBatch for apply_source_batch(), and the end of the stream leads to finish_fetch(). The
 * list's fetching flag admits one fetch at a time. A request that comes meanwhile waits in
 * pending_ until finish_fetch() starts it.
 */
#include "state/browser/list_fetch.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <chrono>
#include <limits>

#include "core/runtime/channel.h"
#include "core/runtime/keep_alive.h"
#include "sources/list_source.h"
#include "state/browser/locator.h"
#include "state/servers/server_list_state.h"
#include "state/settings/settings.h"

namespace state::browser {

namespace {

using servers::ServerListState;
using sources::SourceEvent;

void fold(SourceBatch& batch, SourceEvent event) {
  std::visit(
      [&](auto&& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, SourceEvent::Entries>) {
          // The first block is moved in whole and later ones are appended, so entries keep their
          // order of arrival.
          if (batch.entries.empty()) {
            batch.entries = std::move(e.entries);
          } else {
            for (auto& entry : e.entries) batch.entries.push_back(std::move(entry));
          }
        } else if constexpr (std::is_same_v<E, SourceEvent::Replace>) {
          batch.replacement = std::move(e.entries);
        } else if constexpr (std::is_same_v<E, SourceEvent::Done>) {
          batch.done = true;
        } else {
          batch.error = std::move(e.text);
        }
      },
      std::move(event.value));
}

}  // namespace

ListFetch::ListFetch(ServerListState& list)
    : QObject(&list), list_(list), streams_(this, list.env().runtime, list.env().keep_alive) {}

ListFetch& ListFetch::of(ServerListState& list) {
  // Searches direct children only, so a ListFetch deeper in the object tree is not mistaken for
  // this list's own.
  if (auto* existing = list.findChild<ListFetch*>(QString(), Qt::FindDirectChildrenOnly)) {
    return *existing;
  }
  // Not a leak: the constructor makes the list its QObject parent, and the parent deletes it.
  return *new ListFetch(list);
}

void ListFetch::fetch(bool force) {
  const auto source = list_.source();
  if (!source || !list_.env().runtime) return;
  if (list_.fetching()) {
    // Requests collapse into one, and force sticks: false then true leaves true, and true then
    // false leaves true as well.
    pending_ = force || pending_.value_or(false);
    return;
  }
  // A plain fetch carries the lowest possible time and a forced one the time it began;
  // apply_source_batch() hands the value to ping_stale().
  std::int64_t since = std::numeric_limits<std::int64_t>::min();
  if (force) {
    list_.stop_round();
    since = list_.env().wall_now();
  }
  list_.set_fetching(true);
  list_.set_status_text(std::nullopt);
  // A Done batch ends a fetch before its stream's end arrives, so a new fetch can start in
  // between; the old stream's end must not finish the new one.
  const auto id = ++fetch_id_;
  auto [sender, receiver] = qlm_core::runtime::make_channel<SourceEvent>();
  auto& runtime = *list_.env().runtime;
  asio::co_spawn(runtime.executor(),
                 qlm_core::runtime::keeping(source, source->fetch(std::move(sender))),
                 asio::detached);
  list_.notify();
  // The events come in batches of batchMs. A Done ends the fetch: what follows it is never
  // read.
  streams_.start<SourceEvent>({
      .receiver = std::move(receiver),
      .period = std::chrono::milliseconds(state::settings::current_settings().batchMs),
      .on_batch =
          [this, source, since, first = true,
           replaced = false](std::vector<SourceEvent> events) mutable {
            SourceBatch batch;
            for (auto& event : events) fold(batch, std::move(event));
            // first and replaced live in this lambda, so each fetch starts with fresh ones. With a
            // Replace in the second of three batches, first runs true, false, false and replaced
            // runs false, true, true.
            batch.first = std::exchange(first, false);
            replaced = replaced || batch.replacement.has_value();
            batch.replaced = replaced;
            batch.since = since;
            batch.source = source;
            apply_source_batch(std::move(batch));
          },
      .on_end =
          [this, id] {
            // Say fetch 1 ended with Done and fetch 2 has begun: the late end of stream 1 compares
            // 1 with 2 and does nothing, and a pending request waits for the end of stream 2.
            if (id == fetch_id_) finish_fetch();
          },
      .last =
          [](const SourceEvent& event) {
            return std::holds_alternative<SourceEvent::Done>(event.value);
          },
  });
}

void ListFetch::apply_source_batch(SourceBatch batch) {
  auto& model = list_.list();
  const auto& lookup = *list_.env().lookup;
  // A replacement outranks the batch's entries. Otherwise the first batch takes the place of the
  // rows from the previous fetch, and later batches add to it.
  if (batch.replacement) {
    model.replace(std::move(*batch.replacement), lookup);
  } else if (batch.first) {
    model.replace(std::move(batch.entries), lookup);
  } else {
    model.add(std::move(batch.entries), lookup);
  }
  // The pointer is null for a list that has no locator attached.
  if (auto* locator = Locator::find(list_)) locator->locate();
  if (batch.error) {
    list_.set_status_text(std::move(batch.error));
    list_.set_fetching(false);
    list_.set_loaded(true);
  }
  if (batch.done) {
    list_.set_fetching(false);
    list_.set_loaded(true);
  }
  // Once a Replace has come, this batch and each later one ping stale rows, and Done adds no
  // refresh. Without a Replace, the whole list is refreshed a single time, on Done.
  if (batch.source && batch.source->ping_after_fetch()) {
    if (batch.replaced) {
      list_.ping_stale(batch.since);
    } else if (batch.done) {
      list_.refresh();
    }
  }
  list_.notify();
}

void ListFetch::finish_fetch() {
  // Still true when the stream ended with neither a Done nor an error; without this step the list
  // would stay in the fetching state and turn each later fetch() into a pending one.
  if (list_.fetching()) {
    list_.set_fetching(false);
    list_.set_loaded(true);
    list_.notify();
  }
  // Emptied before fetch() runs, so the owed request is started once and pending_ is free to take
  // new ones.
  auto pending = std::exchange(pending_, std::nullopt);
  if (pending) fetch(*pending);
}

}  // namespace state::browser
