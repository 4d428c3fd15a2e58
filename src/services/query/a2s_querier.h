#pragma once

#include <chrono>
#include <cstddef>

#include "services/query/querier.h"

namespace services::query {

// Speaks A2S to real servers: resolve, then the information exchange with the round's
// timeout and retries; failures become the core error's display text.
class A2s final : public Querier {
 public:
  A2s(std::chrono::milliseconds timeout, std::size_t retries)
      : timeout_(timeout), retries_(retries) {}

  asio::awaitable<QueryResult> query(std::string address, qlm_core::a2s::Engine engine) override;
  asio::awaitable<QueryResult> query_in_lane(std::string address, qlm_core::a2s::Engine engine,
                                             qlm_core::a2s::SocketReuse& reuse) override;

 private:
  std::chrono::milliseconds timeout_;
  std::size_t retries_;
};

}  // namespace services::query
