#pragma once

#include <string>
#include <utility>

#include "services/query/querier.h"

namespace test_support {

// Answers every server at once as "srv {address}" on de_dust2 with a ping of 20 ms; the
// tests that use it never reach a socket.
class InstantQuerier : public services::query::Querier {
 public:
  asio::awaitable<services::query::QueryResult> query(std::string address,
                                                      qlm_core::a2s::Engine) override {
    qlm_core::a2s::ServerInfo info;
    info.name = "srv " + address;
    info.map = "de_dust2";
    info.players = 3;
    info.max_players = 16;
    co_return qlm_core::a2s::InfoAnswer{info, 20.0};
  }
};

// Fails every query at once, as a server that never answers; nothing reaches a socket.
class SilentQuerier : public services::query::Querier {
 public:
  asio::awaitable<services::query::QueryResult> query(std::string, qlm_core::a2s::Engine) override {
    co_return std::string("no response from server");
  }
};

}  // namespace test_support
