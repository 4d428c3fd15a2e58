#pragma once

#include <string>
#include <string_view>

namespace qlm_core::a2s {

// What went wrong in the A2S client. The short words are what users see for reply faults.
enum class ErrorKind {
  PacketSend,       // a request could not be sent
  PacketReceive,    // no reply in time, or the receive failed
  SocketConnect,    // the socket could not be connected to the server
  SocketBind,       // the socket could not be opened or bound
  PacketOverflow,   // a reply is larger than the client accepts
  PacketUnderflow,  // a reply ends before its fields do
  PacketBad,        // a reply is malformed or unexpected
  Decompress,       // a compressed reply could not be unpacked or failed its check
  InvalidTimeout,   // the time-out settings were refused
};

std::string_view kind_name(ErrorKind kind);

// A failure of the A2S client: its kind and a full text ("SocketConnect: network
// unreachable"), and the reason alone.
struct ClientError {
  ErrorKind kind;
  std::string text;
  std::string detail;

  static ClientError make(ErrorKind kind, std::string detail);
  bool operator==(const ClientError&) const = default;
};

}  // namespace qlm_core::a2s
