/*
 * Binds a UDP socket and answers STUN binding requests on a background thread, sending each
 * sender's IPv4 address and port back to it. The constructor throws if the socket cannot be set
 * up; the destructor stops and joins the thread before closing the socket.
 */
#include "fakes/stun_responder.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace fakes {

StunResponder::StunResponder(const std::string& host, std::uint16_t port) {
  auto bind_at = asio::ip::udp::endpoint(asio::ip::make_address(host), port);
  fd_ = ::socket(bind_at.protocol().family(), SOCK_DGRAM, 0);
  if (fd_ < 0) throw std::runtime_error("stun responder: socket failed");
  if (::bind(fd_, bind_at.data(), static_cast<socklen_t>(bind_at.size())) != 0) {
    ::close(fd_);
    throw std::runtime_error(std::string("stun responder: bind failed: ") + std::strerror(errno));
  }
  // Reads back the bound address, which holds the real port when port 0 was asked for.
  socklen_t len = static_cast<socklen_t>(local_.capacity());
  ::getsockname(fd_, local_.data(), &len);
  local_.resize(len);
  thread_ = std::thread([this] { serve(); });
}

StunResponder::~StunResponder() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
}

void StunResponder::serve() {
  unsigned char in[2048];
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    // The 50 ms limit lets the loop notice stop_; a bare recvfrom could block the destructor's
    // join forever.
    if (::poll(&p, 1, 50) <= 0) continue;
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    const auto n = ::recvfrom(fd_, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    // A binding request: type 0x0001, then length, cookie and transaction id (20 bytes).
    if (n < 20 || from.sin_family != AF_INET || in[0] != 0x00 || in[1] != 0x01) continue;
    // Success response 0x0101 with 12 bytes after the 20-byte header: a 4-byte attribute header
    // plus 8 bytes of value, 32 in all.
    unsigned char out[32] = {0x01, 0x01, 0x00, 12};
    std::memcpy(out + 4, in + 4, 16);
    // MAPPED-ADDRESS: type 1, length 8, family IPv4, port and address as the request came.
    const unsigned char attr[4] = {0x00, 0x01, 0x00, 0x08};
    std::memcpy(out + 20, attr, 4);
    out[24] = 0;
    out[25] = 1;
    // Both fields are already in network byte order.
    std::memcpy(out + 26, &from.sin_port, 2);
    std::memcpy(out + 28, &from.sin_addr.s_addr, 4);
    ::sendto(fd_, out, sizeof out, 0, reinterpret_cast<sockaddr*>(&from), from_len);
    ++answered_;
  }
}

}  // namespace fakes
