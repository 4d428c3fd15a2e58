#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>
#include <string>
#include <variant>

#include "core/a2s/types.h"
#include "core/rcon/deadline.h"
#include "core/rcon/goldsrc/connection.h"
#include "core/rcon/source/connection.h"
#include "core/result.h"

namespace qlm_core::rcon {

// One authenticated remote console connection to one server: Source over TCP or GoldSrc
// over UDP. It runs one command at a time; dropping it closes the socket. Run its
// operations on a strand or a one-thread executor.
class Connection {
 public:
  using Source = source::Connection;
  using GoldSrc = goldsrc::Connection;

  explicit Connection(Source source) : state_(std::move(source)) {}
  explicit Connection(GoldSrc goldsrc) : state_(std::move(goldsrc)) {}

  // Returns once the server accepted the password; the same time-out then bounds each
  // command. The quiet window only matters to GoldSrc replies.
  static asio::awaitable<Result<Connection>> connect(asio::ip::udp::endpoint address,
                                                     a2s::Engine engine, std::string password,
                                                     Duration timeout,
                                                     Duration quiet_window = goldsrc::kQuietWindow);

  // The command's whole output as text (possibly empty). The command goes out as given.
  asio::awaitable<Result<std::string>> exec(std::string command);

  a2s::Engine engine() const;
  std::variant<Source, GoldSrc>& state() { return state_; }

 private:
  std::variant<Source, GoldSrc> state_;
};

}  // namespace qlm_core::rcon
