#pragma once

#include <string>
#include <system_error>

namespace qlm_core {

// The one error every core operation returns. The order of the kinds is part of the
// contract (it is the variant's tag).
class Error {
 public:
  enum class Kind { NoResponse, Network, Protocol, InvalidInput, BadPassword, Storage };

  // A default error says nothing came back; Asio needs it for results of spawned tasks.
  Error() : kind_(Kind::NoResponse) {}

  static Error no_response() { return Error(Kind::NoResponse, {}); }
  static Error network(std::string text) { return Error(Kind::Network, std::move(text)); }
  static Error protocol(std::string text) { return Error(Kind::Protocol, std::move(text)); }
  static Error invalid_input(std::string text) {
    return Error(Kind::InvalidInput, std::move(text));
  }
  static Error bad_password() { return Error(Kind::BadPassword, {}); }
  static Error storage(std::string text) { return Error(Kind::Storage, std::move(text)); }

  Kind kind() const { return kind_; }
  // The payload of the kinds that carry a text; empty for the others.
  const std::string& detail() const { return detail_; }
  // The fixed English display text, e.g. "protocol error: PacketBad".
  std::string text() const;
  // For a person: what went wrong without the kind's word ("missing.db: file not found"); the
  // display text for the kinds that carry no detail.
  std::string reason() const;

  bool operator==(const Error& other) const = default;

 private:
  Error(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

// A system or socket failure in plain words ("network unreachable", "connection refused");
// a rare one in the system's own words. Every protocol says its I/O failures through this.
std::string plain_reason(const std::error_code& ec);

// An I/O failure as a network error carrying its plain reason.
Error network_error(const std::error_code& ec);

namespace master {
inline Error network(const std::error_code& ec) {
  return network_error(ec);
}
}  // namespace master

namespace rcon {
inline Error network(const std::error_code& ec) {
  return network_error(ec);
}
}  // namespace rcon

}  // namespace qlm_core
