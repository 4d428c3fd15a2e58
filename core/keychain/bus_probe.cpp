#include "core/keychain/bus_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "core/keychain/bus_wire.h"

namespace qlm_core::keychain {

namespace {

using Clock = std::chrono::steady_clock;
using bus::Message;

constexpr char kServiceName[] = "org.freedesktop.secrets";
// A login line is a word and a short argument; the bus's own names fit many times over.
constexpr std::size_t kMaxLine = 1024;
// A DATA line asks for more of a login that needs none: a bus may ask again, not forever.
constexpr int kMaxDataLines = 4;
// Room for a list of a few hundred thousand activatable names.
constexpr std::size_t kMaxMessage = 16 * 1024 * 1024;
// Signals and other messages read while waiting for a reply, all of them together.
constexpr std::size_t kMaxRead = 4 * kMaxMessage;

// What one step of the conversation came to: the verdict when it ends the probe.
using Step = std::optional<SessionBus>;

class Connection {
 public:
  Connection(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { ::close(fd_); }

  Step send(std::string_view bytes) {
    while (!bytes.empty()) {
      if (auto late = wait(POLLOUT)) return late;
      const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return SessionBus::Closed;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
  }

  // One line of the login without its "\r\n".
  Step line(std::string& out) {
    for (;;) {
      const auto end = in_.find("\r\n");
      if (end != std::string::npos) {
        if (end > kMaxLine) return SessionBus::Garbled;
        out = in_.substr(0, end);
        in_.erase(0, end + 2);
        return std::nullopt;
      }
      if (in_.size() > kMaxLine) return SessionBus::Garbled;
      if (auto failed = fill()) return failed;
    }
  }

  // The reply to `serial`: its verdict when it is an error or not of `signature`, else none and
  // the reply in `out`. Other messages on the way are skipped.
  Step reply(std::uint32_t serial, std::string_view signature, Message& out) {
    for (;;) {
      while (in_.size() < bus::kHeadBytes) {
        if (auto failed = fill()) return failed;
      }
      const auto size = bus::message_size(in_, kMaxMessage);
      if (!size) return SessionBus::Garbled;
      while (in_.size() < *size) {
        if (auto failed = fill(*size - in_.size())) return failed;
      }
      auto message = bus::decode(std::string_view(in_).substr(0, *size));
      in_.erase(0, *size);
      if (!message) return SessionBus::Garbled;
      const auto type = static_cast<bus::Type>(message->type);
      if ((type != bus::Type::Return && type != bus::Type::Error) ||
          message->reply_serial != serial) {
        continue;
      }
      if (type == bus::Type::Error) return SessionBus::ErrorReply;
      if (message->signature != signature) return SessionBus::WrongReply;
      out = std::move(*message);
      return std::nullopt;
    }
  }

 private:
  Step wait(short events) {
    for (;;) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
      if (left <= 0) return SessionBus::Silent;
      pollfd p{fd_, events, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left));
      if (ready > 0) return std::nullopt;
      if (ready < 0 && errno != EINTR) return SessionBus::Closed;
    }
  }

  // Reads what is there, at most `want` bytes (or a chunk) and never past the bound.
  Step fill(std::size_t want = 64 * 1024) {
    if (read_ >= kMaxRead) return SessionBus::Garbled;
    if (auto late = wait(POLLIN)) return late;
    const std::size_t chunk = std::min<std::size_t>(want, 64 * 1024);
    const std::size_t had = in_.size();
    in_.resize(had + chunk);
    const auto n = ::recv(fd_, in_.data() + had, chunk, 0);
    in_.resize(had + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return std::nullopt;
    if (n <= 0) return SessionBus::Closed;
    read_ += static_cast<std::size_t>(n);
    return std::nullopt;
  }

  int fd_;
  Clock::time_point deadline_;
  std::string in_;
  std::size_t read_ = 0;
};

Message call(std::uint32_t serial, const char* member, std::string body = {},
             const char* signature = "") {
  Message m;
  m.type = static_cast<std::uint8_t>(bus::Type::Call);
  m.serial = serial;
  m.path = "/org/freedesktop/DBus";
  m.interface = "org.freedesktop.DBus";
  m.member = member;
  m.destination = "org.freedesktop.DBus";
  m.signature = signature;
  m.body = std::move(body);
  return m;
}

SessionBus converse(Connection& bus) {
  if (auto failed = bus.send(bus::auth_external(::getuid()))) return *failed;
  int data_lines = 0;
  for (;;) {
    std::string line;
    if (auto failed = bus.line(line)) return *failed;
    const std::string_view word = std::string_view(line).substr(0, line.find(' '));
    if (word == "OK") break;
    if (word == "REJECTED" || word == "ERROR") return SessionBus::Refused;
    if (word != "DATA" || ++data_lines > kMaxDataLines) return SessionBus::Garbled;
    if (auto failed = bus.send("DATA\r\n")) return *failed;
  }
  if (auto failed = bus.send("BEGIN\r\n" + bus::encode(call(1, "Hello")))) return *failed;
  Message reply;
  if (auto failed = bus.reply(1, "s", reply)) return *failed;

  const std::string name = bus::Writer().string(kServiceName).take();
  if (auto failed = bus.send(bus::encode(call(2, "NameHasOwner", name, "s")))) return *failed;
  if (auto failed = bus.reply(2, "b", reply)) return *failed;
  const auto owned = bus::Reader(reply.body, reply.endian).boolean();
  if (!owned) return SessionBus::Garbled;
  if (*owned) return SessionBus::Service;

  if (auto failed = bus.send(bus::encode(call(3, "ListActivatableNames")))) return *failed;
  if (auto failed = bus.reply(3, "as", reply)) return *failed;
  bool found = false;
  const bool whole = bus::Reader(reply.body, reply.endian).strings([&](std::string_view each) {
    found = each == kServiceName;
    return !found;
  });
  if (!whole) return SessionBus::Garbled;
  return found ? SessionBus::Service : SessionBus::NoService;
}

// A connected socket, or the verdict when there is none: Absent when nothing listens.
struct Dialled {
  int fd = -1;
  SessionBus failure = SessionBus::Absent;
};

Dialled dial_unix(const bus::Address& address) {
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  const bool abstract = address.kind == bus::Address::Kind::UnixAbstract;
  const std::size_t room = sizeof where.sun_path - (abstract ? 1 : 0);
  if (address.path.size() >= room) return {-1, SessionBus::Invalid};
  std::memcpy(where.sun_path + (abstract ? 1 : 0), address.path.data(), address.path.size());
  // A path ends with its nul; an abstract name starts with one and has no end mark.
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return {};
  if (::connect(fd, reinterpret_cast<sockaddr*>(&where), length) == 0) return {fd};
  // A listener whose queue is full takes no one: as good as silent.
  const SessionBus failure = errno == EAGAIN ? SessionBus::Silent : SessionBus::Absent;
  ::close(fd);
  return {-1, failure};
}

// Only literal addresses and "localhost": a name lookup cannot be bounded on this thread.
Dialled dial_tcp(const bus::Address& address, Clock::time_point deadline) {
  sockaddr_storage where{};
  socklen_t length = 0;
  const auto port = static_cast<std::uint16_t>(std::stoul(address.port));
  std::string host = address.host;
  if (host == "localhost") host = address.family == bus::Address::Family::V6 ? "::1" : "127.0.0.1";
  auto* v4 = reinterpret_cast<sockaddr_in*>(&where);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&where);
  if (address.family != bus::Address::Family::V6 &&
      ::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof *v4;
  } else if (address.family != bus::Address::Family::V4 &&
             ::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof *v6;
  } else {
    return {-1, SessionBus::Invalid};
  }
  const int fd = ::socket(where.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return {};
  if (::connect(fd, reinterpret_cast<sockaddr*>(&where), length) == 0) return {fd};
  if (errno != EINPROGRESS) {
    ::close(fd);
    return {};
  }
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLOUT, 0};
    const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
    if (ready < 0 && errno == EINTR) continue;
    int error = 0;
    socklen_t size = sizeof error;
    if (ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
      return {fd};
    }
    ::close(fd);
    return {-1, ready == 0 ? SessionBus::Silent : SessionBus::Absent};
  }
}

}  // namespace

BusAnswer ask_session_bus(std::string_view addresses, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const auto list = bus::parse_addresses(addresses, runtime ? runtime : "");
  // Like the bus libraries, the first element that connects is the bus; the others are
  // tried only when connecting fails. Without any, the failure says the most it can.
  SessionBus failure = SessionBus::Invalid;
  for (const auto& address : list.dial) {
    const Dialled dialled =
        address.kind == bus::Address::Kind::Tcp ? dial_tcp(address, deadline) : dial_unix(address);
    if (dialled.fd < 0) {
      if (dialled.failure == SessionBus::Silent) return {SessionBus::Silent, {}};
      if (dialled.failure == SessionBus::Absent) failure = SessionBus::Absent;
      continue;
    }
    Connection connection(dialled.fd, deadline);
    const SessionBus verdict = converse(connection);
    const bool answered = verdict == SessionBus::Service || verdict == SessionBus::NoService;
    return {verdict, answered ? address.text : std::string()};
  }
  return {failure, {}};
}

bool session_bus_named() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return !bus::names_no_bus(address, kNoSessionBus);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat info {};
  const std::string socket = std::string(runtime) + "/bus";
  return ::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

const BusAnswer& session_bus_answer(std::chrono::milliseconds limit) {
  static std::mutex lock;
  static std::optional<BusAnswer> answer;
  std::lock_guard hold(lock);
  if (answer) return *answer;
  if (!session_bus_named()) {
    answer = BusAnswer{};
    return *answer;
  }
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) {
    answer = ask_session_bus(address, limit);
  } else {
    answer = ask_session_bus("unix:runtime=yes", limit);
  }
  return *answer;
}

}  // namespace qlm_core::keychain
