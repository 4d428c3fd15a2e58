/*
 * Builds log datagrams, sends them from one bound UDP socket and reads what arrives there. The
 * static builders only produce bytes, and the sends all go through send_raw(), which keeps the
 * count. Replies made while receiving take the same path, so they raise that count too.
 */
#include "fakes/log_sender.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace fakes {

namespace {

const std::string kHeader("\xFF\xFF\xFF\xFF", 4);
// The length 21 takes in the closing nul, giving 25 bytes with the header; without it the literal
// would stop at the nul.
const std::string kInfoRequest = kHeader + std::string("TSource Engine Query\0", 21);

// A minimal Source information answer: header, type, protocol, then the texts.
std::string info_answer() {
  std::string out = kHeader + "I";
  out.push_back(17);
  for (const char* text : {"fake log server", "de_dust2", "cstrike", "Counter-Strike"}) {
    out += text;
    out.push_back('\0');
  }
  // The explicit length is needed because the bytes contain nuls.
  out.append("\x0a\x00\x01\x10\x00\x64\x6c\x00\x00\x31\x2e\x30\x00", 13);
  return out;
}

}  // namespace

LogSender::LogSender(std::uint16_t port, const std::string& host) {
  // Parsed before the socket is opened, so an address that throws leaks no descriptor.
  auto bind_at = asio::ip::udp::endpoint(asio::ip::make_address(host), port);
  fd_ = ::socket(bind_at.protocol().family(), SOCK_DGRAM, 0);
  if (fd_ < 0) throw std::runtime_error("log sender: socket failed");
  if (::bind(fd_, bind_at.data(), static_cast<socklen_t>(bind_at.size())) != 0) {
    ::close(fd_);
    throw std::runtime_error(std::string("log sender: bind failed: ") + std::strerror(errno));
  }
  // Asks the system for the bound address, because with port 0 the real port is known only after
  // bind.
  socklen_t len = static_cast<socklen_t>(local_.capacity());
  ::getsockname(fd_, local_.data(), &len);
  local_.resize(len);
}

LogSender::~LogSender() {
  if (fd_ >= 0) ::close(fd_);
}

std::string LogSender::plain(std::string_view line) {
  return kHeader + "log " + std::string(line);
}

std::string LogSender::short_form(std::string_view line) {
  return kHeader + "R" + std::string(line);
}

std::string LogSender::with_secret(std::string_view secret, std::string_view line) {
  return kHeader + "S" + std::string(secret) + std::string(line);
}

bool LogSender::send_raw(std::string_view bytes, const asio::ip::udp::endpoint& to) {
  auto n =
      ::sendto(fd_, bytes.data(), bytes.size(), 0, to.data(), static_cast<socklen_t>(to.size()));
  if (n != static_cast<ssize_t>(bytes.size())) return false;
  ++sent_;
  return true;
}

std::optional<std::string> LogSender::receive(std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  // Larger than the biggest UDP payload, so no datagram is cut short.
  std::string buf(65536, '\0');
  asio::ip::udp::endpoint from;
  socklen_t len = static_cast<socklen_t>(from.capacity());
  auto n = ::recvfrom(fd_, buf.data(), buf.size(), 0, from.data(), &len);
  // Zero is no failure: an empty datagram is recorded and returned as an empty string, distinct
  // from nullopt.
  if (n < 0) return std::nullopt;
  from.resize(len);
  buf.resize(static_cast<std::size_t>(n));
  received_.push_back(buf);
  if (answering_ && buf == kInfoRequest) send_raw(info_answer(), from);
  return buf;
}

}  // namespace fakes
