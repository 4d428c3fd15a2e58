/*
 * Puts two console protocols behind one type: connect picks the protocol from the engine, and the
 * variant it fills then decides where each exec goes.
 */
#include "core/rcon/connection.h"

#include "core/rcon/text.h"

namespace qlm_core::rcon {

asio::awaitable<Result<Connection>> Connection::connect(asio::ip::udp::endpoint address,
                                                        a2s::Engine engine, std::string password,
                                                        Duration timeout, Duration quiet_window) {
  // The time-out and password are checked before a socket is opened, so bad input fails without
  // network traffic.
  if (timeout <= Duration::zero()) {
    co_return Error::invalid_input("timeout must be greater than zero");
  }
  if (auto valid = validate("password", password); !valid) co_return std::move(valid).error();
  if (engine == a2s::Engine::Source) {
    // The caller passes a UDP endpoint for both engines; Source uses the same address and port
    // over TCP.
    const asio::ip::tcp::endpoint stream_address(address.address(), address.port());
    auto source = co_await source::connect(stream_address, std::move(password), timeout);
    if (!source) co_return std::move(source).error();
    co_return Connection(std::move(*source));
  }
  auto goldsrc = co_await goldsrc::connect(address, std::move(password), timeout, quiet_window);
  if (!goldsrc) co_return std::move(goldsrc).error();
  co_return Connection(std::move(*goldsrc));
}

asio::awaitable<Result<std::string>> Connection::exec(std::string command) {
  if (auto valid = validate("command", command); !valid) co_return std::move(valid).error();
  if (auto* source = std::get_if<Source>(&state_)) {
    co_return co_await source::exec(*source, std::move(command));
  }
  auto& goldsrc = std::get<GoldSrc>(state_);
  // The deadline starts afresh for each command and covers the whole GoldSrc exchange, including a
  // renewed challenge and its second send.
  const Deadline deadline = Clock::now() + goldsrc.timeout;
  co_return co_await goldsrc::exec(goldsrc, std::move(command), deadline);
}

a2s::Engine Connection::engine() const {
  return std::holds_alternative<Source>(state_) ? a2s::Engine::Source : a2s::Engine::GoldSrc;
}

}  // namespace qlm_core::rcon
