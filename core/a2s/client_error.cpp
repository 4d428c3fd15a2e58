/*
 * Builds the client's error values: the kind's word from a single switch becomes the prefix of the
 * full text, while the reason is also kept alone.
 */
#include "core/a2s/client_error.h"

namespace qlm_core::a2s {

std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::PacketSend:
      return "PacketSend";
    case ErrorKind::PacketReceive:
      return "PacketReceive";
    case ErrorKind::SocketConnect:
      return "SocketConnect";
    case ErrorKind::SocketBind:
      return "SocketBind";
    case ErrorKind::PacketOverflow:
      return "PacketOverflow";
    case ErrorKind::PacketUnderflow:
      return "PacketUnderflow";
    case ErrorKind::PacketBad:
      return "PacketBad";
    case ErrorKind::Decompress:
      return "Decompress";
    case ErrorKind::InvalidTimeout:
      return "InvalidTimeout";
  }
  // Reached only by a value outside the listed kinds.
  return "Unknown";
}

ClientError ClientError::make(ErrorKind kind, std::string detail) {
  std::string text(kind_name(kind));
  text += ": ";
  // Copied here first, since the return moves detail into the result.
  text += detail;
  return ClientError{kind, std::move(text), std::move(detail)};
}

}  // namespace qlm_core::a2s
