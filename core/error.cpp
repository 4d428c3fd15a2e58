/*
 * Puts failures into words for people. Error::text gives the full line with the kind in front and
 * Error::reason the bare cause, while plain_reason turns a std::error_code into the short phrase
 * that network_error stores as the detail. Portable conditions are matched first, then Asio's own
 * codes; whatever is left keeps the system's message.
 */
#include "core/error.h"

#include <asio/error.hpp>

namespace qlm_core {

std::string Error::text() const {
  switch (kind_) {
    case Kind::NoResponse:
      return "no response from server";
    case Kind::Network:
      return "network error: " + detail_;
    case Kind::Protocol:
      return "protocol error: " + detail_;
    case Kind::InvalidInput:
      return "invalid input: " + detail_;
    case Kind::BadPassword:
      return "bad rcon password";
    case Kind::Storage:
      return "storage error: " + detail_;
  }
  return {};
}

std::string Error::reason() const {
  // A network error with detail "timed out" gives "timed out" here and "network error: timed out"
  // from text(); a kind without detail, such as BadPassword, falls back to text().
  return detail_.empty() ? text() : detail_;
}

std::string plain_reason(const std::error_code& ec) {
  struct Plain {
    std::errc code;
    const char* text;
  };
  static constexpr Plain kPlain[] = {
      {std::errc::network_unreachable, "network unreachable"},
      {std::errc::host_unreachable, "host unreachable"},
      {std::errc::network_down, "network down"},
      {std::errc::network_reset, "connection dropped by the network"},
      {std::errc::connection_refused, "connection refused"},
      {std::errc::connection_reset, "connection reset"},
      {std::errc::connection_aborted, "connection aborted"},
      {std::errc::broken_pipe, "connection closed"},
      {std::errc::not_connected, "not connected"},
      {std::errc::timed_out, "timed out"},
      {std::errc::address_in_use, "address already in use"},
      {std::errc::address_not_available, "address not available on this computer"},
      {std::errc::address_family_not_supported, "address family not available"},
      {std::errc::permission_denied, "not permitted"},
      {std::errc::operation_not_permitted, "not permitted"},
      {std::errc::message_size, "message too long"},
      {std::errc::no_buffer_space, "out of buffer space"},
      {std::errc::too_many_files_open, "too many open files"},
      {std::errc::operation_canceled, "cancelled"},
  };
  for (const auto& p : kPlain) {
    // Comparing with std::errc tests equivalence, not the raw number, so codes of different
    // categories can match one entry.
    if (ec == p.code) return p.text;
  }
  if (ec == asio::error::eof) return "connection closed";
  if (ec == asio::error::operation_aborted) return "cancelled";
  std::string text = ec.message();
  // Lowers a leading capital only when the next character sorts after 'Z', as small letters do:
  // "No route" becomes "no route", while "I/O error" keeps its I.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || text[1] > 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

Error network_error(const std::error_code& ec) {
  return Error::network(plain_reason(ec));
}

}  // namespace qlm_core
