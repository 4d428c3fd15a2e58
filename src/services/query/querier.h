#pragma once

#include <asio/awaitable.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "core/a2s/client.h"
#include "core/a2s/types.h"
#include "core/result.h"

namespace services::query {

// Information and ping in milliseconds, or an error text.
using QueryResult = qlm_core::a2s::InfoResult;

// One queued query, built from one row.
struct Target {
  std::string row_id;  // "{engine}:{address}"
  std::string address;
  qlm_core::a2s::Engine engine = qlm_core::a2s::Engine::Source;
};

// One result on a round's channel; it names the row, never the address.
struct Answer {
  std::string row_id;
  QueryResult result;
};

// One query of one server. Shared by every task of a round, so implementations must be
// safe to call from several runtime threads at once.
class Querier {
 public:
  virtual ~Querier() = default;
  virtual asio::awaitable<QueryResult> query(std::string address, qlm_core::a2s::Engine engine) = 0;
  // A query of one lane of a round, which makes its queries one after another and keeps
  // `reuse` between them. By default the same as query().
  virtual asio::awaitable<QueryResult> query_in_lane(std::string address,
                                                     qlm_core::a2s::Engine engine,
                                                     qlm_core::a2s::SocketReuse& reuse) {
    (void)reuse;
    return query(std::move(address), engine);
  }
};

// The grouping key of an address: its host, lower-cased ("[v6]:port" gives the v6 text;
// a text with two or more colons is its own key).
std::string host_key(std::string_view address);

}  // namespace services::query
