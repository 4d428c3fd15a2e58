#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <string>

#include "core/a2s/client.h"
#include "core/a2s/types.h"
#include "core/result.h"

// The core's use of the A2S client: what it passes in and what it keeps of the answers.
namespace qlm_core::a2s {

// Read and write time-out both `timeout`, no connect time-out; a zero time-out is invalid
// input carrying the client's text.
Result<TimeoutSettings> timeout_settings(std::chrono::nanoseconds timeout, std::size_t retries);

// What the core keeps of an information reply (app id 0 is derived from the folder).
ServerInfo convert_info(InfoReply info);

// A client failure as the core error: send and receive failures are no response, socket
// failures network errors with the full text, anything else a protocol error naming the kind.
Error map_error(ClientError error);

// A reported player time as a duration: nearest nanosecond; negative, NaN, infinite or
// 2^64 seconds and more give zero.
Duration duration_from_seconds(double seconds);

// The ping of an exchange in milliseconds: from its first request handed to the kernel to
// the kernel's arrival stamp of the reply, retries and challenges included; 0 when the
// clock was set back in between.
double ping_ms(const ExchangeStamps& stamps);

// Information plus the ping of the whole exchange (not the name resolution); the second
// form on the caller's kept socket.
asio::awaitable<Result<InfoAnswer>> query_info(std::string address, Engine engine,
                                               std::chrono::nanoseconds timeout,
                                               std::size_t retries);
asio::awaitable<Result<InfoAnswer>> query_info(std::string address, Engine engine,
                                               std::chrono::nanoseconds timeout,
                                               std::size_t retries, SocketReuse& reuse);

// Information, then the tried player list (players_answered tells whether it came) and the
// tried rules (absent when they fail).
asio::awaitable<Result<Details>> query_details(std::string address, Engine engine,
                                               std::chrono::nanoseconds timeout,
                                               std::size_t retries);

}  // namespace qlm_core::a2s
