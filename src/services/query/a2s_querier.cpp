/*
 * Both calls make the same information exchange and differ only in whether the lane's SocketReuse
 * goes along; they only read the members, so one instance can serve several coroutines at once.
 */
#include "services/query/a2s_querier.h"

#include "core/a2s/query.h"

namespace services::query {

asio::awaitable<QueryResult> A2s::query(std::string address, qlm_core::a2s::Engine engine) {
  auto answer = co_await qlm_core::a2s::query_info(std::move(address), engine, timeout_, retries_);
  if (!answer) co_return answer.error().text();
  co_return std::move(answer).value();
}

asio::awaitable<QueryResult> A2s::query_in_lane(std::string address, qlm_core::a2s::Engine engine,
                                                qlm_core::a2s::SocketReuse& reuse) {
  // `reuse` is held by reference across the suspension, so it must outlive this coroutine.
  auto answer =
      co_await qlm_core::a2s::query_info(std::move(address), engine, timeout_, retries_, reuse);
  if (!answer) co_return answer.error().text();
  co_return std::move(answer).value();
}

}  // namespace services::query
