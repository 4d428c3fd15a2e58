#include "core/error.h"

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

Error network_error(const std::error_code& ec) {
  return Error::network(ec.message());
}

}  // namespace qlm_core
