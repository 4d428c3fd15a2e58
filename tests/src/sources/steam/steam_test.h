/*
 * Builds Steam Web API answer bodies and turns source events into short words, so that a test can
 * compare a whole sequence of events with a list of strings. Numbered addresses go through the
 * body builder to make answers of a given size. A coroutine is driven from plain test code by
 * waiting on its future.
 */
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime/channel.h"
#include "core/runtime/runtime.h"
#include "sources/source_event.h"
#include "support/env_var.h"

namespace steam_test {

inline constexpr char kKey[] = "0123456789abcdef0123456789ABCDEF";
inline constexpr char kPath[] = "/IGameServersService/GetServerList/v1/";

using test_support::EnvVar;

// "127.0.{i / 250}.{i % 250 + 1}:27015": never contacted by these tests.
inline std::string address(int i) {
  return "127.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) + ":27015";
}

// A Web API answer body listing the given addresses, with app id 10 and a name each.
inline std::string answer(const std::vector<std::string>& addresses) {
  std::string body = "{\"response\":{\"servers\":[";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i) body += ',';
    // The address goes in unescaped, so it must hold no quote or backslash.
    body += "{\"addr\":\"" + addresses[i] + "\",\"appid\":10,\"name\":\" Server " +
            std::to_string(i) + " \",\"map\":\"de_dust2\",\"players\":3,\"max_players\":16}";
  }
  return body + "]}}";
}

inline std::string answer_of(int count) {
  std::vector<std::string> addresses;
  for (int i = 0; i < count; ++i) addresses.push_back(address(i));
  return answer(addresses);
}

// "E500", "E0", "D", "F:text", "R3": one word per event, for comparing sequences.
inline std::string word(const sources::SourceEvent& event) {
  using E = sources::SourceEvent;
  if (auto* e = std::get_if<E::Entries>(&event.value))
    return "E" + std::to_string(e->entries.size());
  if (auto* r = std::get_if<E::Replace>(&event.value))
    return "R" + std::to_string(r->entries.size());
  if (std::holds_alternative<E::Done>(event.value)) return "D";
  // std::get throws if the event is not Failed, so an event kind without a word fails the test
  // here.
  return "F:" + std::get<E::Failed>(event.value).text;
}

inline std::vector<std::string> words(const std::vector<sources::SourceEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(word(e));
  return out;
}

template <typename T>
T run_on(qlm_core::runtime::Runtime& rt, asio::awaitable<T> op) {
  // get() blocks until op ends and rethrows its exception, so a call from the sole thread running
  // the executor would wait forever.
  return asio::co_spawn(rt.executor(), std::move(op), asio::use_future).get();
}

}  // namespace steam_test
